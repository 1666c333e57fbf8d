#include "desktop/shell/assets.hpp"

#include <zlib.h>

namespace lumaro::shell {

const Asset* find_asset(std::span<const Asset> assets, std::string_view path) {
  for (const auto& asset : assets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::optional<std::string> inflate_asset(const Asset& asset) {
  std::string bytes(asset.size, '\0');
  // One byte of slack tells a stream longer than announced from one that fits exactly.
  bytes.push_back('\0');
  uLongf produced = static_cast<uLongf>(bytes.size());
  int status = uncompress(reinterpret_cast<Bytef*>(bytes.data()), &produced,
                          asset.compressed.data(), static_cast<uLong>(asset.compressed.size()));
  if (status != Z_OK || produced != asset.size) return std::nullopt;
  bytes.resize(asset.size);
  return bytes;
}

}  // namespace lumaro::shell

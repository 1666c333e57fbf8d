// assets: the interface files built into the executable, compressed with zlib.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumaro::shell {

/// One built-in file of the page.
struct Asset {
  std::string_view path;       // as requested by the page: "/index.html", "/assets/index-….js"
  std::string_view mime_type;  // the Content-Type sent with it
  std::span<const unsigned char> compressed;  // zlib stream
  std::size_t size;                           // bytes once inflated
};

/// The files of ui/dist, sorted by path; generated at build time by lumaro-embed.
std::span<const Asset> embedded_assets();

/// The asset whose path is exactly `path`; there is no directory index and no fallback.
const Asset* find_asset(std::span<const Asset> assets, std::string_view path);

/// The file's bytes; nothing when the stream is damaged or does not inflate to `size` bytes.
std::optional<std::string> inflate_asset(const Asset& asset);

}  // namespace lumaro::shell

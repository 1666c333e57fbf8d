/*
 * Checks that assets embedded in the program can be looked up by path and unpacked to their
 * original bytes. Small hand-made tables and streams packed with zlib exercise find_asset and
 * inflate_asset by themselves. After that, the real embedded table is compared with the interface
 * build directory on disk, first by its list of paths and then file by file.
 */
#include "desktop/shell/assets.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lumaro::shell {
namespace {

// zlib uses size both ways: it goes in as the buffer's capacity, the worst case from
// compressBound, and comes back as the length written. The final resize drops the unused tail,
// which would otherwise count as part of the stream.
std::vector<unsigned char> deflated(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<unsigned char> out(size);
  EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(assets, find_matches_the_path_exactly) {
  // find_asset returns a pointer into the table it was given, so the checks compare addresses
  // rather than contents.
  const Asset table[] = {{"/index.html", "text/html", {}, 0},
                         {"/assets/app.js", "text/javascript", {}, 0}};
  EXPECT_EQ(find_asset(table, "/index.html"), &table[0]);
  EXPECT_EQ(find_asset(table, "/assets/app.js"), &table[1]);
  // Near misses show that nothing is normalised: no index page for a folder, no case folding, no
  // resolving of "..", and no leading slash added.
  for (const char* miss :
       {"/", "index.html", "/INDEX.HTML", "/assets/../index.html", "/assets/", ""}) {
    SCOPED_TRACE(miss);
    EXPECT_EQ(find_asset(table, miss), nullptr);
  }
}

TEST(assets, inflate_gives_the_bytes_back_and_refuses_a_damaged_or_mislabelled_stream) {
  // The long run of one letter compresses well, and the final NUL shows that the length comes from
  // the stated size and not from a terminator.
  const std::string text =
      "<!doctype html><div id=\"app\"></div>" + std::string(5000, 'x') + std::string(1, '\0');
  const auto stream = deflated(text);
  EXPECT_EQ(inflate_asset({"/a", "text/html", stream, text.size()}), text);

  auto damaged = stream;
  damaged[damaged.size() / 2] ^= 0x55;
  const auto cut = std::vector<unsigned char>(
      stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
  // The two "announced" rows carry an intact stream whose stated size is off by one, so the size
  // has to match exactly in both directions.
  const struct {
    const char* name;
    Asset asset;
  } rows[] = {
      {"damaged", {"/a", "", damaged, text.size()}},
      {"cut short", {"/a", "", cut, text.size()}},
      {"announced larger", {"/a", "", stream, text.size() + 1}},
      {"announced smaller", {"/a", "", stream, text.size() - 1}},
      {"empty", {"/a", "", {}, 0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(inflate_asset(r.asset), std::nullopt);
  }
}

// The generated table against the interface build it was made from.
TEST(embedded_assets, hold_every_file_of_the_interface_build_with_its_type) {
  const std::filesystem::path dist = LUMARO_UI_DIST;
  std::vector<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file())
      on_disk.push_back("/" + entry.path().lexically_relative(dist).generic_string());
  }
  std::vector<std::string> embedded;
  for (const auto& asset : embedded_assets()) embedded.emplace_back(asset.path);
  // Just the disk side is sorted, so the embedded table must already be in ascending path order
  // for the lists to match.
  std::sort(on_disk.begin(), on_disk.end());
  EXPECT_EQ(embedded, on_disk);

  bool script = false;
  bool style = false;
  for (const auto& asset : embedded_assets()) {
    SCOPED_TRACE(std::string(asset.path));
    // The leading slash is cut off because joining a directory with an absolute path would discard
    // the directory.
    EXPECT_EQ(inflate_asset(asset), read_file(dist / std::string(asset.path).substr(1)));
    // The comparison is strict, so a build file that is empty or does not shrink under compression
    // fails here.
    EXPECT_LT(asset.compressed.size(), asset.size);
    const std::string path(asset.path);
    if (path == "/index.html") {
      EXPECT_EQ(asset.mime_type, "text/html; charset=utf-8");
    }
    if (path.ends_with(".js")) script = asset.mime_type == "text/javascript; charset=utf-8";
    if (path.ends_with(".css")) style = asset.mime_type == "text/css; charset=utf-8";
  }
  EXPECT_TRUE(script);
  EXPECT_TRUE(style);
}

}  // namespace
}  // namespace lumaro::shell

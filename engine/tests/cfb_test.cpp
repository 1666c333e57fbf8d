/*
 * Checks that CompoundFile gives back the streams stored in a compound file and reports damage as
 * an exact error. Files are built in memory by build_compound_file, opened from their bytes, then
 * read by stream name; two workbooks from disk go the same way. The damage cases overwrite or cut
 * bytes of a freshly built file before opening it, finding their targets through the header fields
 * and the builder's fixed layout. A change to that layout can therefore move the bytes these cases
 * hit.
 */
#include "engine/workbook/cfb.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "engine/tests/compound_file_builder.hpp"

namespace lumaro::workbook {
namespace {

using testing::build_compound_file;
using testing::get32;
using testing::sector_offset;
using testing::set32;

// Lower-case text that depends on position: the i / 251 term shifts the 26-letter cycle, and
// neighbouring sectors start differently (offset 0 gives 'a', offset 512 gives 'y'), so sectors
// joined in the wrong order show up in a comparison.
std::string pattern(std::size_t size) {
  std::string s;
  for (std::size_t i = 0; i < size; ++i)
    s.push_back(static_cast<char>('a' + (i * 7 + i / 251) % 26));
  return s;
}

// 10000 bytes take 20 sectors of 512 bytes, the last one partly filled, so reading must also trim
// the padding.
const std::string BIG = pattern(10000);  // regular sectors (4096 bytes and more)
const std::string SMALL = pattern(300);  // mini stream

TEST(compound_file, reads_regular_and_mini_streams_in_both_sector_sizes_and_past_the_header_difat) {
  const struct {
    const char* name;
    // Sector size as a power of two: 9 gives 512 bytes, 12 gives 4096. The builder also writes
    // major version 3 for 9 and 4 otherwise.
    unsigned shift;
    std::size_t big_size;
  } rows[] = {{"512-byte sectors", 9, 10000},
              {"4096-byte sectors", 12, 10000},
              // 109 FAT sectors of 128 ids reach 7 MB; the rest are listed in a DIFAT sector.
              {"7.3 MB in 512-byte sectors", 9, 7'300'000}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string big_content = pattern(r.big_size);
    const std::string bytes =
        build_compound_file({{"Workbook", big_content}, {"small", SMALL}}, r.shift);
    if (r.big_size > 7'000'000) {
      // Proves that the large row really leaves the header's list: it needs 113 FAT sectors, four
      // more than the 109 the header can name.
      ASSERT_EQ(get32(bytes, 0x48), 1u);  // one DIFAT sector
    }
    auto file = CompoundFile::open(bytes);
    ASSERT_TRUE(file) << file.error().message();
    auto big = file->read_stream("WORKBOOK");  // letter case is ignored
    ASSERT_TRUE(big) << big.error().message();
    EXPECT_EQ(*big, big_content);
    auto small = file->read_stream("Small");
    ASSERT_TRUE(small) << small.error().message();
    EXPECT_EQ(*small, SMALL);
    EXPECT_TRUE(file->has_stream("workbook"));
    EXPECT_FALSE(file->has_stream("Book"));
  }
}

TEST(compound_file, a_missing_stream_is_an_error_naming_it) {
  auto file = CompoundFile::open(build_compound_file({{"Workbook", BIG}}));
  ASSERT_TRUE(file);
  auto missing = file->read_stream("Book");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::excel_read("compound file: no stream named Book"));
}

TEST(compound_file, office_files_open) {
  for (const char* name : {"features-libreoffice.xls", "features-sheetjs.xls"}) {
    SCOPED_TRACE(name);
    // A file that can't be opened is not reported here; the data just stays empty, and the checks
    // below have to catch it.
    std::ifstream in(std::string(LUMARO_TEST_DATA) + "/workbooks/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    auto file = CompoundFile::open(data);
    ASSERT_TRUE(file) << file.error().message();
    auto stream = file->read_stream("Workbook");
    ASSERT_TRUE(stream) << stream.error().message();
    // Record type 0x0809 stored low byte first.
    EXPECT_EQ(stream->substr(0, 2), std::string("\x09\x08", 2));  // a BOF record
  }
}

// Header fields and the places a damaged file is made from.
std::uint32_t directory_sector(const std::string& b) { return get32(b, 0x30); }
// The first FAT sector, taken from the first slot of the header's list. Sector 0 starts right
// after the 512-byte header, and sector_offset assumes 512-byte sectors by default.
std::size_t fat_offset(const std::string& b) { return sector_offset(get32(b, 0x4C)); }
// Entry 0 is the root and entry i + 1 is the i-th stream given to the builder. Entries are 128
// bytes, four to a sector.
std::size_t entry_offset(const std::string& b, std::size_t entry) {
  return sector_offset(directory_sector(b)) + 128 * entry;
}

TEST(compound_file, damaged_files_fail_with_the_problem_instead_of_looping_or_reading_outside) {
  const struct {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* stream;  // read after opening; nullptr when opening itself must fail
    const char* error;
  } rows[] = {
      {"no signature", [](std::string& b) { b[0] = 'X'; }, nullptr, "not a compound file"},
      {"shorter than a header", [](std::string& b) { b.resize(100); }, nullptr,
       "not a compound file"},
      {"unknown major version", [](std::string& b) { b[0x1A] = 5; }, nullptr,
       "unsupported version or sector size"},
      {"version 3 with 4096-byte sectors", [](std::string& b) { b[0x1E] = 12; }, nullptr,
       "unsupported version or sector size"},
      {"more FAT sectors than the file has", [](std::string& b) { set32(b, 0x2C, 100000); },
       nullptr, "more FAT sectors than the file holds"},
      {"FAT sector outside the file", [](std::string& b) { set32(b, 0x4C, 5000); }, nullptr,
       "FAT sector id out of range"},
      {"directory outside the file", [](std::string& b) { set32(b, 0x30, 5000); }, nullptr,
       "sector id out of range"},
      {"directory chain loops",
       [](std::string& b) {
         // A FAT entry is 4 bytes at index sector id, so this makes the directory's sector its own
         // successor.
         set32(b, fat_offset(b) + 4 * directory_sector(b), directory_sector(b));
       },
       nullptr, "a sector chain loops"},
      {"file cut inside its last sector", [](std::string& b) { b.resize(b.size() - 100); }, nullptr,
       "the file is truncated"},
      {"directory without a root", [](std::string& b) { b[entry_offset(b, 0) + 0x42] = 1; },
       nullptr, "the directory has no root entry"},
      {"stream chain loops",
       [](std::string& b) {
         const std::uint32_t start = get32(b, entry_offset(b, 1) + 0x74);
         // The third sector now leads back to the first. The chain repeats after 3 sectors while
         // the stream needs 20.
         set32(b, fat_offset(b) + 4 * (start + 2), start);
       },
       "Workbook", "a sector chain loops"},
      {"stream chain ends early",
       [](std::string& b) {
         const std::uint32_t start = get32(b, entry_offset(b, 1) + 0x74);
         // Leaves one sector, 512 of the 10000 bytes the directory entry still promises.
         set32(b, fat_offset(b) + 4 * start, testing::END_OF_CHAIN);
       },
       "Workbook", "a stream's chain ends before its size"},
      {"stream larger than the file",
       [](std::string& b) { set32(b, entry_offset(b, 1) + 0x78, 1u << 30); }, "Workbook",
       "a stream is larger than the file"},
      {"mini stream sector outside the mini FAT",
       [](std::string& b) { set32(b, entry_offset(b, 2) + 0x74, 999); }, "small",
       "mini sector id out of range"},
      {"mini chain loops",
       [](std::string& b) {
         // The small stream takes mini sectors 0..4; point sector 1 back at 0.
         const std::uint32_t mini_fat = get32(b, 0x3C);
         set32(b, sector_offset(mini_fat) + 4, 0);
       },
       "small", "a mini sector chain loops"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Built anew for each row, so damage never adds up. One FAT sector covers this whole file,
    // which lets the rows patch chains through fat_offset alone.
    std::string bytes = build_compound_file({{"Workbook", BIG}, {"small", SMALL}});
    r.damage(bytes);
    auto file = CompoundFile::open(bytes);
    if (r.stream == nullptr) {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error(), Error::excel_read(std::string("compound file: ") + r.error));
      continue;
    }
    // Damage confined to one stream must not stop the file from opening; the error is due when
    // that stream is read.
    ASSERT_TRUE(file) << file.error().message();
    auto stream = file->read_stream(r.stream);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), Error::excel_read(std::string("compound file: ") + r.error));
  }
}

}  // namespace
}  // namespace lumaro::workbook

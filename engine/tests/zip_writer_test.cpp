/*
 * Builds archives in memory with ZipWriter and checks them from outside. One fixed set of members
 * goes through a shared helper that adds them in order and finishes the archive; the result is
 * read back by libzip and by ZipArchive, then compared byte for byte across thread counts. A last
 * test checks that unsupported names are refused when they are added.
 */
#include "engine/workbook/zip_writer.hpp"

#include "engine/workbook/zip_reader.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace lumaro::workbook {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

Members sample_members() {
  std::string sheet;  // large enough to be compressed on its own thread
  // The product varies the cell values: row 1 holds 919, row 2 holds 838. The loop stops just past
  // 307,200 bytes, so the substr in the return below stays in range.
  for (int i = 0; sheet.size() < 300 * 1024; ++i)
    sheet += "<row r=\"" + std::to_string(i) + "\"><c t=\"s\"><v>" +
             std::to_string(i * 7919 % 1000) + "</v></c></row>";
  std::string noise;  // does not compress: the deflated member is larger than the text
  std::uint32_t state = 1;
  for (int i = 0; i < 100 * 1024; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so each run yields the same bytes; the first state,
    // 1103527590, gives 65, 'A'.
    state = state * 1103515245u + 12345u;
    noise += static_cast<char>(state >> 24);
  }
  return {{"[Content_Types].xml", "<Types/>"},
          {"empty.xml", ""},
          {"xl/worksheets/sheet1.xml", sheet},
          {"noise.bin", noise},
          {"xl/sharedStrings.xml", sheet.substr(1000, 100000)}};
}

Result<std::string> write(const Members& members, std::size_t threads) {
  ZipWriter writer(threads);
  // The first refused member ends the write with its error, so finish runs only after every add
  // succeeded.
  for (const auto& [name, content] : members)
    if (auto added = writer.add(name, content); !added) return added.error();
  return writer.finish();
}

TEST(zip_writer, members_read_back_in_order_with_libzip_and_our_reader) {
  const Members members = sample_members();
  const auto bytes = write(members, 4);
  ASSERT_TRUE(bytes) << bytes.error().message();

  // libzip, checking the archive's consistency strictly, sees each member in order.
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer owned by `bytes`, which must outlive the archive.
  zip_source_t* source = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &error);
  ASSERT_NE(source, nullptr);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  zip_error_fini(&error);
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(zip_get_num_entries(archive, 0), static_cast<zip_int64_t>(members.size()));
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].first);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(archive, i, 0, &stat), 0);
    EXPECT_EQ(std::string(stat.name), members[i].first);
    // Holds for the empty member too.
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
    EXPECT_EQ(stat.mtime, 315532800);  // 1980-01-01, whatever the clock says
  }
  zip_close(archive);

  auto ours = ZipArchive::open(*bytes);
  ASSERT_TRUE(ours) << ours.error().message();
  for (const auto& [name, content] : members) {
    SCOPED_TRACE(name);
    const auto index = ours->find(name);
    ASSERT_TRUE(index);
    const auto read = ours->read_small(*index, 1 << 20);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, content);
  }
}

TEST(zip_writer, the_bytes_do_not_depend_on_the_thread_count) {
  const Members members = sample_members();
  const auto one = write(members, 1);
  ASSERT_TRUE(one) << one.error().message();
  // With five members, 16 asks for more threads than there are members.
  for (const std::size_t threads : {2, 3, 16}) {
    SCOPED_TRACE(threads);
    const auto many = write(members, threads);
    ASSERT_TRUE(many) << many.error().message();
    EXPECT_EQ(*many, *one);
  }
}

TEST(zip_writer, a_name_zip_cannot_carry_as_ascii_is_refused) {
  // 65536 is one more than a zip header's 16-bit name length can hold.
  const std::string names[] = {"", "xl/\xC3\xA9t\xC3\xA9.xml", std::string(65536, 'a')};
  for (const auto& name : names) {
    SCOPED_TRACE(name.size());
    ZipWriter writer(1);
    const auto added = writer.add(name, "x");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind(), ErrorKind::ExcelWrite);
  }
}

}  // namespace
}  // namespace lumaro::workbook

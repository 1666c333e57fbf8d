#include "engine/workbook/zip_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tests/zip_fixture.hpp"

namespace lumaro::workbook {
namespace {

constexpr std::size_t CHUNK = 64 * 1024;

// Text that deflates to about half its size, so a cut in its stream lands well inside it.
std::string varied_text(std::size_t size) {
  std::string out;
  out.reserve(size);
  std::uint32_t seed = 12345;
  while (out.size() < size) {
    seed = seed * 1103515245 + 12345;
    out.push_back(static_cast<char>('a' + (seed >> 16) % 26));
    if ((seed >> 8) % 7 == 0) out += "<c r=\"A1\"><v>1</v></c>";
  }
  out.resize(size);
  return out;
}

struct Read {
  std::vector<std::string> chunks;
  std::optional<Error> error;
};

// Every chunk of the archive's only member, up to the end or the first failure.
Read read_all(const std::string& bytes) {
  Read read;
  auto archive = ZipArchive::open(bytes);
  if (!archive) {
    read.error = archive.error();
    return read;
  }
  auto member = archive->open_member(0);
  if (!member) {
    read.error = member.error();
    return read;
  }
  for (;;) {
    auto chunk = member->next();
    if (!chunk) {
      read.error = chunk.error();
      return read;
    }
    if (chunk->empty()) return read;
    read.chunks.emplace_back(*chunk);
  }
}

TEST(zip_reader, a_member_comes_in_full_chunks_whether_inflated_whole_or_streamed) {
  const std::string head = "<sheetData>";
  const std::string tail = "</sheetData>";
  // Past the whole-member bound the member streams through libzip.
  const auto streamed_mib = static_cast<std::uint32_t>(MAX_WHOLE_MEMBER_BYTES >> 20) + 1;
  auto large = fixture::repeat_bomb("large.xml", head, "<row/>", streamed_mib, tail);
  std::string large_text = head;
  {
    std::string unit_run;
    while (unit_run.size() + 6 <= (1u << 20)) unit_run += "<row/>";
    for (std::uint32_t i = 0; i < streamed_mib; ++i) large_text += unit_run;
    large_text += tail;
  }
  const struct {
    const char* name;
    fixture::Member member;
    std::string text;
  } rows[] = {
      {"one byte", {"a.xml", "x"}, "x"},
      {"exactly one chunk", {"a.xml", varied_text(CHUNK)}, varied_text(CHUNK)},
      {"several chunks and a part",
       {"a.xml", varied_text(5 * CHUNK + 17)},
       varied_text(5 * CHUNK + 17)},
      {"larger than a member inflated whole", large, large_text},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Read read = read_all(fixture::make_zip({r.member}));
    if (read.error) {
      FAIL() << read.error->message();
    }
    std::string joined;
    for (std::size_t i = 0; i < read.chunks.size(); ++i) {
      if (i + 1 < read.chunks.size()) {
        EXPECT_EQ(read.chunks[i].size(), CHUNK) << "chunk " << i;
      }
      joined += read.chunks[i];
    }
    EXPECT_EQ(joined.size(), r.text.size());
    EXPECT_TRUE(joined == r.text);
  }
}

// A member that cannot be inflated whole is read as a stream from its start: what comes
// before the damage is delivered, and the failure comes at the chunk that reaches it.
TEST(zip_reader, damage_is_reported_at_the_chunk_that_reaches_it) {
  const std::string text = varied_text(6 * CHUNK);
  fixture::Member wrong_crc("a.xml", text);
  wrong_crc.deflated = fixture::raw_deflate(text);
  wrong_crc.inflated_size = text.size();
  wrong_crc.crc = 0x12345678;
  fixture::Member cut("a.xml", text);
  cut.deflated = fixture::raw_deflate(text);
  cut.deflated.resize(cut.deflated.size() * 3 / 4);
  cut.inflated_size = text.size();
  cut.crc = 0;
  fixture::Member short_header("a.xml", text);
  short_header.declared = static_cast<std::int64_t>(text.size() - 100);
  fixture::Member long_header("a.xml", text);
  long_header.declared = static_cast<std::int64_t>(text.size() + 100);
  const struct {
    const char* name;
    fixture::Member member;
    std::size_t whole_chunks;  // delivered before the failure
    std::string message;
  } rows[] = {
      {"CRC mismatch", wrong_crc, 6, "Excel read error: a.xml: corrupt ZIP member (CRC error)"},
      // libzip ends the stream where its bytes end; the CRC then tells.
      {"deflate stream cut short", cut, 3,
       "Excel read error: a.xml: corrupt ZIP member (CRC error)"},
      {"more bytes than declared", short_header, 5,
       "Excel read error: a.xml: ZIP member inflates past its declared " +
           std::to_string(text.size() - 100) + " bytes"},
      {"fewer bytes than declared", long_header, 6,
       "Excel read error: a.xml: ZIP member ends after " + std::to_string(text.size()) +
           " of its " + std::to_string(text.size() + 100) + " bytes"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Read read = read_all(fixture::make_zip({r.member}));
    ASSERT_TRUE(read.error);
    EXPECT_EQ(read.error->kind(), ErrorKind::ExcelRead);
    EXPECT_EQ(read.error->message(), r.message);
    ASSERT_GE(read.chunks.size(), r.whole_chunks);
    for (std::size_t i = 0; i < r.whole_chunks; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(read.chunks[i] == text.substr(i * CHUNK, CHUNK));
    }
  }
}

TEST(zip_reader, a_stop_ends_a_member_at_its_next_chunk) {
  const std::string bytes = fixture::make_zip({{"a.xml", varied_text(3 * CHUNK)}});
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive);
  std::atomic<bool> stop{false};
  archive->stop_when(&stop);
  auto member = archive->open_member(0);
  ASSERT_TRUE(member);
  auto first = member->next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), CHUNK);
  stop = true;
  auto second = member->next();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "Excel read error: a.xml: reading stopped");
}

}  // namespace
}  // namespace lumaro::workbook

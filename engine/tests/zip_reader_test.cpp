/*
 * Tests ZipArchive on archives built in memory, so each expected chunk, error and fallback is
 * known beforehand. The zip_reader tests pull members chunk by chunk and check sizes, text,
 * failures, stopping and moves. The zip_directory tests send the same bytes through
 * same_as_library, which opens them once normally and once with libzip, compares everything read,
 * and tells whether our own directory reader did the work. For those, build lays out an archive
 * and records where its headers lie, so that a case can patch single fields before reading.
 */
#include "engine/workbook/zip_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/tests/workbook_grid.hpp"
#include "engine/tests/zip_compare.hpp"
#include "engine/tests/zip_fixture.hpp"

namespace lumaro::workbook {
namespace {

// The size the tests expect of every chunk but a member's last; expected texts are cut at
// multiples of it.
constexpr std::size_t CHUNK = 64 * 1024;

// Text that deflates to about half its size, so a cut in its stream lands well inside it.
std::string varied_text(std::size_t size) {
  std::string out;
  out.reserve(size);
  // The fixed seed makes every call give the same text, so a case can call this once for the
  // member and again for the expected result. A shorter text is also a prefix of a longer one.
  std::uint32_t seed = 12345;
  while (out.size() < size) {
    seed = seed * 1103515245 + 12345;
    out.push_back(static_cast<char>('a' + (seed >> 16) % 26));
    if ((seed >> 8) % 7 == 0) out += "<c r=\"A1\"><v>1</v></c>";
  }
  // The last cell may overshoot `size`, so the text is trimmed to the exact length, possibly in
  // the middle of a tag.
  out.resize(size);
  return out;
}

// Chunks read before a failure stay here beside the error, so a test can check both. No error
// means that the member was read to its end.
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
    // An empty chunk is the end of the member, not a failure, and is not recorded.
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
    // Rebuilds the repeated run by the same rule as repeat_bomb, whole units up to 1 MiB, so that
    // the expected text matches the inflated member byte for byte. A different bound here would
    // make the lengths disagree.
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
      // Only the last chunk may be short: 5 * CHUNK + 17 bytes must come as five full chunks and
      // one of 17. Without this check, many small chunks would still join to the right text.
      if (i + 1 < read.chunks.size()) {
        EXPECT_EQ(read.chunks[i].size(), CHUNK) << "chunk " << i;
      }
      joined += read.chunks[i];
    }
    EXPECT_EQ(joined.size(), r.text.size());
    // Compared as a plain truth so that a failure does not print megabytes of text; the size check
    // before it gives the first hint.
    EXPECT_TRUE(joined == r.text);
  }
}

// A member that cannot be inflated whole is read as a stream from its start: what comes
// before the damage is delivered, and the failure comes at the chunk that reaches it.
TEST(zip_reader, damage_is_reported_at_the_chunk_that_reaches_it) {
  const std::string text = varied_text(6 * CHUNK);
  fixture::Member wrong_crc("a.xml", text);
  // The stream is set by hand because make_zip would otherwise compute the right CRC over the
  // false one.
  wrong_crc.deflated = fixture::raw_deflate(text);
  wrong_crc.inflated_size = text.size();
  wrong_crc.crc = 0x12345678;
  fixture::Member cut("a.xml", text);
  cut.deflated = fixture::raw_deflate(text);
  // Keeps three quarters of the stream, which still covers well over the three chunks the table
  // expects before the failure. The declared size stays that of the full text.
  cut.deflated.resize(cut.deflated.size() * 3 / 4);
  cut.inflated_size = text.size();
  cut.crc = 0;
  fixture::Member short_header("a.xml", text);
  // The text is 393216 bytes and the headers say 393116. Five chunks end at 327680, within that,
  // while the sixth would pass it, so the failure comes there.
  short_header.declared = static_cast<std::int64_t>(text.size() - 100);
  fixture::Member long_header("a.xml", text);
  // Here all six chunks fit in the declared 393316 bytes, and the shortage shows only when the
  // next read finds the stream at its end.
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
    // More chunks than the minimum are accepted, but fewer must end the test here, since the loop
    // below indexes them.
    ASSERT_GE(read.chunks.size(), r.whole_chunks);
    for (std::size_t i = 0; i < r.whole_chunks; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(read.chunks[i] == text.substr(i * CHUNK, CHUNK));
    }
  }
}

TEST(zip_reader, a_stop_ends_a_member_at_its_next_chunk) {
  // A small member is inflated where it is read, a large one ahead on another thread (given
  // four cores or more).
  for (const std::size_t size : {3 * CHUNK, 40 * CHUNK}) {
    SCOPED_TRACE(size);
    const std::string bytes = fixture::make_zip({{"a.xml", varied_text(size)}});
    auto archive = ZipArchive::open(bytes);
    ASSERT_TRUE(archive);
    std::atomic<bool> stop{false};
    // The flag is handed over before the member is opened and starts false, so the first chunk
    // still arrives in full.
    archive->stop_when(&stop);
    auto member = archive->open_member(0);
    ASSERT_TRUE(member);
    auto first = member->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), CHUNK);
    // Both sizes have at least two chunks left here, so the failure expected next can only come
    // from the stop and not from the member's end.
    stop = true;
    auto second = member->next();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "Excel read error: a.xml: reading stopped");
  }
}

// A member inflated ahead keeps its chunks in order across a move, and one left half read
// goes away without waiting for the rest to be inflated.
TEST(zip_reader, a_member_read_ahead_survives_a_move_and_can_be_left_half_read) {
  const std::string text = varied_text(40 * CHUNK + 5);
  const std::string bytes = fixture::make_zip({{"a.xml", text}});
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive);
  // Leaves the member untouched, after one chunk, after a few, and with only one full chunk and
  // five bytes to go. The move happens before the second chunk, so only the counts 3 and 39
  // exercise it.
  for (const std::size_t read_before_leaving : {0, 1, 3, 39}) {
    SCOPED_TRACE(read_before_leaving);
    auto opened = archive->open_member(0);
    ASSERT_TRUE(opened);
    // The optional lets the loop destroy the member at a chosen point and build it again from a
    // moved one.
    std::optional<ZipMember> member(std::move(*opened));
    std::string joined;
    for (std::size_t i = 0; i < read_before_leaving; ++i) {
      if (i == 1) {
        // Moves out and back in, destroying the emptied source in between, so reading must go on
        // from the second chunk with nothing still tied to the old object.
        ZipMember moved(std::move(*member));
        member.reset();
        member.emplace(std::move(moved));
      }
      auto chunk = member->next();
      ASSERT_TRUE(chunk);
      ASSERT_EQ(chunk->size(), CHUNK);
      joined += *chunk;
    }
    EXPECT_TRUE(joined == text.substr(0, joined.size()));
    // Drops the member with data still unread. The archive stays in use: the next round opens the
    // same member from its start.
    member.reset();
  }
  // Read to its end after all.
  auto member = archive->open_member(0);
  ASSERT_TRUE(member);
  std::string joined;
  for (;;) {
    auto chunk = member->next();
    ASSERT_TRUE(chunk);
    if (chunk->empty()) break;
    joined += *chunk;
  }
  EXPECT_TRUE(joined == text);
}

// ---- Our own directory reader held to libzip ----

// One member of a hand-made archive; `descriptor` writes its CRC and sizes after the data
// only, as streaming writers do.
struct Part {
  Part(std::string part_name, std::string part_text, bool is_stored = false,
       bool has_descriptor = false, std::string part_extra = {})
      : name(std::move(part_name)),
        text(std::move(part_text)),
        stored(is_stored),
        descriptor(has_descriptor),
        extra(std::move(part_extra)) {}
  std::string name;
  std::string text;
  // Stored data is written as it is; otherwise build deflates `text`.
  bool stored = false;
  bool descriptor = false;
  std::string extra;                         // extra fields, in both headers
  std::optional<std::string> central_extra;  // in the directory instead, when set
};

// An archive and where its records lie, for a case to patch.
struct Built {
  std::string bytes;
  // Positions of each member's local header and directory entry, in the order of the parts. All
  // positions count from the start of `bytes`, so a patch can add a field's offset directly.
  std::vector<std::size_t> local, central;
  // Where the directory starts and where the end record starts; the directory fills exactly the
  // bytes between them.
  std::size_t directory = 0, end = 0;
};

// Overwrites in place, low byte first like put16, and never grows the string, so the positions in
// Built stay valid after a patch.
void set16(std::string& bytes, std::size_t at, std::uint32_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void set32(std::string& bytes, std::size_t at, std::uint32_t v) {
  set16(bytes, at, v & 0xFFFF);
  set16(bytes, at + 2, v >> 16);
}

// Writes correct archives only: a case gets its fault by patching the result. Unlike make_zip it
// can store members, add descriptors, extra fields and a comment, and it reports where the records
// lie.
Built build(const std::vector<Part>& parts, std::string_view comment = {}) {
  using fixture::put16;
  using fixture::put32;
  Built out;
  std::string central;
  for (const Part& part : parts) {
    const std::string data = part.stored ? part.text : fixture::raw_deflate(part.text);
    const auto crc = static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(part.text.data()), static_cast<uInt>(part.text.size())));
    const auto packed = static_cast<std::uint32_t>(data.size());
    const auto size = static_cast<std::uint32_t>(part.text.size());
    // This flag tells a reader that the CRC and sizes follow the data. It goes into both headers,
    // since a difference between them would itself send the archive to libzip.
    const std::uint32_t flags = part.descriptor ? 0x0008 : 0;
    const std::uint32_t method = part.stored ? 0 : 8;
    out.local.push_back(out.bytes.size());
    std::string& local = out.bytes;
    const auto offset = static_cast<std::uint32_t>(local.size());
    put32(local, 0x04034b50), put16(local, 20), put16(local, flags), put16(local, method);
    put32(local, 0x5A215A21);
    // With a descriptor the local header holds zeros and the true values follow the data, while
    // the directory entry below carries them either way.
    put32(local, part.descriptor ? 0 : crc), put32(local, part.descriptor ? 0 : packed);
    put32(local, part.descriptor ? 0 : size);
    put16(local, static_cast<std::uint32_t>(part.name.size()));
    put16(local, static_cast<std::uint32_t>(part.extra.size()));
    local += part.name + part.extra + data;
    if (part.descriptor)
      put32(local, 0x08074b50), put32(local, crc), put32(local, packed), put32(local, size);
    // Relative to the directory for now, because its place is known only after the last member;
    // the loop after the members adds that.
    out.central.push_back(central.size());
    put32(central, 0x02014b50), put16(central, 20), put16(central, 20), put16(central, flags);
    put16(central, method), put32(central, 0x5A215A21), put32(central, crc);
    put32(central, packed), put32(central, size);
    put16(central, static_cast<std::uint32_t>(part.name.size()));
    // Falls back to the local header's extra field unless the part sets its own, so an empty but
    // set value means no extra field in the directory.
    const std::string& central_extra = part.central_extra ? *part.central_extra : part.extra;
    put16(central, static_cast<std::uint32_t>(central_extra.size()));
    put16(central, 0), put16(central, 0), put16(central, 0), put32(central, 0);
    put32(central, offset);
    central += part.name + central_extra;
  }
  out.directory = out.bytes.size();
  for (auto& at : out.central) at += out.directory;
  out.bytes += central;
  out.end = out.bytes.size();
  const auto count = static_cast<std::uint32_t>(parts.size());
  put32(out.bytes, 0x06054b50), put16(out.bytes, 0), put16(out.bytes, 0);
  put16(out.bytes, count), put16(out.bytes, count);
  put32(out.bytes, static_cast<std::uint32_t>(central.size()));
  put32(out.bytes, static_cast<std::uint32_t>(out.directory));
  put16(out.bytes, static_cast<std::uint32_t>(comment.size()));
  out.bytes += comment;
  return out;
}

// Reads the bytes both ways; true when our own directory read them.
bool same_as_library(const std::string& bytes) {
  using fixture::read_everything;
  // This open may itself hand the archive to libzip, which is not an error here; the result tells
  // the caller which reader was used.
  const auto ours = ZipArchive::open(bytes);
  const auto library = ZipArchive::open_with_library(bytes);
  // If the forced open succeeds it must really have used libzip, or the comparison below would
  // hold our reader against itself.
  EXPECT_TRUE(!library || library->read_by_library());
  // Compares names, lookups, chunk boundaries and error texts, so both ways must also refuse a bad
  // archive in the same words.
  EXPECT_EQ(read_everything(ours), read_everything(library));
  // Also false when the archive does not open at all, so a false row in the tables covers both
  // refusal and fallback.
  return ours && !ours->read_by_library();
}

TEST(zip_directory, an_archive_is_read_as_libzip_reads_it_or_left_to_libzip) {
  const std::string sheet = varied_text(3 * CHUNK + 5);
  const std::vector<Part> two = {{"[Content_Types].xml", "<Types/>"}, {"xl/sheet1.xml", sheet}};
  // Builds a fresh archive for each case, so patches do not add up from one row to the next.
  const auto patched = [&](const std::function<void(Built&)>& patch,
                           const std::vector<Part>& parts) {
    Built built = build(parts);
    patch(built);
    return built.bytes;
  };
  const auto plain = [&](const std::function<void(Built&)>& patch) { return patched(patch, two); };
  // A ZIP64 end record and its locator before the end record, which then says "see there".
  const auto zip64_end = [&](Built& b) {
    std::string tail;
    const auto directory_size = static_cast<std::uint32_t>(b.end - b.directory);
    // The 44 counts the bytes after the size field itself, so the whole record takes 4 + 8 + 44 =
    // 56 bytes and the locator starts at b.end + 56.
    fixture::put32(tail, 0x06064b50), fixture::put32(tail, 44), fixture::put32(tail, 0);
    fixture::put16(tail, 45), fixture::put16(tail, 45), fixture::put32(tail, 0);
    fixture::put32(tail, 0);
    // Each value is 64 bits wide, written as a low and a high half: members on this disk, members
    // in all, then the directory's size and position.
    for (std::uint32_t v :
         {2u, 0u, 2u, 0u, directory_size, 0u, static_cast<std::uint32_t>(b.directory), 0u})
      fixture::put32(tail, v);
    fixture::put32(tail, 0x07064b50), fixture::put32(tail, 0);
    // The locator points at the ZIP64 record, which now starts where the plain end record used to.
    fixture::put32(tail, static_cast<std::uint32_t>(b.end)), fixture::put32(tail, 0);
    fixture::put32(tail, 1);
    std::string record = b.bytes.substr(b.end);
    // Fields filled with ones send the reader to the ZIP64 record for the real value; both counts,
    // the size and the position are replaced.
    set16(record, 8, 0xFFFF), set16(record, 10, 0xFFFF);
    set32(record, 12, 0xFFFFFFFF), set32(record, 16, 0xFFFFFFFF);
    // b.end is left alone and now marks the ZIP64 record, and the cases that patch a count or the
    // locator after this rely on that.
    b.bytes = b.bytes.substr(0, b.end) + tail + record;
  };
  // The ZIP64 extra field with both sizes, and an entry whose headers leave them to it.
  const auto zip64_sizes = [](std::uint32_t size, std::uint32_t packed, std::size_t pad = 0) {
    std::string field;
    // The length includes the padding, so with a pad of 8 the field claims 24 bytes where its two
    // sizes fill only 16.
    fixture::put16(field, 0x0001), fixture::put16(field, static_cast<std::uint32_t>(16 + pad));
    for (std::uint32_t v : {size, 0u, packed, 0u}) fixture::put32(field, v);
    return field + std::string(pad, '\0');
  };
  const auto sizes_in_zip64 = [](Built& b) {
    // The packed and the full size lie at 18 and 22 in a local header and at 20 and 24 in a
    // directory entry, which has one more version field in front.
    for (auto at : {b.local[0] + 18, b.local[0] + 22, b.central[0] + 20, b.central[0] + 24})
      set32(b.bytes, at, 0xFFFFFFFF);
  };
  std::string timestamp;  // an extended timestamp, which changes nothing
  fixture::put16(timestamp, 0x5455), fixture::put16(timestamp, 5);
  // The length is given because the text holds zero bytes, at which a plain literal would be cut.
  timestamp += std::string("\x01\x00\x00\x00\x00", 5);
  const struct {
    const char* name;
    std::string bytes;
    // What same_as_library must return. Rows with false still have to read, or fail, exactly as
    // libzip does.
    bool ours;
  } rows[] = {
      {"deflated members", build(two).bytes, true},
      {"a stored member", build({{"mimetype", "application/x", true}, two[1]}).bytes, true},
      {"an empty stored member", build({{"empty", "", true}, two[1]}).bytes, true},
      {"a data descriptor behind each member",
       build({{"a.xml", "<a/>", false, true}, {"b.xml", sheet, false, true}}).bytes, true},
      {"an extended timestamp", build({{"a.xml", "<a/>", false, false, timestamp}}).bytes, true},
      {"a comment after the directory", build(two, "made by hand").bytes, true},
      {"a member larger than one inflated whole",
       [] {
         return fixture::make_zip({fixture::repeat_bomb(
             "big.xml", "<r>", "<row/>",
             static_cast<std::uint32_t>(MAX_WHOLE_MEMBER_BYTES >> 20) + 1, "</r>")});
       }(),
       true},
      // Left to libzip, which reads some and refuses others.
      {"bytes after the comment", build(two).bytes + "x", false},
      {"a second end record in the comment", build(two, std::string("PK\x05\x06", 4)).bytes, false},
      {"no end record", build(two).bytes.substr(0, build(two).end), false},
      {"the directory cut short", plain([](Built& b) {
         // The end record now gives ten bytes fewer than the directory takes, so the last entry
         // runs past the stated size.
         set32(b.bytes, b.end + 12, static_cast<std::uint32_t>(b.end - b.directory - 10));
       }),
       false},
      {"a directory that overlaps the end record", plain([](Built& b) {
         // The stated size reaches four bytes into the end record, though the directory's start is
         // still right.
         set32(b.bytes, b.end + 12, static_cast<std::uint32_t>(b.end - b.directory + 4));
       }),
       false},
      {"one member more counted",
       plain([](Built& b) { set16(b.bytes, b.end + 8, 3), set16(b.bytes, b.end + 10, 3); }), false},
      {"one member fewer counted",
       plain([](Built& b) { set16(b.bytes, b.end + 8, 1), set16(b.bytes, b.end + 10, 1); }), false},
      {"counts of the disk and the archive apart",
       plain([](Built& b) { set16(b.bytes, b.end + 8, 1); }), false},
      {"a second disk", plain([](Built& b) { set16(b.bytes, b.end + 4, 1); }), false},
      {"a local header that names another member",
       plain([](Built& b) { b.bytes[b.local[1] + 30] = 'X'; }), false},
      {"a local header with another CRC",
       plain([](Built& b) { set32(b.bytes, b.local[1] + 14, 1234); }), false},
      {"a local header with another time",
       plain([](Built& b) { set16(b.bytes, b.local[1] + 10, 0); }), false},
      {"a local header alone with the encrypted flag",
       plain([](Built& b) { set16(b.bytes, b.local[1] + 6, 1); }), false},
      {"a local header that needs a later version",
       plain([](Built& b) { set16(b.bytes, b.local[1] + 4, 63); }), false},
      {"a local header with another method",
       plain([](Built& b) { set16(b.bytes, b.local[1] + 8, 0); }), false},
      {"a local header signature missing", plain([](Built& b) { b.bytes[b.local[1]] = 'Q'; }),
       false},
      {"a member that points past the directory", plain([](Built& b) {
         // Offset 42 of a directory entry holds the position of the member's local header; here it
         // lands two bytes into the directory itself.
         set32(b.bytes, b.central[1] + 42, static_cast<std::uint32_t>(b.directory + 2));
       }),
       false},
      {"two entries on one member", plain([](Built& b) { set32(b.bytes, b.central[1] + 42, 0); }),
       false},
      {"two members of one name", build({two[1], two[1]}).bytes, false},
      {"two names apart only in case",
       build({{"xl/Sheet1.xml", "<a/>"}, {"xl/sheet1.xml", "<b/>"}}).bytes, false},
      {"the encrypted flag", plain([](Built& b) {
         // Set in both headers, so they agree and the flag alone must be the ground for leaving
         // the archive to libzip.
         set16(b.bytes, b.local[1] + 6, 1), set16(b.bytes, b.central[1] + 8, 1);
       }),
       false},
      {"an unknown method", plain([](Built& b) {
         // Both headers name the same method, which keeps this case apart from the one where they
         // differ.
         set16(b.bytes, b.local[1] + 8, 12), set16(b.bytes, b.central[1] + 10, 12);
       }),
       false},
      {"a name that is not ASCII", build({{"xl/\xc3\xa9t\xc3\xa9.xml", "<a/>"}}).bytes, false},
      {"a ZIP64 end record", plain(zip64_end), true},
      {"a ZIP64 end record that counts another member", plain([&](Built& b) {
         zip64_end(b);
         // At 24 and 32 the ZIP64 record holds its two member counts. They agree on 3 while the
         // directory has two entries.
         b.bytes[b.end + 24] = 3, b.bytes[b.end + 32] = 3;
       }),
       false},
      {"a ZIP64 end record whose two counts disagree", plain([&](Built& b) {
         zip64_end(b);
         // Only the first count changes, so the record contradicts itself at 3 against 2.
         b.bytes[b.end + 24] = 3;
       }),
       false},
      {"a ZIP64 locator of another disk", plain([&](Built& b) {
         zip64_end(b);
         // The locator begins 56 bytes after the ZIP64 record and names its disk right after the
         // four bytes of signature.
         b.bytes[b.end + 56 + 4] = 1;
       }),
       false},
      {"a ZIP64 extra field with both sizes",
       patched(sizes_in_zip64, {{"a.xml", "<a/>", true, false, zip64_sizes(4, 4)}}), true},
      {"a ZIP64 extra field that disagrees with the data",
       patched(sizes_in_zip64, {{"a.xml", "<a/>", true, false, zip64_sizes(3, 5)}}), false},
      {"a ZIP64 extra field with more than its values",
       patched(sizes_in_zip64, {{"a.xml", "<a/>", true, false, zip64_sizes(4, 4, 8)}}), false},
      {"a ZIP64 extra field in the directory only, with more than its values",
       patched(
           [](Built& b) {
             // Only the directory's sizes are deferred to the extra field; the local header keeps
             // the true 4 and 4 and has no extra field.
             for (auto at : {b.central[0] + 20, b.central[0] + 24}) set32(b.bytes, at, 0xFFFFFFFF);
           },
           [&] {
             Part part("a.xml", "<a/>", true);
             part.central_extra = zip64_sizes(4, 4, 8);
             return std::vector<Part>{part};
           }()),
       false},
      {"a ZIP64 extra field in the directory only",
       patched(
           [](Built& b) {
             for (auto at : {b.central[0] + 20, b.central[0] + 24}) set32(b.bytes, at, 0xFFFFFFFF);
           },
           [&] {
             Part part("a.xml", "<a/>", true);
             // The same layout without padding is read by our own reader, so the surplus bytes are
             // what decide the case before.
             part.central_extra = zip64_sizes(4, 4);
             return std::vector<Part>{part};
           }()),
       true},
      {"an empty member that declares bytes",
       patched(
           [](Built& b) {
             // Both headers agree on 7 bytes, so comparing them finds nothing; only the stored
             // length of zero contradicts the size.
             set32(b.bytes, b.local[0] + 22, 7), set32(b.bytes, b.central[0] + 24, 7);
           },
           {{"empty", "", true}}),
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(same_as_library(r.bytes), r.ours);
  }
}

// Damage inside a member of a plain archive is found while reading it; libzip then takes the
// member over from its start, so what comes before the damage and the failure are libzip's.
TEST(zip_directory, damage_in_a_member_of_ours_reads_as_libzip_reads_it) {
  const std::string text = varied_text(5 * CHUNK + 99);
  const auto big =
      fixture::repeat_bomb("big.xml", "<r>", "<row/>",
                           static_cast<std::uint32_t>(MAX_WHOLE_MEMBER_BYTES >> 20) + 1, "</r>");
  const auto with = [](fixture::Member m, const std::function<void(fixture::Member&)>& change) {
    // Compresses before the change runs, since make_zip keeps a CRC and stream only when the
    // stream is already there. Changing the CRC of an uncompressed member would have no effect.
    if (m.deflated.empty()) {
      m.deflated = fixture::raw_deflate(m.data);
      m.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()),
                                               static_cast<uInt>(m.data.size())));
      m.inflated_size = m.data.size();
    }
    change(m);
    return fixture::make_zip({m});
  };
  const fixture::Member small("a.xml", text);
  Built stored_bad_crc = build({{"a.xml", text, true}});
  // The CRC lies at 14 in the local header and at 16 in the directory entry. Both get the same
  // wrong value, so the directory still looks sound and the fault shows only when the data is
  // read.
  set32(stored_bad_crc.bytes, stored_bad_crc.local[0] + 14, 99);
  set32(stored_bad_crc.bytes, stored_bad_crc.central[0] + 16, 99);
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"a wrong CRC", with(small, [](fixture::Member& m) { m.crc ^= 1; })},
      {"a deflate stream cut short",
       with(small, [](fixture::Member& m) { m.deflated.resize(m.deflated.size() / 2); })},
      {"garbage in the deflate stream",
       with(small, [](fixture::Member& m) { m.deflated[m.deflated.size() / 2] ^= 0x55; })},
      {"more bytes than declared", with(small, [&](fixture::Member& m) { m.declared = 1000; })},
      {"fewer bytes than declared",
       with(small,
            [&](fixture::Member& m) { m.declared = static_cast<std::int64_t>(text.size() + 7); })},
      {"a stored member with a wrong CRC", stored_bad_crc.bytes},
      {"a large member with a wrong CRC", with(big, [](fixture::Member& m) { m.crc ^= 1; })},
      {"a large member cut short",
       with(big, [](fixture::Member& m) { m.deflated.resize(m.deflated.size() - 40); })},
      {"a large member declared short", with(big,
                                             [](fixture::Member& m) {
                                               // Taken from inflated_size because a member made by
                                               // repeat_bomb has no `data` to measure.
                                               m.declared = static_cast<std::int64_t>(
                                                   m.inflated_size - 5000);
                                             })},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // True is required even for damaged members: the archive must still count as ours after
    // reading, although libzip supplied the failing member.
    EXPECT_TRUE(same_as_library(r.bytes));
  }
}

TEST(zip_directory, every_workbook_fixture_is_read_without_libzip_and_as_libzip_reads_it) {
  std::size_t seen = 0;
  for (const auto& file : std::filesystem::directory_iterator(testing::workbook_path(""))) {
    const std::string ext = file.path().extension().string();
    // Other files in the folder are passed over, as only these formats are expected to be ZIP
    // packages here.
    if (ext != ".xlsx" && ext != ".xlsb" && ext != ".ods") continue;
    SCOPED_TRACE(file.path().filename().string());
    EXPECT_TRUE(same_as_library(testing::read_file(file.path().string())));
    ++seen;
  }
  // Guards against a missing or emptied folder of fixtures, with which the loop would check little
  // or nothing and still pass.
  EXPECT_GE(seen, 10u);
}

}  // namespace
}  // namespace lumaro::workbook

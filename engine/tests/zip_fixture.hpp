// ZIP packages written by hand in memory, with sizes that can lie, for the workbook reader
// tests and benchmarks.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumaro::workbook::fixture {

/// One member; `declared` overrides the uncompressed size written in the headers, and
/// `deflated` carries raw deflate data written as is (then `data` is ignored).
struct Member {
  Member(std::string member_name, std::string member_data)
      : name(std::move(member_name)), data(std::move(member_data)) {}
  std::string name;
  std::string data;
  // A negative value means no override, so make_zip writes inflated_size instead. Zero is a real
  // override and declares an empty member.
  std::int64_t declared = -1;
  std::string deflated;
  // Counts only together with `deflated`: make_zip computes this and inflated_size itself when it
  // compresses `data`, overwriting what a caller set.
  std::uint32_t crc = 0;
  std::uint64_t inflated_size = 0;
};

/// `piece` written `times` times, for the markup of large members.
inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Writes the low byte first, as ZIP stores its numbers, and drops bits above the sixteenth: 0x1234
// becomes the bytes 34 12.
inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The negative window bits make zlib leave out its own header and checksum, since a ZIP member
// holds a bare deflate stream. One deflate call finishes the stream because the output is sized
// from deflateBound beforehand.
inline std::string raw_deflate(std::string_view data) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

/// A member that inflates to `head`, then `unit` repeated over about `mib` MiB, then `tail`,
/// while its deflate stream stays about a thousandth of that.
inline Member repeat_bomb(std::string name, std::string_view head, std::string_view unit,
                          std::uint32_t mib, std::string_view tail = {}) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // Every run writes from the start of this one buffer and returns a copy, so the compressed form
  // of each input has to fit in its 2 MiB.
  std::string buffer(1 << 21, '\0');
  const auto run = [&](std::string_view in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    deflate(&z, flush);
    return std::string(buffer.data(), buffer.size() - z.avail_out);
  };
  const auto crc_of = [](std::string_view s) {
    return crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
  };
  // Holds whole units only, so the repeated text never splits one. With the six bytes of "<row/>"
  // that is 174762 units or 1048572 bytes, four short of a MiB. `unit` must not be empty, or the
  // loop would not end.
  std::string chunk;
  while (chunk.size() + unit.size() <= (1u << 20)) chunk += unit;
  Member m(std::move(name), {});
  // The full flush also makes the next block forget `head`, so the block can be copied without
  // referring back to it.
  m.deflated = run(head, Z_FULL_FLUSH);
  // After a full flush each block stands alone, so one block repeated gives the whole run.
  const std::string block = run(chunk, Z_FULL_FLUSH);
  for (std::uint32_t i = 0; i < mib; ++i) m.deflated += block;
  m.deflated += run(tail, Z_FINISH);
  deflateEnd(&z);
  m.inflated_size = head.size() + std::uint64_t{mib} * chunk.size() + tail.size();
  auto crc = crc_of(head);
  const auto one = crc_of(chunk);
  // Combines checksums by length, so the repeated text is never built in memory just to be summed.
  for (std::uint32_t i = 0; i < mib; ++i)
    crc = crc32_combine(crc, one, static_cast<z_off_t>(chunk.size()));
  crc = crc32_combine(crc, crc_of(tail), static_cast<z_off_t>(tail.size()));
  m.crc = static_cast<std::uint32_t>(crc);
  return m;
}

inline std::string make_zip(std::vector<Member> members) {
  std::string out, central;
  for (auto& m : members) {
    // A preset stream is kept with its own CRC and size, which is how a test plants damage;
    // otherwise all three are derived from `data`.
    if (m.deflated.empty()) {
      m.deflated = raw_deflate(m.data);
      m.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()),
                                               static_cast<uInt>(m.data.size())));
      m.inflated_size = m.data.size();
    }
    const auto size = static_cast<std::uint32_t>(
        m.declared >= 0 ? static_cast<std::uint64_t>(m.declared) : m.inflated_size);
    // Taken before the local header is written, because the directory entry must point at that
    // header's first byte.
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20), put16(out, 0), put16(out, 8), put16(out, 0), put16(out, 0x21);
    put32(out, m.crc), put32(out, static_cast<std::uint32_t>(m.deflated.size())), put32(out, size);
    put16(out, static_cast<std::uint32_t>(m.name.size())), put16(out, 0);
    out += m.name;
    out += m.deflated;
    put32(central, 0x02014b50);
    put16(central, 20), put16(central, 20), put16(central, 0), put16(central, 8);
    put16(central, 0), put16(central, 0x21);
    put32(central, m.crc), put32(central, static_cast<std::uint32_t>(m.deflated.size())),
        put32(central, size);
    put16(central, static_cast<std::uint32_t>(m.name.size()));
    put16(central, 0), put16(central, 0), put16(central, 0), put16(central, 0);
    put32(central, 0), put32(central, offset);
    central += m.name;
  }
  // The directory starts where the last member ends, and the end record below needs this position
  // and the directory's length.
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0);
  put16(out, static_cast<std::uint32_t>(members.size())),
      put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(central.size())), put32(out, central_offset);
  put16(out, 0);
  return out;
}

}  // namespace lumaro::workbook::fixture

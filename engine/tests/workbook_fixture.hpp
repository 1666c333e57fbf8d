// Shared by the workbook reader tests: fixture files with their producer's cell grid, and
// ZIP packages written in memory (with sizes that can lie, for hostile cases).
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model.hpp"
#include "engine/workbook/workbook.hpp"

namespace lumaro::workbook::fixture {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string workbook_path(const std::string& name) {
  return std::string(LUMARO_TEST_DATA) + "/workbooks/" + name;
}

/// One sheet of a ".grid.tsv" file: the producer's view of the used range, with some rows.
struct GridSheet {
  std::string name;
  std::size_t rows = 0, cols = 0;
  std::vector<std::pair<std::size_t, std::vector<std::string>>> listed;  // row, "k:value" cells
};

inline std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

inline std::vector<GridSheet> load_grid(const std::string& workbook) {
  std::istringstream in(read_file(workbook_path(workbook) + ".grid.tsv"));
  std::vector<GridSheet> sheets;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto fields = split_tabs(line);
    if (fields[0] == "sheet") {
      sheets.push_back({fields[2], std::stoul(fields[4]), std::stoul(fields[5]), {}});
    } else {
      const std::size_t row = std::stoul(fields[0]);
      fields.erase(fields.begin());
      sheets.back().listed.emplace_back(row, std::move(fields));
    }
  }
  return sheets;
}

/// Compares one cell with the grid's "k:value" text (s text, n number, b boolean, e error,
/// d ISO date text, empty). Texts are compared as the table reader will clean them.
inline void expect_cell(const CellValue& cell, const std::string& want) {
  if (want.empty()) {
    EXPECT_EQ(cell.kind, CellKind::Empty) << cell.text;
    return;
  }
  const char kind = want[0];
  const std::string value = want.substr(2);
  switch (kind) {
    case 's':
      ASSERT_EQ(cell.kind, CellKind::Text) << want;
      EXPECT_EQ(sanitize_text(cell.text, 5000), sanitize_text(value, 5000));
      break;
    case 'd':
      ASSERT_EQ(cell.kind, CellKind::Text) << want;
      EXPECT_EQ(cell.text, value);
      break;
    case 'n':
      ASSERT_EQ(cell.kind, CellKind::Number) << want;
      EXPECT_EQ(cell.number, std::strtod(value.c_str(), nullptr)) << want;
      break;
    case 'b':
      ASSERT_EQ(cell.kind, CellKind::Boolean) << want;
      EXPECT_EQ(cell.boolean, value == "TRUE");
      break;
    case 'e':
      ASSERT_EQ(cell.kind, CellKind::Error) << want;
      EXPECT_EQ(cell.text, value);
      break;
    default:
      FAIL() << "unknown grid cell " << want;
  }
}

inline void expect_grid(const SheetRange& range, const GridSheet& grid) {
  ASSERT_EQ(range.rows.size(), grid.rows);
  EXPECT_EQ(range.width, grid.rows == 0 ? 0 : grid.cols);
  for (const auto& [row, cells] : grid.listed) {
    SCOPED_TRACE("row " + std::to_string(row));
    ASSERT_EQ(range.rows[row].size(), grid.cols);
    for (std::size_t c = 0; c < grid.cols; ++c) {
      SCOPED_TRACE("column " + std::to_string(c));
      expect_cell(range.rows[row][c], c < cells.size() ? cells[c] : std::string());
    }
  }
}

// ---- ZIP packages written by hand ----

/// One member; `declared` overrides the uncompressed size written in the headers, and
/// `deflated` carries raw deflate data written as is (then `data` is ignored).
struct Member {
  Member(std::string member_name, std::string member_data)
      : name(std::move(member_name)), data(std::move(member_data)) {}
  std::string name;
  std::string data;
  std::int64_t declared = -1;
  std::string deflated;
  std::uint32_t crc = 0;
  std::uint64_t inflated_size = 0;
};

inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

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

/// A member whose deflate stream inflates to `head` followed by `mib` MiB of spaces, while
/// the stream itself stays about a thousandth of that.
inline Member space_bomb(std::string name, std::string_view head, std::uint32_t mib) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string buffer(1 << 21, '\0');
  const auto run = [&](std::string_view in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    deflate(&z, flush);
    return std::string(buffer.data(), buffer.size() - z.avail_out);
  };
  const std::string spaces(1 << 20, ' ');
  Member m(std::move(name), {});
  m.deflated = run(head, Z_FULL_FLUSH);
  m.inflated_size = head.size();
  // After a full flush each block stands alone, so one block repeated gives the whole run.
  const std::string block = run(spaces, Z_FULL_FLUSH);
  for (std::uint32_t i = 0; i < mib; ++i) m.deflated += block;
  m.deflated += run({}, Z_FINISH);
  deflateEnd(&z);
  m.inflated_size += std::uint64_t{mib} << 20;
  m.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(head.data()),
                                           static_cast<uInt>(head.size())));
  const auto one = crc32(0, reinterpret_cast<const Bytef*>(spaces.data()), static_cast<uInt>(spaces.size()));
  for (std::uint32_t i = 0; i < mib; ++i) m.crc = static_cast<std::uint32_t>(crc32_combine(m.crc, one, 1 << 20));
  return m;
}

inline std::string make_zip(std::vector<Member> members) {
  std::string out, central;
  for (auto& m : members) {
    if (m.deflated.empty()) {
      m.deflated = raw_deflate(m.data);
      m.crc = static_cast<std::uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
      m.inflated_size = m.data.size();
    }
    const auto size = static_cast<std::uint32_t>(m.declared >= 0 ? static_cast<std::uint64_t>(m.declared)
                                                                 : m.inflated_size);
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
    put32(central, m.crc), put32(central, static_cast<std::uint32_t>(m.deflated.size())), put32(central, size);
    put16(central, static_cast<std::uint32_t>(m.name.size()));
    put16(central, 0), put16(central, 0), put16(central, 0), put16(central, 0);
    put32(central, 0), put32(central, offset);
    central += m.name;
  }
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0);
  put16(out, static_cast<std::uint32_t>(members.size())), put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(central.size())), put32(out, central_offset);
  put16(out, 0);
  return out;
}

inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace lumaro::workbook::fixture

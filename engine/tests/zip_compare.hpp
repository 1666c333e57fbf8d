// Everything a reader can learn of a ZIP archive, for holding our own directory reader to
// libzip in the tests and the fuzz target.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/error.hpp"
#include "engine/workbook/zip_reader.hpp"

namespace lumaro::workbook::fixture {

/// One member: its name, what a lookup by that name gives, its chunks and its failure.
struct MemberRead {
  std::string name;
  std::optional<std::uint64_t> found;
  std::vector<std::string> chunks;
  std::string error;
  bool operator==(const MemberRead&) const = default;
};

/// Whether the archive opens, each member, and the refusal of an index past the last.
struct ArchiveRead {
  std::string error;
  std::vector<MemberRead> members;
  std::string past_the_last;
  bool operator==(const ArchiveRead&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ArchiveRead& read) {
  out << "error \"" << read.error << "\", past the last \"" << read.past_the_last << "\"";
  for (const auto& m : read.members) {
    std::size_t bytes = 0;
    for (const auto& c : m.chunks) bytes += c.size();
    out << "\n  " << m.name << " found " << (m.found ? std::to_string(*m.found) : "-") << ": "
        << m.chunks.size() << " chunks, " << bytes << " bytes, error \"" << m.error << "\"";
  }
  return out;
}

/// Reads every member to its end or failure; a member stops being read once it has
/// delivered `max_member_bytes`.
inline ArchiveRead read_everything(const Result<ZipArchive>& archive,
                                   std::uint64_t max_member_bytes = UINT64_MAX) {
  ArchiveRead read;
  if (!archive) {
    read.error = archive.error().message();
    return read;
  }
  for (std::uint64_t i = 0; i < archive->entries(); ++i) {
    MemberRead m;
    auto member = archive->open_member(i);
    if (!member) {
      m.error = member.error().message();
      read.members.push_back(std::move(m));
      continue;
    }
    m.name = member->name();
    m.found = archive->find(m.name);
    std::uint64_t delivered = 0;
    while (delivered < max_member_bytes) {
      auto chunk = member->next();
      if (!chunk) {
        m.error = chunk.error().message();
        break;
      }
      if (chunk->empty()) break;
      delivered += chunk->size();
      m.chunks.emplace_back(*chunk);
    }
    read.members.push_back(std::move(m));
  }
  auto past = archive->open_member(archive->entries());
  if (!past) read.past_the_last = past.error().message();
  return read;
}

}  // namespace lumaro::workbook::fixture

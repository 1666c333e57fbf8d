// cfb: the streams of a Compound File Binary container, the file system inside an XLS file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "engine/error.hpp"

namespace lumaro::workbook {

/// A container checked on opening (header, DIFAT, FAT, directory); every sector chain it
/// follows is bounded, so a damaged file fails with ExcelRead instead of looping.
class CompoundFile {
 public:
  /// ExcelRead "compound file: ..." when `bytes` is no container or its tables are damaged;
  /// the bytes must outlive the object.
  static Result<CompoundFile> open(std::string_view bytes);

  /// True when a stream of that name exists (ASCII letter case ignored, any storage).
  bool has_stream(std::string_view name) const;
  /// The whole content of the first stream of that name; ExcelRead when it is missing or
  /// its chain is damaged.
  Result<std::string> read_stream(std::string_view name) const;

 private:
  struct Entry {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
  };
  struct Header {
    std::uint16_t major = 0;
    std::uint32_t fat_sectors = 0;
  };
  // The steps of open(), in their order; each fails with the damage it finds.
  Result<Header> read_header();
  Result<std::vector<std::uint32_t>> read_difat(std::uint32_t fat_sectors) const;
  Result<void> read_fat(const std::vector<std::uint32_t>& difat);
  Result<void> read_directory(std::uint16_t major);
  Result<void> read_mini_stream();
  Result<std::string> read_chain(std::uint32_t start, std::uint64_t size) const;
  Result<std::string> read_mini_chain(std::uint32_t start, std::uint64_t size) const;
  const Entry* find(std::string_view name) const;

  std::string_view bytes_;
  std::uint32_t sector_shift_ = 9;
  std::uint32_t sector_count_ = 0;
  std::uint32_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::vector<Entry> entries_;
  std::string mini_stream_;
};

}  // namespace lumaro::workbook

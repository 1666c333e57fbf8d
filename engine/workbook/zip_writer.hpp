// zip_writer: a ZIP package assembled in memory, its members deflated with libdeflate.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>
#include "engine/error.hpp"

namespace lumaro::workbook {

/// Members are written in the order added, each deflated, with a fixed time stamp, so equal
/// content gives equal bytes whatever the thread count. Every failure is ExcelWrite.
class ZipWriter {
 public:
  /// `threads` bounds the threads compressing at once, the calling one included; 1 keeps all
  /// the work on the calling thread.
  explicit ZipWriter(std::size_t threads);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();

  /// An ASCII name of at most 65,535 bytes. A large member starts compressing on its own
  /// thread at once where one is free, while the caller builds the next.
  Result<void> add(std::string name, std::string content);
  /// The archive bytes; fails when a member or the whole would need ZIP64.
  Result<std::string> finish();

 private:
  struct Member;
  std::size_t threads_;
  std::vector<std::unique_ptr<Member>> members_;
  std::string failure_;
};

}  // namespace lumaro::workbook

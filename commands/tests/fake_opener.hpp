// A stand-in for the browser that opens the project site, for the command library's tests.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.hpp"

namespace lumaro::testing {

/// Records every address it is asked to open; with `works` false each one fails as an I/O error.
class FakeOpener final : public commands::SiteOpener {
 public:
  explicit FakeOpener(bool works) : works_(works) {}
  Result<void> open(std::string_view url) override {
    opened.emplace_back(url);
    if (!works_) return Error::io("no browser");
    return {};
  }
  std::vector<std::string> opened;

 private:
  bool works_;
};

}  // namespace lumaro::testing

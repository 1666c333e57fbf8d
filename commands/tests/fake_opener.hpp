// A stand-in for the browser that opens the project site, for the command library's tests.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.hpp"

namespace lumaro::testing {

/// Records every address it is asked to open and answers at once; with `works` false no
/// browser starts.
class FakeOpener final : public commands::SiteOpener {
 public:
  explicit FakeOpener(bool works) : works_(works) {}
  void open(std::string_view url, std::function<void(bool)> done) override {
    opened.emplace_back(url);
    done(works_);
  }
  std::vector<std::string> opened;

 private:
  bool works_;
};

}  // namespace lumaro::testing

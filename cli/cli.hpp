// cli: lumaro-cli's commands on the same command library as the window.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace lumaro::cli {

/// Exit statuses: 0 done, 1 a command failed, 2 the command line was wrong.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_COMMAND_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

/// Runs one command line (without the program name); never throws for bad input.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lumaro::cli

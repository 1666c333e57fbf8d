#include <exception>
#include <iostream>
#include <string>
#include <vector>
#include "cli/cli.hpp"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return lumaro::cli::run(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "lumaro-cli: unexpected failure: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "lumaro-cli: unexpected failure\n";
  }
  return lumaro::cli::EXIT_COMMAND_FAILED;
}

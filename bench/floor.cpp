// lumaro-floor: the unavoidable work of one conversion, for the "limit" column of
// `make bench-compare`. It starts with the libraries lumaro-cli loads, reads the input file
// (inflating the package members a reader must read, through the same ZIP reader: libzip
// loaded with the first package, each member inflated as the readers inflate it), and
// writes an output of given bytes the way lumaro-cli writes it (an XLSX deflated as ours
// is, the file flushed and renamed).
//
// Usage: lumaro-floor INPUT OUTPUT_BYTES DEST [MEMBER...]
//   OUTPUT_BYTES  a file holding the output, or a folder of a package's members: a file
//                 "names" with one member name a line, and member i in the file named i.
//   MEMBER        a member of the INPUT package to inflate whole.
#include <expat.h>
#include <uchardet/uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/uregex.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/frame.hpp"
#include "engine/cores.hpp"
#include "engine/workbook/zip_reader.hpp"
#include "engine/workbook/zip_writer.hpp"

namespace {

int fail(const std::string& what) {
  std::cerr << "lumaro-floor: " << what << "\n";
  return 1;
}

bool slurp(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = std::move(buffer).str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumaro;
  if (argc < 4) return fail("usage: lumaro-floor INPUT OUTPUT_BYTES DEST [MEMBER...]");
  // What lumaro-cli initialises before it reads anything.
  UErrorCode status = U_ZERO_ERROR;
  ucnv_close(ucnv_open("utf-8", &status));
  if (XML_ExpatVersion() == nullptr) return fail("no libraries");
  // ICU's i18n library (regular expressions) and the charset detector are loaded as
  // lumaro-cli loads them, not called.
  void (*volatile close_regex)(URegularExpression*) = &uregex_close;
  (void)close_regex;
  void (*volatile delete_detector)(uchardet_t) = &uchardet_delete;
  (void)delete_detector;

  auto input = commands::read_command_input(argv[1]);
  if (!input) return fail(input.error().message);
  if (argc > 4) {
    auto archive = workbook::ZipArchive::open(input->bytes);
    if (!archive) return fail(archive.error().message());
    for (int i = 4; i < argc; ++i) {
      const auto index = archive->find(argv[i]);
      if (!index) return fail(std::string("no member ") + argv[i]);
      auto member = archive->open_member(*index);
      if (!member) return fail(member.error().message());
      if (auto drained = member->drain(); !drained) return fail(drained.error().message());
    }
  }

  const std::string payload = argv[2];
  std::string bytes;
  std::string names;
  if (slurp(payload + "/names", names)) {
    workbook::ZipWriter writer(usable_cores());
    std::istringstream lines(names);
    std::string name;
    for (int i = 0; std::getline(lines, name); ++i) {
      std::string content;
      if (!slurp(payload + "/" + std::to_string(i), content)) return fail("no member " + name);
      if (auto added = writer.add(name, std::move(content)); !added)
        return fail(added.error().message());
    }
    auto package = writer.finish();
    if (!package) return fail(package.error().message());
    bytes = std::move(*package);
  } else if (!slurp(payload, bytes)) {
    return fail("cannot read " + payload);
  }
  if (auto written = commands::write_atomic(argv[3], bytes); !written)
    return fail(written.error().message);
  return 0;
}

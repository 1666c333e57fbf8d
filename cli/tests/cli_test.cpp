// Transcripts of lumaro-cli: each row is a command line, its input files, and what it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the built command-line program as a child process and compares its exit status, stdout and
// stderr, whole, with the expected record. The fixture gives a test its own scratch directory with
// two small inputs; run() starts the program there, sends its streams to files and reads them back
// into a Transcript. Tables of rows go through EXPECT_TRANSCRIPTS in order and share that
// directory, so what one row writes is still there for later rows and for the file checks after
// the table.
struct Transcript {
  // A finished run gives a status of 0 or more, so a record left at -1 cannot be mistaken for one.
  int status = -1;
  std::string out;
  std::string err;
  // EXPECT_EQ needs this; it compares all three members exactly, so a missing final newline is
  // already a mismatch.
  friend bool operator==(const Transcript&, const Transcript&) = default;
};

// GoogleTest prints a failed comparison through this operator. No newline is added after the
// captured stdout, so output that lacks its final one shows up as "--- stderr" joined to the last
// line.
std::ostream& operator<<(std::ostream& os, const Transcript& t) {
  return os << "status " << t.status << "\n--- stdout\n" << t.out << "--- stderr\n" << t.err;
}

// Binary mode keeps CRLF and byte order marks as they are on disk. A file that cannot be opened
// reads as an empty string, so a content check on a missing file fails by its value and nothing is
// thrown.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The header is row 1 and the data are rows 2 to 5. Rows 2 and 5 hold one phone number in two
// spellings, rows 3 and 4 are identical with an unusable phone and email, and row 5 has no email.
// The expected counts, row numbers and duplicate groups below follow from this, so a change here
// changes many rows.
const char* const CSV =
    "Name;Phone;Email\n"
    "Jane Doe;+7 916 123-45-67;jane@example.com\n"
    "Bob;123;bad\n"
    "Bob;123;bad\n"
    "Janet;8 (916) 123-45-67;\n";

// One contact with CRLF line ends, which is why the expected texts say "1 contact" and not
// "contacts". The TEL line runs across two adjacent literals.
const char* const VCF =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jane\r\nTEL:+7 916 "
    "000-00-01\r\nEMAIL:j@x.org\r\nORG:Acme\r\nEND:VCARD\r\n";

// Runs the built lumaro-cli in a scratch directory holding c.csv and l.vcf.
class Cli : public ::testing::Test {
 protected:
  // mkdtemp writes the unique name over the X's, so it needs a mutable buffer and leaves each test
  // with a directory of its own. The temporary streams close at the end of their statements, so
  // both inputs are complete on disk before a child process reads them.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lumaro-cli-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    fs::create_directory(dir_ / "work");
    std::ofstream(dir_ / "work/c.csv", std::ios::binary) << CSV;
    std::ofstream(dir_ / "work/l.vcf", std::ios::binary) << VCF;
  }
  // GoogleTest calls this after a failed expectation too, so outputs and captures do not outlive
  // the test.
  void TearDown() override { fs::remove_all(dir_); }

  // With no name this is the directory the child runs in; with one, a file as the program sees it
  // by relative path.
  fs::path work(std::string_view name = "") const { return dir_ / "work" / name; }

  // A null path_env or library_path leaves the inherited variable alone. Output goes to files and
  // not to pipes, so the parent can simply wait: there is no pipe buffer that could fill and block
  // the child. Each call overwrites the captures of the one before.
  Transcript run(const std::vector<std::string>& args, const char* path_env = nullptr,
                 const char* library_path = nullptr) {
    const fs::path out = dir_ / "stdout";
    const fs::path err = dir_ / "stderr";
    pid_t child = ::fork();
    // The child leaves only through execv or _exit. Returning would let a second copy of the test
    // program run on, and exit would flush buffers copied from the parent.
    if (child == 0) {
      // Reading standard input meets end of file at once, so a command cannot hang waiting for a
      // terminal.
      int in_fd = ::open("/dev/null", O_RDONLY);
      // O_TRUNC matters because the same file serves each run of a test: without it a short output
      // would keep the tail of a longer earlier one.
      int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // A failed setup ends with 127, as a failed execv does, and no row expects that status.
      if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::chdir(work().c_str()) != 0) ::_exit(127);
      ::dup2(in_fd, 0);
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      // Set after the fork, so the test process and later runs keep their own environment, and
      // before execv, because the dynamic loader reads LD_LIBRARY_PATH as the program starts.
      // execv does not search PATH, so even a useless PATH does not stop the program itself from
      // starting.
      if (path_env != nullptr) ::setenv("PATH", path_env, 1);
      if (library_path != nullptr) ::setenv("LD_LIBRARY_PATH", library_path, 1);
      // The array borrows the strings in args, which outlive the call. execv takes pointers to
      // non-const char but does not write through them, which is what makes the casts acceptable.
      std::vector<char*> argv{const_cast<char*>(LUMARO_CLI)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      // execv finds the end of the arguments by this null pointer.
      argv.push_back(nullptr);
      ::execv(LUMARO_CLI, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    Transcript t;
    // A normal exit gives 0 to 255. Death by a signal becomes 128 plus its number, as shells
    // report it: a segmentation fault, signal 11, gives 139, so a crash cannot pass for status 0,
    // 1 or 2.
    t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    t.out = slurp(out);
    t.err = slurp(err);
    return t;
  }

  // Holds the captured streams and the work directory side by side, so the captures do not lie
  // among the program's own inputs and outputs.
  fs::path dir_;
};

// args leaves out the program name, which run() puts in front.
struct Row {
  std::vector<std::string> args;
  Transcript want;
};

// Text for failure traces only: arguments are not quoted, so one with spaces or control characters
// cannot be pasted back into a shell.
std::string command_line(const std::vector<std::string>& args) {
  std::string text = "lumaro-cli";
  for (const auto& a : args) text += " " + a;
  return text;
}

// The whole stderr of a command line refused with a hint. Errors in the arguments that call passes
// on have no "Try" line, so those rows spell their text out.
std::string usage(std::string_view message) {
  return "lumaro-cli: " + std::string(message) + "\nTry 'lumaro-cli --help'.\n";
}

}  // namespace

// A macro, because it calls the fixture's run() from inside the test body. The trace names the
// command line of a failing row, and EXPECT_EQ rather than an assertion lets the remaining rows
// still run.
#define EXPECT_TRANSCRIPTS(rows)        \
  for (const auto& r : rows) {          \
    SCOPED_TRACE(command_line(r.args)); \
    EXPECT_EQ(run(r.args), r.want);     \
  }

// Apart from the version, these rows expect status 2, nothing on stdout and the reason on stderr.
// An option takes the next argument as its value even if that begins with a dash, so "--sheet -1"
// is reported as a bad number and not as an unknown option.
TEST_F(Cli, version_help_and_usage_errors) {
  const std::vector<Row> rows = {
      {{"--version"}, {0, LUMARO_PROJECT_VERSION "\n", ""}},
      {{}, {2, "", usage("no command given")}},
      {{"frobnicate"}, {2, "", usage("unknown command frobnicate")}},
      {{"inspect"}, {2, "", usage("inspect takes one FILE")}},
      {{"inspect", "c.csv", "l.vcf"}, {2, "", usage("inspect takes one FILE")}},
      {{"inspect", "c.csv", "--sheet", "-1"},
       {2, "", usage("--sheet takes a non-negative integer, not \"-1\"")}},
      {{"inspect", "c.csv", "--sheet=1.5"},
       {2, "", usage("--sheet takes a non-negative integer, not \"1.5\"")}},
      {{"inspect", "c.csv", "--sheet"}, {2, "", usage("--sheet needs a value")}},
      {{"inspect", "c.csv", "--header", "maybe"},
       {2, "", usage("--header takes auto, yes or no, not \"maybe\"")}},
      {{"inspect", "c.csv", "--mapping", "{}"},
       {2, "", usage("unknown option --mapping for inspect")}},
      {{"analyze", "c.csv", "--mapping", R"({"0":"Phone"})"},
       {2, "",
        usage("invalid args `--mapping` for command `analyze`: \"Phone\" is not a contact field")}},
      {{"analyze", "c.csv", "--mapping", R"({"0":"phone","0":"email"})"},
       {2, "", usage("invalid args `--mapping` for command `analyze`: a member is given twice")}},
      {{"convert", "c.csv"}, {2, "", usage("convert takes either -o OUT or --output-dir DIR")}},
      {{"convert", "c.csv", "-o", "a.vcf", "--output-dir", "d"},
       {2, "", usage("convert takes either -o OUT or --output-dir DIR")}},
      {{"convert", "c.csv", "l.vcf", "-o", "x.vcf"},
       {2, "", usage("-o takes one input; use --output-dir DIR for several")}},
      {{"convert", "c.csv", "-o", "x.vcf", "--format", "csv"},
       {2, "", usage("--format csv does not match the output x.vcf")}},
      {{"convert", "c.csv", "--output-dir", "d", "--format", "pdf"},
       {2, "", usage("--format takes vcf, xlsx or csv, not \"pdf\"")}},
      {{"convert", "c.csv", "-o", "a.vcf", "-o", "b.vcf"}, {2, "", usage("-o is given twice")}},
      {{"template", "t.xlsx", "--exclude-duplicates"},
       {2, "", usage("unknown option --exclude-duplicates for template")}},
      {{"call", "inspect_file"}, {2, "", usage("call takes COMMAND and ARGS_JSON")}},
  };
  EXPECT_TRANSCRIPTS(rows);
  // Outputs named by refused command lines must not appear: the usage check comes before writing a
  // file or creating the output directory.
  EXPECT_FALSE(fs::exists(work("x.vcf")));
  EXPECT_FALSE(fs::exists(work("d")));
}

// Asking for help wins over a missing argument: "convert --help" names no input or output and
// still succeeds, with the same list of commands.
TEST_F(Cli, help_names_every_command_and_succeeds) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"convert", "--help"}}) {
    SCOPED_TRACE(command_line(args));
    const Transcript t = run(args);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.err, "");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(t.out.rfind("lumaro-cli: contacts between spreadsheets", 0), 0u) << t.out;
    for (const char* usage_line :
         {"lumaro-cli inspect FILE", "lumaro-cli analyze FILE", "lumaro-cli convert FILE...",
          "lumaro-cli template OUT", "lumaro-cli call COMMAND ARGS_JSON"}) {
      EXPECT_NE(t.out.find(usage_line), std::string::npos) << usage_line;
    }
  }
}

// Options may stand before or after the file. A failure goes to stderr as "lumaro-cli: FILE:
// message (code)", but with --json it goes to stdout as an object and stderr stays empty. After
// "--" a name that begins with a dash is a file.
TEST_F(Cli, inspect_prints_a_summary_or_the_record) {
  // With "--header no" the first line counts as data, so 4 rows become 5, and the columns are
  // named by letter with nothing guessed from them. In the record Email is filled 3 times out of
  // 4, because Janet has none.
  const std::vector<Row> rows = {
      {{"inspect", "c.csv"},
       {0,
        "File: c.csv\n"
        "Kind: spreadsheet, converts to vCard\n"
        "Header row: from the file\n"
        "Data rows: 4\n"
        "Columns:\n"
        "  A  Name  -> full_name\n"
        "  B  Phone  -> phone\n"
        "  C  Email  -> email\n"
        "Suggested output: c.vcf\n",
        ""}},
      {{"inspect", "--header", "no", "c.csv"},
       {0,
        "File: c.csv\n"
        "Kind: spreadsheet, converts to vCard\n"
        "Header row: generated (the file has none)\n"
        "Data rows: 5\n"
        "Columns:\n"
        "  A  A  (not used)\n"
        "  B  B  (not used)\n"
        "  C  C  (not used)\n"
        "Suggested output: c.vcf\n",
        ""}},
      {{"inspect", "l.vcf"},
       {0,
        "File: l.vcf\n"
        "Kind: vCard, converts to XLSX or CSV\n"
        "Contacts: 1\n"
        "  1. Jane | +7 916 000-00-01 | j@x.org | Acme\n"
        "Suggested output: l.xlsx\n",
        ""}},
      {{"inspect", "l.vcf", "--json"},
       {0,
        R"({"file_name":"l.vcf","direction":"vcf_to_xlsx","suggested_name":"l.xlsx","size_exceeds_advisory":false,)"
        R"("encoding":"UTF-8","spreadsheet":null,"vcf":{"total":1,"preview_contacts":[{"row_number":1,"name":"Jane",)"
        R"("phone":"+7 916 000-00-01","email":"j@x.org","organization":"Acme","title":"","address":"","birthday":"","website":""}]}})"
        "\n",
        ""}},
      {{"inspect", "--json", "--sheet=2", "c.csv"},
       {0,
        R"({"file_name":"c.csv","direction":"spreadsheet_to_vcf","suggested_name":"c.vcf","size_exceeds_advisory":false,)"
        R"("encoding":"UTF-8","spreadsheet":{"has_header":true,"sheet":2,"sheets":[],"headers":["Name","Phone","Email"],"preview_rows":[)"
        R"(["Jane Doe","+7 916 123-45-67","jane@example.com"],["Bob","123","bad"],["Bob","123","bad"],)"
        R"(["Janet","8 (916) 123-45-67",""]],"total_rows":4,"guessed_mapping":{"0":"full_name","1":"phone","2":"email"},)"
        R"("columns":[{"filled":4,"sample":"Jane Doe"},{"filled":4,"sample":"+7 916 123-45-67"},)"
        R"({"filled":3,"sample":"jane@example.com"}]},"vcf":null})"
        "\n",
        ""}},
      {{"inspect", "missing.csv"},
       {1, "", "lumaro-cli: missing.csv: No such file or directory (io)\n"}},
      {{"inspect", "missing.csv", "--json"},
       {1, "{\"code\":\"io\",\"message\":\"No such file or directory\"}\n", ""}},
      {{"inspect", "--", "-x.csv"},
       {1, "", "lumaro-cli: -x.csv: No such file or directory (io)\n"}},
  };
  EXPECT_TRANSCRIPTS(rows);
}

// Rows are numbered with the header as row 1, so the two bad rows are 3 and 4. They count as one
// exact repeat and not as a group, while rows 2 and 5 form a group by their phone number.
TEST_F(Cli, analyze_uses_the_guessed_mapping_unless_given_one) {
  // The mapping {"3":"note"} points past the last column, which has index 2. All 4 rows are
  // therefore empty after mapping and no contacts are found, yet the command succeeds with status
  // 0.
  const std::vector<Row> rows = {
      {{"analyze", "c.csv"},
       {0,
        "File: c.csv\n"
        "Data rows: 4, contacts found: 4\n"
        "Warnings:\n"
        "  [warning] missing_channel: 2 rows (rows 3, 4)\n"
        "  [warning] invalid_email: 2 rows (rows 3, 4)\n"
        "  [warning] suspicious_phone: 2 rows (rows 3, 4)\n"
        "Duplicate groups: 1, rows in them: 2, exact repeats: 1\n"
        "  phone \"+7 916 123-45-67\": rows 2, 5\n",
        ""}},
      // Without a header row the file's first line is row 1.
      {{"analyze", "c.csv", "--header", "no", "--mapping", R"({"0":"full_name"})"},
       {0,
        "File: c.csv\n"
        "Data rows: 5, contacts found: 5\n"
        "Warnings:\n"
        "  [danger] no_channel_mapping\n"
        "  [warning] missing_channel: 5 rows (rows 1, 2, 3, 4, 5)\n"
        "Duplicate groups: 0, rows in them: 0, exact repeats: 1\n",
        ""}},
      {{"analyze", "c.csv", "--mapping", R"({"3":"note"})", "--json"},
       {0,
        R"({"analysis":{"total_data_rows":4,"contacts_found":0,"preview":[],"warnings":[)"
        R"({"kind":"no_channel_mapping","severity":"danger","count":0,"example_rows":[],"example_values":[]},)"
        R"({"kind":"no_name_mapping","severity":"warning","count":0,"example_rows":[],"example_values":[]},)"
        R"({"kind":"empty_after_mapping","severity":"info","count":4,"example_rows":[],"example_values":[]}]},)"
        R"("duplicates":{"groups":[],"limited":false,"total_groups":0,"total_duplicate_rows":0,"exact_repeats":0}})"
        "\n",
        ""}},
      {{"analyze", "l.vcf", "--json"},
       {1,
        R"({"code":"invalid_input","message":"analysis applies to spreadsheet inputs only"})"
        "\n",
        ""}},
      {{"analyze", "l.vcf"},
       {1, "", "lumaro-cli: l.vcf: analysis applies to spreadsheet inputs only (invalid_input)\n"}},
  };
  EXPECT_TRANSCRIPTS(rows);
}

// The extension is matched without regard to case, so out.VCF is accepted. With
// --exclude-duplicates 4 contacts become 3, one fewer, as the analysis counts one exact repeat. A
// missing output directory is created, nested ones included; if its name belongs to a file, the
// error names that path and not the input.
TEST_F(Cli, convert_writes_each_input_where_asked) {
  const std::vector<Row> rows = {
      {{"convert", "c.csv", "-o", "out.VCF"}, {0, "c.csv -> out.VCF: 4 contacts written\n", ""}},
      {{"convert", "c.csv", "-o", "dedup.vcf", "--exclude-duplicates", "--json"},
       {0,
        R"({"saved_path":"dedup.vcf","contact_count":3})"
        "\n",
        ""}},
      {{"convert", "c.csv", "l.vcf", "--output-dir", "made/here"},
       {0,
        "c.csv -> made/here/c.vcf: 4 contacts written\nl.vcf -> made/here/l.xlsx: 1 contact "
        "written\n",
        ""}},
      {{"convert", "l.vcf", "--output-dir", "csv", "--format", "csv"},
       {0, "l.vcf -> csv/l.csv: 1 contact written\n", ""}},
      // One failure does not stop the other inputs, and the status says something failed.
      {{"convert", "missing.csv", "l.vcf", "--output-dir", "mixed", "--json"},
       {1,
        R"({"code":"io","message":"No such file or directory"})"
        "\n"
        R"({"saved_path":"mixed/l.xlsx","contact_count":1})"
        "\n",
        ""}},
      {{"convert", "c.csv", "-o", "out.xlsx"},
       {1, "", "lumaro-cli: c.csv: save path must end with .vcf (invalid_input)\n"}},
      {{"convert", "l.vcf", "--output-dir", "c.csv"},
       {1, "", "lumaro-cli: c.csv: cannot create directory c.csv: Not a directory (io)\n"}},
      {{"convert", "l.vcf", "--output-dir", "vcf", "--format", "vcf"},
       {1, "", "lumaro-cli: l.vcf: save path must end with .xlsx (invalid_input)\n"}},
  };
  EXPECT_TRANSCRIPTS(rows);
  EXPECT_EQ(slurp(work("out.VCF")).rfind("BEGIN:VCARD\r\nVERSION:3.0\r\n", 0), 0u);
  // An XLSX workbook is a ZIP package, and those begin with the letters PK.
  EXPECT_EQ(slurp(work("made/here/l.xlsx")).substr(0, 2), "PK");
  // The CSV output starts with the UTF-8 byte order mark.
  EXPECT_EQ(slurp(work("csv/l.csv")).substr(0, 3), "\xEF\xBB\xBF");
  // A save path refused for its extension must leave no file behind.
  EXPECT_FALSE(fs::exists(work("out.xlsx")));
  EXPECT_FALSE(fs::exists(work("vcf/l.vcf")));
}

// Both inputs would be saved as c.vcf in the one output directory. This counts as a wrong command
// line, status 2, and the directory must not exist afterwards, so the clash has to be found before
// it is created.
TEST_F(Cli, two_inputs_with_one_output_name_are_refused_before_anything_is_written) {
  fs::create_directory(work("other"));
  std::ofstream(work("other/c.csv"), std::ios::binary) << CSV;
  // The parentheses around the Transcript keep the commas inside its braces from splitting the
  // macro's arguments.
  EXPECT_EQ(run({"convert", "c.csv", "other/c.csv", "--output-dir", "out"}),
            (Transcript{2, "", usage("other/c.csv and c.csv would both be written to out/c.vcf")}));
  EXPECT_FALSE(fs::exists(work("out")));
}

// A template holds no contacts, hence the count 0 in its record. The extension check ignores case
// but does not take .xls for .xlsx.
TEST_F(Cli, template_writes_the_workbook) {
  const std::vector<Row> rows = {
      {{"template", "t.XLSX"}, {0, "Template written to t.XLSX\n", ""}},
      {{"template", "u.xlsx", "--json"},
       {0,
        R"({"saved_path":"u.xlsx","contact_count":0})"
        "\n",
        ""}},
      {{"template", "t.xls"},
       {1, "", "lumaro-cli: t.xls: template path must end with .xlsx (invalid_input)\n"}},
  };
  EXPECT_TRANSCRIPTS(rows);
  EXPECT_EQ(slurp(work("t.XLSX")).substr(0, 2), "PK");
  EXPECT_FALSE(fs::exists(work("t.xls")));
}

// libzip is loaded only for a ZIP package our own directory reader leaves to it: where it
// cannot be, a CSV and a plain workbook still convert, and a package that needs it is refused
// with the reason, not taken for a file of unknown format.
TEST_F(Cli, without_libzip_only_packages_that_need_it_fail_and_say_why) {
  // An assertion, since the rest of the test reads this workbook. It is made with the normal
  // library path.
  ASSERT_EQ(run({"template", "t.xlsx"}).status, 0);
  // A byte after the end record, which libzip tolerates and our own reader leaves to it.
  std::ofstream(work("odd.xlsx"), std::ios::binary) << slurp(work("t.xlsx")) << "x";
  const fs::path lib = dir_ / "lib";
  fs::create_directory(lib);
  // The loader searches LD_LIBRARY_PATH before the system directories, so it meets this text file
  // under the library's name and the load fails even on a machine where the real libzip is
  // installed.
  std::ofstream(lib / LUMARO_LIBZIP_SONAME, std::ios::binary) << "not a library";
  // Both inputs are saved to the same c.vcf, so the second pass also saves over an existing file.
  for (const char* input : {"c.csv", "t.xlsx"}) {
    SCOPED_TRACE(input);
    const Transcript plain = run({"convert", input, "-o", "c.vcf"}, nullptr, lib.c_str());
    EXPECT_EQ(plain.status, 0) << plain;
  }
  const Transcript odd = run({"convert", "odd.xlsx", "-o", "t.vcf"}, nullptr, lib.c_str());
  EXPECT_EQ(odd.status, 1);
  // The loader's own explanation after the colon differs between systems, so only the text before
  // it and the ending after it are compared.
  const std::string want =
      "lumaro-cli: odd.xlsx: Excel read error: the ZIP library " LUMARO_LIBZIP_SONAME
      " cannot be loaded (" +
      (lib / LUMARO_LIBZIP_SONAME).string() + ": ";
  EXPECT_EQ(odd.err.substr(0, want.size()), want) << odd;
  EXPECT_TRUE(odd.err.ends_with(") (excel_read)\n")) << odd;
  EXPECT_FALSE(fs::exists(work("t.vcf")));
}

// Cell texts, file names and arguments reach the terminal with their control characters
// (C0, DEL, C1) escaped, so a file cannot drive it: tab, line feed and carriage return as \t,
// \n and \r, the others as \u{XX}, a stray byte 0x80 to 0x9F as \x{XX}; backslashes stay.
TEST_F(Cli, summaries_show_control_characters_of_texts_escaped) {
  // The second header holds a line feed inside quotes, so it covers two lines of the file. The
  // data rows are still reported as 2 and 3: records are counted, not lines.
  std::ofstream(work("h.csv"), std::ios::binary)
      << "\"Na\x1b]0;owned\x07me\";\"E\tmail\nbox\";Ph\x7fone\n"
         "A;\"j\x1b[8m@x.org\";1\n"
         "B;\"j\x1b[8m@x.org\";2\n";
  // The literal is split before "6n" because a hex escape takes in all hex digits that follow, and
  // the 6 would become part of it. The bytes C2 9B and C2 85 are the UTF-8 forms of U+009B and
  // U+0085. The doubled backslash in ORG is vCard escaping for one.
  std::ofstream(work("h.vcf"), std::ios::binary) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Evil\xc2\x9b"
                                                    "6n\xc2\x85!\r\nORG:A\\\\B\r\nEND:VCARD\r\n";
  std::ofstream(work("a\x9b\x1b.csv"), std::ios::binary) << CSV;
  const std::vector<Row> rows = {
      {{"inspect", "h.csv"},
       {0,
        "File: h.csv\n"
        "Kind: spreadsheet, converts to vCard\n"
        "Header row: from the file\n"
        "Data rows: 2\n"
        "Columns:\n"
        "  A  Na\\u{1b}]0;owned\\u{07}me  (not used)\n"
        "  B  E\\tmail\\nbox  -> email\n"
        "  C  Ph\\u{7f}one  (not used)\n"
        "Suggested output: h.vcf\n",
        ""}},
      {{"analyze", "h.csv", "--mapping", R"({"1":"email"})"},
       {0,
        "File: h.csv\n"
        "Data rows: 2, contacts found: 2\n"
        "Warnings:\n"
        "  [warning] no_name_mapping\n"
        "  [info] missing_name: 2 rows (rows 2, 3)\n"
        "Duplicate groups: 1, rows in them: 2, exact repeats: 0\n"
        "  email \"j\\u{1b}[8m@x.org\": rows 2, 3\n",
        ""}},
      {{"inspect", "h.vcf"},
       {0,
        "File: h.vcf\n"
        "Kind: vCard, converts to XLSX or CSV\n"
        "Contacts: 1\n"
        "  1. Evil\\u{9b}6n\\u{85}! | A\\B\n"
        "Suggested output: h.xlsx\n",
        ""}},
      {{"convert", "a\x9b\x1b.csv", "-o", "o\r.vcf"},
       {0, "a\\x{9b}\\u{1b}.csv -> o\\r.vcf: 4 contacts written\n", ""}},
      {{"inspect", "\x1b[2Jx.csv"},
       {1, "", "lumaro-cli: \\u{1b}[2Jx.csv: No such file or directory (io)\n"}},
      {{"\x1b[2J"}, {2, "", usage("unknown command \\u{1b}[2J")}},
  };
  EXPECT_TRANSCRIPTS(rows);
  // The record for programs is JSON, whose own escapes carry the text whole.
  const Transcript json = run({"inspect", "h.csv", "--json"});
  // In the raw string these are the six characters of a JSON escape, not the control character
  // itself.
  EXPECT_NE(json.out.find(R"("Na\u001b]0;owned\u0007me")"), std::string::npos) << json.out;
}

TEST_F(Cli, the_text_encoding_is_named_when_not_utf8_and_can_be_chosen) {
  // The byte FC followed by a letter is not valid UTF-8. It reads as ü in windows-1252 and as Э in
  // KOI8-R, so the converted names show which encoding was really used.
  std::ofstream(work("w.csv"), std::ios::binary)
      << "Name;Telefon\nJ\xFCrgen M\xFCller;+49 30 1234567\n";
  // The "Text encoding" line is what sets this summary apart from that of a UTF-8 file, which has
  // none. Labels are accepted in lower case and printed by their standard name: koi8-r as KOI8-R.
  auto summary = [](const char* encoding) {
    return std::string("File: w.csv\nKind: spreadsheet, converts to vCard\nText encoding: ") +
           encoding +
           "\nHeader row: from the file\nData rows: 1\nColumns:\n  A  Name  -> full_name\n"
           "  B  Telefon  -> phone\nSuggested output: w.vcf\n";
  };
  // An unknown label is a failure of the command on that input, status 1, while a repeated or
  // missing value is a wrong command line, status 2.
  const std::vector<Row> rows = {
      {{"inspect", "w.csv"}, {0, summary("windows-1252"), ""}},
      {{"inspect", "w.csv", "--encoding", "koi8-r"}, {0, summary("KOI8-R"), ""}},
      {{"inspect", "--encoding=nope", "w.csv"},
       {1, "", "lumaro-cli: w.csv: unknown encoding label \"nope\" (invalid_input)\n"}},
      {{"analyze", "w.csv", "--encoding", "nope", "--json"},
       {1, "{\"code\":\"invalid_input\",\"message\":\"unknown encoding label \\\"nope\\\"\"}\n",
        ""}},
      {{"inspect", "w.csv", "--encoding", "a", "--encoding", "b"},
       {2, "", usage("--encoding is given twice")}},
      {{"inspect", "w.csv", "--encoding"}, {2, "", usage("--encoding needs a value")}},
      {{"template", "t.xlsx", "--encoding", "utf-8"},
       {2, "", usage("unknown option --encoding for template")}},
      {{"convert", "w.csv", "-o", "latin1.vcf", "--encoding", "latin1"},
       {0, "w.csv -> latin1.vcf: 1 contact written\n", ""}},
      {{"convert", "w.csv", "-o", "koi8.vcf", "--encoding", "koi8-r"},
       {0, "w.csv -> koi8.vcf: 1 contact written\n", ""}},
  };
  EXPECT_TRANSCRIPTS(rows);
  // The expected names are UTF-8 text, so these lines also check that the vCard is written in
  // UTF-8 whatever the input's encoding was.
  EXPECT_NE(slurp(work("latin1.vcf")).find("FN:Jürgen Müller\r\n"), std::string::npos);
  EXPECT_NE(slurp(work("koi8.vcf")).find("FN:JЭrgen MЭller\r\n"), std::string::npos);
}

// call prints JSON on stdout without --json, for failures of the command too, with status 1.
// Arguments that do not fit the command, or a command name in the wrong case, give plain text on
// stderr and status 2.
TEST_F(Cli, call_answers_as_the_window_s_bridge_does) {
  // With only the name mapped, the four rows give Jane Doe, Bob, Bob and Janet; dropping the
  // repeated Bob leaves the 3 contacts expected. The wording of the parse error comes from the
  // JSON library, so a different release of it may need a new text here.
  const std::vector<Row> rows = {
      {{"call", "save_template", R"({"save_path":"t.xlsx"})"},
       {0,
        R"({"saved_path":"t.xlsx","contact_count":0})"
        "\n",
        ""}},
      {{"call", "convert_and_save",
        R"({"path":"c.csv","save_path":"o.vcf","mapping":{"0":"full_name"},"exclude_duplicates":true,"options":null})"},
       {0,
        R"({"saved_path":"o.vcf","contact_count":3})"
        "\n",
        ""}},
      {{"call", "inspect_file", R"({"path":"missing.csv"})"},
       {1,
        R"({"code":"io","message":"No such file or directory"})"
        "\n",
        ""}},
      {{"call", "inspect_file", R"({"path":"c.csv","options":{"sheet":-1}})"},
       {2, "",
        "invalid args `options` for command `inspect_file`: `sheet` must be a non-negative "
        "integer\n"}},
      {{"call", "inspect_file", "not json"},
       {2, "",
        "invalid args for command `inspect_file`: not valid JSON ([json.exception.parse_error.101] "
        "parse error at "
        "line 1, column 2: syntax error while parsing value - invalid literal; last read: "
        "'no')\n"}},
      {{"call", "Inspect_file", "{}"}, {2, "", "lumaro-cli: unknown command Inspect_file\n"}},
  };
  EXPECT_TRANSCRIPTS(rows);
  EXPECT_EQ(slurp(work("t.xlsx")).substr(0, 2), "PK");
}

// PATH points to an empty directory, so no opener can be found by name. The failure carries no
// error object: stdout is just null, with status 1.
TEST_F(Cli, call_open_project_site_rejects_with_null_when_no_opener_starts) {
  const fs::path empty = dir_ / "no-programs";
  fs::create_directory(empty);
  EXPECT_EQ(run({"call", "open_project_site", "{}"}, empty.c_str()), (Transcript{1, "null\n", ""}));
}

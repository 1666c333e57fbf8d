/*
 * Checks how argument text is decoded for the commands and for a mapping given alone. Most tests
 * walk a table of inputs: accepted ones are compared member by member, refused ones by the
 * complete rejection text, so the wording, the argument named and the command named are all fixed
 * here. Inputs with two faults pin the order in which arguments are checked. The decoders are
 * called directly; no command runs and no file is opened, so the paths are mere text.
 */
#include "commands/args.hpp"

#include <gtest/gtest.h>

#include <string>

using lumaro::ColumnMapping;
using lumaro::ContactField;
using namespace lumaro::commands;

namespace {

// Reduces a decode to text that can be compared. An input accepted by mistake yields "(decoded)",
// which differs from the expected rejections, so the comparison fails with a readable message
// instead of reading an error that is not there. It also serves as the failure message where
// decoding should have worked.
template <class T>
std::string rejection_of(const lumaro::Result<T, Rejection>& decoded) {
  if (!decoded) return decoded.error().text;
  return "(decoded)";
}

// One refused input and the whole text it must give, not just a part of it.
struct BadRow {
  const char* args;
  const char* rejection;
};

}  // namespace

// Three spellings of "no options" must give the same result: member absent, null, and an empty
// object. Within the options, null for `has_header` or `encoding` also means not given. Unknown
// members are skipped at both levels, as `colour` and `extra` show, so a caller that sends more
// than is read is still accepted.
TEST(inspect_args, absent_null_and_empty_options_all_mean_the_defaults) {
  const struct {
    const char* args;
    std::size_t sheet;
    std::optional<bool> has_header;
    std::optional<std::string> encoding;
  } rows[] = {
      {R"({"path":"a.csv"})", 0, std::nullopt, std::nullopt},
      {R"({"path":"a.csv","options":null})", 0, std::nullopt, std::nullopt},
      {R"({"path":"a.csv","options":{}})", 0, std::nullopt, std::nullopt},
      {R"({"path":"a.csv","options":{"has_header":null,"sheet":2}})", 2, std::nullopt,
       std::nullopt},
      {R"({"path":"a.csv","options":{"has_header":false,"colour":"red"}})", 0, false, std::nullopt},
      {R"({"path":"a.csv","options":{"has_header":true,"sheet":0},"extra":[1]})", 0, true,
       std::nullopt},
      // The label is kept as given: whether it names an encoding is the command's check.
      {R"({"path":"a.csv","options":{"encoding":" Latin1 "}})", 0, std::nullopt, " Latin1 "},
      {R"({"path":"a.csv","options":{"encoding":"no such"}})", 0, std::nullopt, "no such"},
      {R"({"path":"a.csv","options":{"encoding":null}})", 0, std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args);
    auto decoded = decode_inspect_args(r.args);
    // ASSERT rather than EXPECT: after a failed decode there is no value to dereference below. It
    // leaves the whole test, so later rows are not tried, while a failed EXPECT lets them run.
    ASSERT_TRUE(decoded.has_value()) << rejection_of(decoded);
    const auto& args = *decoded;
    EXPECT_EQ(args.path, "a.csv");
    EXPECT_EQ(args.options.sheet, r.sheet);
    // Compared as optionals, so an explicit false is told apart from no value: the row with
    // `has_header` false would fail if the decoder treated it as absent.
    EXPECT_EQ(args.options.has_header, r.has_header);
    EXPECT_EQ(args.options.encoding, r.encoding);
  }
}

// The rows go from the outside in: the text as a whole, then `path`, then the members of
// `options`. A fault of the whole text names no argument. `sheet` takes only integers written as
// such, so 2.0 is refused although its value is whole, and null is refused too, unlike for
// `has_header` and `encoding`. The row with a bad `sheet` and no `path` must name `path`. A
// repeated member is refused at either level, even when another member stands between the two.
TEST(inspect_args, bad_members_are_rejected_naming_the_argument_and_the_command) {
  const BadRow rows[] = {
      {"[]", "invalid args for command `inspect_file`: expected a JSON object, found array"},
      {"null", "invalid args for command `inspect_file`: expected a JSON object, found null"},
      {"{}", "invalid args `path` for command `inspect_file`: missing required key"},
      {R"({"path":7})",
       "invalid args `path` for command `inspect_file`: expected a string, found number"},
      {R"({"path":null})",
       "invalid args `path` for command `inspect_file`: expected a string, found null"},
      {R"({"path":"a","path":"b"})",
       "invalid args `path` for command `inspect_file`: a member is given twice"},
      // Decoding stops at the first bad argument, in the command's order.
      {R"({"options":{"sheet":-1}})",
       "invalid args `path` for command `inspect_file`: missing required key"},
      {R"({"path":"a","options":[]})",
       "invalid args `options` for command `inspect_file`: expected an object or null, found "
       "array"},
      {R"({"path":"a","options":"{}"})",
       "invalid args `options` for command `inspect_file`: expected an object or null, found "
       "string"},
      {R"({"path":"a","options":{"sheet":-1}})",
       "invalid args `options` for command `inspect_file`: `sheet` must be a non-negative integer"},
      {R"({"path":"a","options":{"sheet":1.5}})",
       "invalid args `options` for command `inspect_file`: `sheet` must be a non-negative integer"},
      {R"({"path":"a","options":{"sheet":2.0}})",
       "invalid args `options` for command `inspect_file`: `sheet` must be a non-negative integer"},
      {R"({"path":"a","options":{"sheet":"2"}})",
       "invalid args `options` for command `inspect_file`: `sheet` must be a non-negative integer"},
      {R"({"path":"a","options":{"sheet":null}})",
       "invalid args `options` for command `inspect_file`: `sheet` must be a non-negative integer"},
      {R"({"path":"a","options":{"has_header":"yes"}})",
       "invalid args `options` for command `inspect_file`: `has_header` must be true, false or "
       "null"},
      {R"({"path":"a","options":{"has_header":1}})",
       "invalid args `options` for command `inspect_file`: `has_header` must be true, false or "
       "null"},
      {R"({"path":"a","options":{"encoding":1252}})",
       "invalid args `options` for command `inspect_file`: `encoding` must be a string or null"},
      {R"({"path":"a","options":{"encoding":["utf-8"]}})",
       "invalid args `options` for command `inspect_file`: `encoding` must be a string or null"},
      {R"({"path":"a","options":{"sheet":1,"sheet":2}})",
       "invalid args `options` for command `inspect_file`: a member is given twice"},
      {R"({"path":"a","options":{"has_header":true,"sheet":0,"has_header":false}})",
       "invalid args `options` for command `inspect_file`: a member is given twice"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(rejection_of(decode_inspect_args(r.args)), r.rejection);
  }
}

// Covers the ways the text can fail to parse: empty, cut short, followed by more text, quoted with
// single quotes, and a string holding a byte that is not valid UTF-8.
TEST(inspect_args, text_that_is_not_json_is_rejected_with_the_parser_s_reason) {
  const char* rows[] = {"", "{", "{\"path\":\"a\"} trailing", "{'path':'a'}",
                        "{\"path\":\"\xff\"}"};
  // Only the start is fixed, up to the family of the library's exception; what follows is the
  // parser's own wording, which differs from row to row.
  const std::string start =
      "invalid args for command `inspect_file`: not valid JSON ([json.exception.parse_error.";
  for (const char* args : rows) {
    SCOPED_TRACE(args);
    const std::string text = rejection_of(decode_inspect_args(args));
    // substr from 0 accepts a text shorter than `start`, so a wrong short answer fails here and
    // does not throw.
    EXPECT_EQ(text.substr(0, start.size()), start);
    // The bracket opened before the parser's reason must be closed. This alone would not catch an
    // accepted input, since "(decoded)" ends the same way; the check of the start does.
    EXPECT_EQ(text.back(), ')');
  }
}

// Keys are read as numbers, not compared as text: "007" is column 7, and "10" comes after "6" in
// the map although it is sent first. The nine columns cover the eight field names, with `phone`
// used for both 2 and 7, so several columns may feed one field.
TEST(analyze_args, mapping_keys_are_decimal_columns_and_values_the_eight_fields_exactly) {
  auto decoded = decode_analyze_args(
      R"({"path":"p.xlsx","mapping":{"10":"note","2":"phone","0":"first_name","1":"last_name",)"
      R"("3":"full_name","4":"extension","5":"email","6":"organization","007":"phone"},"options":{"sheet":1}})");
  ASSERT_TRUE(decoded.has_value()) << rejection_of(decoded);
  const auto& args = *decoded;
  // Listed in column order for reading; the order in which the JSON gave the members has no effect
  // on the comparison.
  const ColumnMapping want = {
      {0, ContactField::FirstName},    {1, ContactField::LastName},  {2, ContactField::Phone},
      {3, ContactField::FullName},     {4, ContactField::Extension}, {5, ContactField::Email},
      {6, ContactField::Organization}, {7, ContactField::Phone},     {10, ContactField::Note}};
  EXPECT_EQ(args.path, "p.xlsx");
  EXPECT_EQ(args.mapping, want);
  EXPECT_EQ(args.options.sheet, 1u);

  // An empty object is a valid mapping with no columns, whereas a missing or null one is refused
  // for this command.
  auto empty = decode_analyze_args(R"({"path":"p.csv","mapping":{}})");
  ASSERT_TRUE(empty.has_value()) << rejection_of(empty);
  EXPECT_TRUE(empty->mapping.empty());
}

// A key must consist of decimal digits and fit the index type, so a sign, a space, a point, an
// empty key and a 23-digit number are all refused. Field names match exactly, including case and
// spaces. Two checks find repeats: "0" with "0" is the same member twice, while "0" with "00" are
// different members that both mean column 0. The last two rows fix the order: a missing `path` is
// reported before a bad key, and a good mapping lets decoding go on to `options`.
TEST(analyze_args, bad_mappings_are_rejected_before_the_options) {
  const BadRow rows[] = {
      {R"({"path":"a"})",
       "invalid args `mapping` for command `analyze_file`: missing required key"},
      {R"({"path":"a","mapping":null})",
       "invalid args `mapping` for command `analyze_file`: expected an object, found null"},
      {R"({"path":"a","mapping":[["0","phone"]]})",
       "invalid args `mapping` for command `analyze_file`: expected an object, found array"},
      {R"({"path":"a","mapping":{"x":"phone"}})",
       "invalid args `mapping` for command `analyze_file`: column key \"x\" is not a decimal "
       "column index"},
      {R"({"path":"a","mapping":{"-1":"phone"}})",
       "invalid args `mapping` for command `analyze_file`: column key \"-1\" is not a decimal "
       "column index"},
      {R"({"path":"a","mapping":{"+1":"phone"}})",
       "invalid args `mapping` for command `analyze_file`: column key \"+1\" is not a decimal "
       "column index"},
      {R"({"path":"a","mapping":{"1.0":"phone"}})",
       "invalid args `mapping` for command `analyze_file`: column key \"1.0\" is not a decimal "
       "column index"},
      {R"({"path":"a","mapping":{" 1":"phone"}})",
       "invalid args `mapping` for command `analyze_file`: column key \" 1\" is not a decimal "
       "column index"},
      {R"({"path":"a","mapping":{"":"phone"}})",
       "invalid args `mapping` for command `analyze_file`: column key \"\" is not a decimal column "
       "index"},
      {R"({"path":"a","mapping":{"99999999999999999999999":"phone"}})",
       "invalid args `mapping` for command `analyze_file`: column key \"99999999999999999999999\" "
       "is not a "
       "decimal column index"},
      {R"({"path":"a","mapping":{"0":"Phone"}})",
       "invalid args `mapping` for command `analyze_file`: \"Phone\" is not a contact field"},
      {R"({"path":"a","mapping":{"0":"phones"}})",
       "invalid args `mapping` for command `analyze_file`: \"phones\" is not a contact field"},
      {R"({"path":"a","mapping":{"0":" phone"}})",
       "invalid args `mapping` for command `analyze_file`: \" phone\" is not a contact field"},
      {R"({"path":"a","mapping":{"0":""}})",
       "invalid args `mapping` for command `analyze_file`: \"\" is not a contact field"},
      {R"({"path":"a","mapping":{"0":3}})",
       "invalid args `mapping` for command `analyze_file`: the field of column 0 must be a string, "
       "found number"},
      {R"({"path":"a","mapping":{"0":null}})",
       "invalid args `mapping` for command `analyze_file`: the field of column 0 must be a string, "
       "found null"},
      {R"({"path":"a","mapping":{"0":"phone","0":"email"}})",
       "invalid args `mapping` for command `analyze_file`: a member is given twice"},
      {R"({"path":"a","mapping":{"0":"phone","00":"email"}})",
       "invalid args `mapping` for command `analyze_file`: column 0 is given twice"},
      {R"({"mapping":{"x":"phone"}})",
       "invalid args `path` for command `analyze_file`: missing required key"},
      {R"({"path":"a","mapping":{},"options":{"sheet":-2}})",
       "invalid args `options` for command `analyze_file`: `sheet` must be a non-negative integer"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(rejection_of(decode_analyze_args(r.args)), r.rejection);
  }
}

// Null and absent both give no mapping, but {} gives a mapping that is present and empty. The
// optional in the table keeps the two apart, and a decoder that merged them would fail on the
// third row. `exclude_duplicates` has no default, so each row gives it.
TEST(convert_args, mapping_may_be_null_or_absent_and_every_member_is_read) {
  const struct {
    const char* args;
    std::optional<ColumnMapping> mapping;
    bool exclude;
  } rows[] = {
      {R"({"path":"in.vcf","save_path":"out.csv","mapping":null,"exclude_duplicates":false,"options":null})",
       std::nullopt, false},
      {R"({"path":"in.vcf","save_path":"out.csv","exclude_duplicates":true})", std::nullopt, true},
      {R"({"path":"in.vcf","save_path":"out.csv","mapping":{},"exclude_duplicates":true})",
       ColumnMapping{}, true},
      {R"({"path":"in.vcf","save_path":"out.csv","mapping":{"3":"email"},"exclude_duplicates":false,)"
       R"("options":{"sheet":4,"has_header":true}})",
       ColumnMapping{{3, ContactField::Email}}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args);
    auto decoded = decode_convert_args(r.args);
    ASSERT_TRUE(decoded.has_value()) << rejection_of(decoded);
    const auto& args = *decoded;
    EXPECT_EQ(args.path, "in.vcf");
    EXPECT_EQ(args.save_path, "out.csv");
    // Equal only if both sides hold a mapping or neither does, and then by content.
    EXPECT_EQ(args.mapping, r.mapping);
    EXPECT_EQ(args.exclude_duplicates, r.exclude);
  }
  // The table has no column for the options, so they are checked here on an input of their own.
  auto with_options = decode_convert_args(
      R"({"path":"a","save_path":"b","exclude_duplicates":false,"options":{"sheet":4,"has_header":true}})");
  ASSERT_TRUE(with_options.has_value());
  EXPECT_EQ(with_options->options.sheet, 4u);
  EXPECT_EQ(with_options->options.has_header, std::optional<bool>(true));
}

// The order is `path`, `save_path`, `mapping`, `exclude_duplicates`, `options`. The row with the
// field "fax" also lacks `exclude_duplicates`, and the mapping must be the one reported. Booleans
// are not converted from other types: "true" as a string and 0 are both refused. As null is
// allowed for the mapping here, the text says "an object or null", where analyze_file says "an
// object".
TEST(convert_args, bad_members_are_rejected_in_argument_order) {
  const BadRow rows[] = {
      {R"({"save_path":"b","exclude_duplicates":false})",
       "invalid args `path` for command `convert_and_save`: missing required key"},
      {R"({"path":"a","exclude_duplicates":false})",
       "invalid args `save_path` for command `convert_and_save`: missing required key"},
      {R"({"path":"a","save_path":["b"],"exclude_duplicates":false})",
       "invalid args `save_path` for command `convert_and_save`: expected a string, found array"},
      {R"({"path":"a","save_path":"b","mapping":"guess","exclude_duplicates":false})",
       "invalid args `mapping` for command `convert_and_save`: expected an object or null, found "
       "string"},
      {R"({"path":"a","save_path":"b","mapping":{"0":"fax"}})",
       "invalid args `mapping` for command `convert_and_save`: \"fax\" is not a contact field"},
      {R"({"path":"a","save_path":"b","mapping":null})",
       "invalid args `exclude_duplicates` for command `convert_and_save`: missing required key"},
      {R"({"path":"a","save_path":"b","exclude_duplicates":"true"})",
       "invalid args `exclude_duplicates` for command `convert_and_save`: expected a boolean, "
       "found string"},
      {R"({"path":"a","save_path":"b","exclude_duplicates":0})",
       "invalid args `exclude_duplicates` for command `convert_and_save`: expected a boolean, "
       "found number"},
      {R"({"path":"a","save_path":"b","exclude_duplicates":true,"options":{"sheet":0.5}})",
       "invalid args `options` for command `convert_and_save`: `sheet` must be a non-negative "
       "integer"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(rejection_of(decode_convert_args(r.args)), r.rejection);
  }
}

// Members that a command does not use are not checked at all: save_template accepts a `path` of 5,
// which inspect_file would refuse because it needs a string there.
TEST(template_and_site_args, take_only_what_they_need) {
  auto good = decode_template_args(R"({"save_path":"t.xlsx","path":5})");
  ASSERT_TRUE(good.has_value()) << rejection_of(good);
  EXPECT_EQ(good->save_path, "t.xlsx");

  const BadRow rows[] = {
      {"{}", "invalid args `save_path` for command `save_template`: missing required key"},
      {R"({"save_path":true})",
       "invalid args `save_path` for command `save_template`: expected a string, found boolean"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(rejection_of(decode_template_args(r.args)), r.rejection);
  }

  // For a command without arguments the members do not matter, but the text must still be a JSON
  // object, so an empty array is refused.
  EXPECT_TRUE(check_no_args("{}"));
  EXPECT_TRUE(check_no_args(R"({"anything":1})"));
  EXPECT_EQ(rejection_of(check_no_args("[]")),
            "invalid args for command `open_project_site`: expected a JSON object, found array");
}

// The argument and command names are passed in by the caller and appear unchanged in the
// rejection, so the same decoder can speak of a command-line option instead of a JSON member.
TEST(mapping_text, decodes_a_mapping_alone_with_the_same_rules) {
  auto good = decode_mapping_text(R"({"2":"phone","0":"full_name"})", "--mapping", "lumaro-cli");
  ASSERT_TRUE(good.has_value()) << rejection_of(good);
  // The parentheses keep the macro from taking the commas between the braces as separators of its
  // own arguments.
  EXPECT_EQ(*good, (ColumnMapping{{0, ContactField::FullName}, {2, ContactField::Phone}}));

  // The second row repeats a member inside a value that is itself of the wrong type. The repeat is
  // what gets reported, so repeats are looked for at any depth here before a field is checked to
  // be a string.
  const BadRow rows[] = {
      {R"({"0":"phone","0":"email"})",
       "invalid args `--mapping` for command `lumaro-cli`: a member is given twice"},
      {R"({"0":{"1":"x","1":"y"}})",
       "invalid args `--mapping` for command `lumaro-cli`: a member is given twice"},
      {"null", "invalid args `--mapping` for command `lumaro-cli`: expected an object, found null"},
      {R"({"a":"phone"})",
       "invalid args `--mapping` for command `lumaro-cli`: column key \"a\" is not a decimal "
       "column index"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(rejection_of(decode_mapping_text(r.args, "--mapping", "lumaro-cli")), r.rejection);
  }
  // A complete object followed by more text is not valid JSON, even though its first part alone
  // would be a good mapping. Unlike the whole-text failures of inspect_file, this message names an
  // argument, since the text is the value of one.
  const std::string garbage =
      rejection_of(decode_mapping_text(R"({"0":"phone"}, "x": 1)", "--mapping", "lumaro-cli"));
  // rfind from position 0 can match only at the very start, which makes it a test of the prefix;
  // the parser's reason after it is left open.
  EXPECT_EQ(garbage.rfind("invalid args `--mapping` for command `lumaro-cli`: not valid JSON (", 0),
            0u)
      << garbage;
}

/*
 * Checks that open_xlsx turns the XML form of a workbook into the right cells, sheet names, date
 * system and error messages. The builders write the XML parts as plain strings, package() and
 * relocated() arrange them as a workbook, fixture::make_zip packs them, and read_first() opens the
 * bytes and reads the first sheet. As the markup goes in unchecked, the same builders serve
 * well-formed, damaged and oversized input. Several tests replace a part by its index in the
 * member list, so the order in the builders must stay as it is.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/child_usage.hpp"
#include "engine/tests/workbook_grid.hpp"
#include "engine/tests/zip_fixture.hpp"
#include "engine/workbook/workbook.hpp"

namespace lumaro::workbook {
namespace {

using fixture::Member;
using testing::expect_error;

constexpr const char* MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// `sheets` is put in as raw markup, and the prefix r is bound here because sheet entries need r:id
// to name their relationship.
std::string workbook_xml(const std::string& sheets) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + MAIN_NS +
         "\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships\"><sheets>" +
         sheets + "</sheets></workbook>";
}

std::string rels_xml(const std::string& relationships) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         relationships + "</Relationships>";
}

// `kind` is the last part of the transitional relationship type, such as "worksheet" or
// "sharedStrings". Strict types have another prefix, so the tests for them write the element out
// by hand.
std::string rel(const std::string& id, const std::string& kind, const std::string& target) {
  return "<Relationship Id=\"" + id +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + kind +
         "\" Target=\"" + target + "\"/>";
}

// The dimension says A1 whatever `rows` holds. Results wider or taller than one cell therefore
// show that the extent comes from the cells and not from this element.
std::string sheet_xml(const std::string& rows) {
  return std::string("<worksheet xmlns=\"") + MAIN_NS + "\"><dimension ref=\"A1\"/><sheetData>" +
         rows + "</sheetData></worksheet>";
}

std::string sst_xml(const std::string& items) {
  return std::string("<sst xmlns=\"") + MAIN_NS + "\">" + items + "</sst>";
}

// A one-sheet package; `shared` empty leaves the shared-string part out.
std::vector<Member> package(const std::string& sheet, const std::string& shared = "") {
  // Tests rely on the positions: 0 is the workbook, 1 its relationships, 2 the sheet and, when
  // given, 3 the shared strings. The relationship rId2 is written even without a shared-string
  // part, so a sheet that uses no shared strings must read with that target absent.
  std::vector<Member> members = {
      {"xl/workbook.xml", workbook_xml("<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>")},
      {"xl/_rels/workbook.xml.rels", rels_xml(rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                                              rel("rId2", "sharedStrings", "sharedStrings.xml"))},
      {"xl/worksheets/sheet1.xml", sheet}};
  if (!shared.empty()) members.push_back({"xl/sharedStrings.xml", shared});
  return members;
}

// Both steps can fail, and the caller gets either error in the same form, so one table can hold
// packages that do not open and sheets that do not read.
Result<SheetRange> read_first(const std::string& bytes, const RangeLimits& limits = {}) {
  auto book = open_xlsx(bytes);
  if (!book) return book.error();
  return (*book)->read_range(0, limits);
}

// The values go by position in CellValue: kind, boolean, a field left at 0, number, text. A change
// in the order of those fields has to be followed here and in the rows written out below.
CellValue text(std::string t) { return {CellKind::Text, false, 0, 0, std::move(t)}; }
CellValue number(double n) { return {CellKind::Number, false, 0, n, {}}; }

void expect_row(const std::vector<CellValue>& row, const std::vector<CellValue>& want) {
  // The sizes must agree before the loop, since it indexes both rows by the length of `want`. The
  // assertion leaves this helper and not the calling test.
  ASSERT_EQ(row.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("cell " + std::to_string(i));
    // All four fields are compared whatever the kind, so a text cell with a number left over in it
    // fails too. A default CellValue, written {}, stands for an empty cell.
    EXPECT_EQ(row[i].kind, want[i].kind);
    EXPECT_EQ(row[i].text, want[i].text);
    EXPECT_EQ(row[i].number, want[i].number);
    EXPECT_EQ(row[i].boolean, want[i].boolean);
  }
}

TEST(xlsx_reader, fixtures_read_as_their_producer_shows_them) {
  for (const char* name : {"features-libreoffice.xlsx", "features-sheetjs.xlsx",
                           "limits-libreoffice.xlsx", "limits-sheetjs.xlsx"}) {
    SCOPED_TRACE(name);
    // A fatal failure in the helper ends the loop, so later fixtures are not tried after it.
    ASSERT_NO_FATAL_FAILURE(testing::expect_fixture_matches_grid(open_xlsx, name));
  }
}

TEST(xlsx_reader, cells_take_their_kind_and_place_from_the_markup) {
  // The cells cover columns B to E. The first row joins the runs "in" and "line " and leaves out
  // the phonetic text "PH"; the formula cell gives its stored value; a date in ISO form stays
  // text; and a formula without a value is an empty cell.
  const std::string sheet = sheet_xml(
      // Row 2 (no r on the row) after row 1; cells without r follow the previous cell.
      "<row r=\"1\"><c r=\"B1\" t=\"s\"><v>1</v></c><c t=\"inlineStr\"><is><r><t>in</t></r>"
      "<r><t xml:space=\"preserve\">line </t></r><rPh><t>PH</t></rPh></is></c>"
      "<c t=\"str\"><f>A1&amp;\"x\"</f><v>from formula</v></c></row>"
      "<row><c r=\"B2\" t=\"b\"><v>1</v></c><c t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
      "<c t=\"d\"><v>2024-01-15T12:00:00</v></c><c><f>SUM(A1:A2)</f></c></row>"
      "<row r=\"4\"><c r=\"B4\"><v>79991234567</v></c><c><v>1234.5</v></c><c><v>-42</v></c>"
      "<c><v>1E15</v></c></row>"
      // Prefixed attributes are not the cell's reference or type.
      "<row r=\"5\"><c xmlns:x=\"urn:x\" x:t=\"s\" x:r=\"Z9\" r=\"B5\" s=\"3\"><v>1</v></c>"
      "</row>");
  // The second entry is split into "Ив" and "ан" and must be joined to "Иван", without the
  // phonetic run between its runs and its properties. Index 1 in the sheet means this entry, as
  // the table counts from 0.
  const std::string shared = sst_xml(
      "<si><t>zero</t></si>"
      "<si><r><t>Ив</t></r><r><rPr><b/></rPr><t>ан</t></r><rPh sb=\"0\" eb=\"1\"><t>イ</t></rPh>"
      "<phoneticPr fontId=\"1\"/></si>");
  auto range = read_first(fixture::make_zip(package(sheet, shared)));
  ASSERT_TRUE(range.has_value()) << range.error().message();
  EXPECT_EQ(range->width, 4u);
  ASSERT_EQ(range->rows.size(), 5u);
  expect_row(range->rows[0], {text("Иван"), text("inline "), text("from formula"), {}});
  expect_row(range->rows[1], {{CellKind::Boolean, true, 0, 0, {}},
                              {CellKind::Error, false, 0, 0, "#DIV/0!"},
                              text("2024-01-15T12:00:00"),
                              {}});
  // The markup goes from row 2 to row 4, and the gap must appear as a row of empty cells.
  expect_row(range->rows[2], {{}, {}, {}, {}});
  expect_row(range->rows[3], {number(79991234567.0), number(1234.5), number(-42), number(1e15)});
  // Were x:t="s" taken for the type, this 1 would be looked up as a shared string; were x:r taken
  // for the reference, the cell would land in column Z.
  expect_row(range->rows[4], {number(1), {}, {}, {}});
}

TEST(xlsx_reader, escaped_characters_and_long_texts_clean_like_the_whole_text) {
  const std::string long_a(6000, 'a');
  // `whole` is the text after the XML escapes are undone. In "_x005F_x0041_" the first escape
  // gives an underscore, and the result "_x0041_" must not be decoded again. The NUL is added as a
  // character of its own, because a string literal would end at it.
  const struct {
    const char* name;
    std::string markup;  // the <t> content as written
    std::string whole;   // the text it stands for
  } rows[] = {
      {"6000 characters", long_a, long_a},
      {"leading white space", "   \n" + fixture::repeat("б", 6000),
       "   \n" + fixture::repeat("б", 6000)},
      {"space run at the cut", std::string(4999, 'a') + std::string(3000, ' ') + "z",
       std::string(4999, 'a') + std::string(3000, ' ') + "z"},
      {"trailing spaces only", std::string(4999, 'a') + std::string(3000, ' '),
       std::string(4999, 'a') + std::string(3000, ' ')},
      {"escapes", "a_x000D__x000A_b_x005F_x0041_ _x0000_c_xD83D__xDE00_",
       std::string("a\r\nb_x0041_ ") + '\0' + "c\xF0\x9F\x98\x80"},
      {"Unicode white space around", "\u3000\u00A0x" + std::string(6000, 'y') + "\u2028",
       "\u3000\u00A0x" + std::string(6000, 'y') + "\u2028"},
      {"broken escapes stay", "__x41_x_x004", "__x41_x_x004"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto range = read_first(fixture::make_zip(
        package(sheet_xml("<row><c t=\"inlineStr\"><is><t xml:space=\"preserve\">" + r.markup +
                          "</t></is></c></row>"))));
    ASSERT_TRUE(range.has_value()) << range.error().message();
    const auto& cell = range->rows.at(0).at(0);
    EXPECT_EQ(cell.kind, CellKind::Text);
    // The reader may stop early on a long text, so the cells are not compared as they are: both
    // sides go through sanitize_text with 5000 characters, and those results must agree. For 4999
    // letters, 3000 spaces and a "z" the cut falls inside the spaces, where the reader must not
    // lose that more text follows.
    EXPECT_EQ(sanitize_text(cell.text, 5000), sanitize_text(r.whole, 5000));
    // One character more than 5000, at no more than 4 bytes each in UTF-8, makes 20004 bytes; a
    // reader that keeps the whole of a longer text would go past this.
    EXPECT_LE(cell.text.size(), 5001u * 4);
  }
}

TEST(xlsx_reader, relationship_targets_resolve_from_xl_or_the_root) {
  // All three lead to xl/worksheets/sheet1.xml: the first from the folder of the workbook part,
  // the second from the package root because of its leading slash, and the third after its "." and
  // ".." segments are resolved.
  for (const char* target : {"worksheets/sheet1.xml", "/xl/worksheets/sheet1.xml",
                             "./worksheets/../worksheets/sheet1.xml"}) {
    SCOPED_TRACE(target);
    auto members = package(sheet_xml("<row><c><v>7</v></c></row>"));
    members[1].data = rels_xml(rel("rId1", "worksheet", target));
    auto range = read_first(fixture::make_zip(members));
    ASSERT_TRUE(range.has_value()) << range.error().message();
    EXPECT_EQ(range->rows.at(0).at(0).number, 7);
  }
}

// A package whose workbook part is `workbook`, with its sheet in sheets/ and its strings in
// strings.xml beside it, and `package_rels` as _rels/.rels (none when empty).
std::vector<Member> relocated(const std::string& package_rels, const std::string& workbook) {
  // Keeps the slash: "book/wb.xml" gives "book/" and so the relationships part
  // "book/_rels/wb.xml.rels". For a name without a slash rfind gives npos, which wraps to 0 with
  // the + 1, and the folder is empty.
  const std::string folder = workbook.substr(0, workbook.rfind('/') + 1);
  std::vector<Member> members = {
      {workbook, workbook_xml("<sheet name=\"Moved\" sheetId=\"1\" r:id=\"rId1\"/>")},
      {folder + "_rels/" + workbook.substr(folder.size()) + ".rels",
       rels_xml(rel("rId1", "worksheet", "sheets/s.xml") +
                rel("rId2", "sharedStrings", "strings.xml"))},
      {folder + "sheets/s.xml", sheet_xml("<row><c t=\"s\"><v>0</v></c></row>")},
      {folder + "strings.xml", sst_xml("<si><t>moved</t></si>")}};
  // Added last, so the workbook, its relationships, the sheet and the strings keep the indices 0
  // to 3 in either case.
  if (!package_rels.empty()) members.push_back({"_rels/.rels", package_rels});
  return members;
}

TEST(xlsx_reader, the_package_relationships_name_the_workbook_part_wherever_it_lies) {
  const std::string to_book = rels_xml(rel("rId1", "officeDocument", "book/wb.xml"));
  const std::string strict = rels_xml(
      "<Relationship Id=\"rId1\" Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/"
      "officeDocument\" Target=\"/book/wb.xml\"/>");
  // Here the workbook's relationships no longer mention the strings and the part has its usual
  // name, so it can be found by its place in the workbook's folder and in no other way.
  auto usual_strings = relocated(to_book, "book/wb.xml");
  usual_strings[1].data = rels_xml(rel("rId1", "worksheet", "sheets/s.xml"));
  usual_strings[3].name = "book/sharedStrings.xml";
  // The relationship from the package decides first, and xl/workbook.xml is the fallback when
  // there is none, when it names no workbook or when the part it names is absent. Where the
  // fallback is missing as well, the error names the part from the relationship, as the test of
  // damaged packages expects for a.xml.
  const struct {
    const char* name;
    std::vector<Member> members;
  } rows[] = {
      {"a transitional relationship to book/wb.xml", relocated(to_book, "book/wb.xml")},
      {"a strict relationship with a target from the root", relocated(strict, "book/wb.xml")},
      {"the strings in their usual place beside the workbook", usual_strings},
      {"no package relationships: xl/workbook.xml", relocated("", "xl/workbook.xml")},
      {"package relationships naming no workbook: xl/workbook.xml",
       relocated(rels_xml(rel("rId1", "extended-properties", "docProps/app.xml")),
                 "xl/workbook.xml")},
      {"a named part that is missing while xl/workbook.xml is there",
       relocated(to_book, "xl/workbook.xml")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string bytes = fixture::make_zip(r.members);
    auto book = open_xlsx(bytes);
    ASSERT_TRUE(book.has_value()) << book.error().message();
    EXPECT_EQ((*book)->sheet_names(), std::vector<std::string>{"Moved"});
    auto range = (*book)->read_range(0, {});
    ASSERT_TRUE(range.has_value()) << range.error().message();
    // The text comes through a shared string, so this one check covers the whole way: the
    // workbook, the sheet beside it and the strings beside it.
    EXPECT_EQ(range->rows.at(0).at(0).text, "moved");
  }
}

TEST(xlsx_reader, strict_namespaces_read_like_transitional_ones) {
  const std::string strict_main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const std::string strict_rels = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  // The sheet has a prefix on its elements, so they must be matched by namespace and local name.
  // The strings lie in strings.xml and not under the usual name, so they are found just when the
  // strict relationship type is understood.
  std::vector<Member> members = {
      {"xl/workbook.xml",
       "<workbook xmlns=\"" + strict_main + "\" xmlns:r=\"" + strict_rels +
           "\"><sheets><sheet name=\"Strict\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       rels_xml("<Relationship Id=\"rId1\" Type=\"" + strict_rels +
                "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"" +
                strict_rels + "/sharedStrings\" Target=\"strings.xml\"/>")},
      {"xl/worksheets/sheet1.xml",
       "<x:worksheet xmlns:x=\"" + strict_main +
           "\"><x:sheetData><x:row><x:c "
           "t=\"s\"><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>"},
      {"xl/strings.xml", "<sst xmlns=\"" + strict_main + "\"><si><t>strict</t></si></sst>"}};
  const std::string bytes = fixture::make_zip(members);
  auto book = open_xlsx(bytes);
  ASSERT_TRUE(book.has_value()) << book.error().message();
  EXPECT_EQ((*book)->sheet_names(), std::vector<std::string>{"Strict"});
  auto range = (*book)->read_range(0, {});
  ASSERT_TRUE(range.has_value()) << range.error().message();
  EXPECT_EQ(range->rows.at(0).at(0).text, "strict");
}

TEST(xlsx_reader, sheets_list_in_workbook_order_whatever_their_part_names) {
  // The order of the sheet entries decides, against the sheetId, the relationship ids and the part
  // names, which would all put Alpha first.
  std::vector<Member> members = {
      {"xl/workbook.xml",
       workbook_xml("<sheet name=\"Zeta\" sheetId=\"2\" r:id=\"rId9\"/>"
                    "<sheet name=\"Alpha\" sheetId=\"1\" state=\"hidden\" r:id=\"rId1\"/>")},
      {"xl/_rels/workbook.xml.rels", rels_xml(rel("rId1", "worksheet", "worksheets/a.xml") +
                                              rel("rId9", "worksheet", "worksheets/z.xml"))},
      {"xl/worksheets/a.xml", sheet_xml("<row><c t=\"inlineStr\"><is><t>alpha</t></is></c></row>")},
      {"xl/worksheets/z.xml", sheet_xml("")}};
  const std::string bytes = fixture::make_zip(members);
  auto book = open_xlsx(bytes);
  ASSERT_TRUE(book.has_value()) << book.error().message();
  EXPECT_EQ((*book)->sheet_names(), (std::vector<std::string>{"Zeta", "Alpha"}));
  auto empty = (*book)->read_range(0, {});
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  // A sheet without cells is a good result with width 0 and no rows, and not an error.
  EXPECT_EQ(empty->width, 0u);
  EXPECT_TRUE(empty->rows.empty());
  auto hidden = (*book)->read_range(1, {});
  ASSERT_TRUE(hidden.has_value()) << hidden.error().message();
  EXPECT_EQ(hidden->rows.at(0).at(0).text, "alpha");
}

TEST(xlsx_reader, damaged_packages_fail_naming_the_format_and_the_problem) {
  const std::string ok_sheet = sheet_xml("<row><c><v>1</v></c></row>");
  auto with_sheet = [](const std::string& sheet, const std::string& shared = "") {
    return fixture::make_zip(package(sheet, shared));
  };
  auto missing_part = package(ok_sheet);
  // Without shared strings the sheet is the last member, so this removes the sheet and leaves the
  // relationship pointing at nothing.
  missing_part.pop_back();
  auto corrupt = fixture::make_zip(package(ok_sheet));
  // The first place the name occurs is the local header of the member. The name is 24 characters
  // long, so + 26 is the third byte after it, and the changed stream then fails in inflating and
  // not in the checksum.
  corrupt[corrupt.find("xl/worksheets/sheet1.xml") + 26] ^= 0x55;  // inside the deflate data
  auto wrong_crc = package(ok_sheet);
  // Setting the stream, size and checksum by hand gives a member that inflates in full and to the
  // right length, with only the CRC wrong.
  wrong_crc[2].deflated = fixture::raw_deflate(ok_sheet);
  wrong_crc[2].inflated_size = ok_sheet.size();
  wrong_crc[2].crc = 0xDEADBEEF;
  // The reader must stop at the DOCTYPE itself, before an entity is expanded, which is what the
  // expected message says.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
      "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]><worksheet>&lol2;</worksheet>";
  // The big numbers are chosen to wrap: 18446744073709551617 is 2^64 + 1 and would become row 1,
  // 18446744073709551616 would become 0 in 64 bits, and 4294967296 would become 0 in 32 bits,
  // which is a valid string index. XFE is the first column past XFD. The truncated sheet loses 20
  // of its last 24 characters and so ends inside a tag, at "</sh".
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } rows[] = {
      {"not a zip", "name;phone\nIvan;123\n",
       "Excel read error: XLSX: not a ZIP package (Not a zip archive)"},
      {"an ODS package",
       fixture::make_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                          {"content.xml", "<x/>"}}),
       "Excel read error: XLSX: the package has no xl/workbook.xml"},
      {"an XLSB package", testing::read_file(testing::workbook_path("features-sheetjs.xlsb")),
       "Excel read error: XLSX: the workbook part xl/workbook.bin is binary (XLSB)"},
      {"a word-processing package",
       fixture::make_zip(
           {{"_rels/.rels", rels_xml(rel("rId1", "officeDocument", "word/document.xml"))},
            {"word/document.xml",
             "<w:document "
             "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"}}),
       "Excel read error: XLSX: word/document.xml: the main part is not a workbook but "
       "\"document\""},
      {"the named workbook part missing",
       fixture::make_zip(
           relocated(rels_xml(rel("rId1", "officeDocument", "a.xml")), "book/wb.xml")),
       "Excel read error: XLSX: the package has no a.xml"},
      {"truncated XML", with_sheet(ok_sheet.substr(0, ok_sheet.size() - 20)),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: XML parse error at line 1: unclosed "
       "token"},
      {"entity expansion", with_sheet(laughs),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: XML parse error at line 1: a DOCTYPE "
       "declaration is not allowed"},
      {"deep nesting", with_sheet(fixture::repeat("<a>", 300) + fixture::repeat("</a>", 300)),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: XML parse error at line 1: elements "
       "nested "
       "deeper than 256"},
      {"unbound prefix", with_sheet("<x:worksheet xmlns:y=\"urn:y\"/>"),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: XML parse error at line 1: unbound "
       "prefix \"x\""},
      {"shared string past the table",
       with_sheet(sheet_xml("<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>5</v></c></row>"),
                  sst_xml("<si><t>a</t></si><si><t>b</t></si>")),
       "Excel read error: XLSX: xl/sharedStrings.xml: shared string 5 is past the table of 2 "
       "strings"},
      {"shared string without a table", with_sheet(sheet_xml("<row><c t=\"s\"><v>0</v></c></row>")),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: shared string 0 is past the table of 0 "
       "strings"},
      {"number that is not one", with_sheet(sheet_xml("<row><c r=\"C2\"><v>12abc</v></c></row>")),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: cell C2: \"12abc\" is not a number"},
      {"row number with a sign", with_sheet(sheet_xml("<row r=\"+2\"><c><v>1</v></c></row>")),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: invalid row number \"+2\""},
      {"row number past 64 bits",
       with_sheet(sheet_xml("<row r=\"18446744073709551617\"><c><v>1</v></c></row>")),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: invalid row number "
       "\"18446744073709551617\""},
      {"reference with a sign", with_sheet(sheet_xml("<row><c r=\"A+1\"><v>1</v></c></row>")),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: invalid cell reference \"A+1\""},
      {"shared string index past 64 bits",
       with_sheet(sheet_xml("<row><c r=\"B3\" t=\"s\"><v>18446744073709551616</v></c></row>")),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: cell B3: \"18446744073709551616\" is not "
       "a shared string index"},
      {"shared string index past 32 bits",
       with_sheet(sheet_xml("<row><c r=\"B3\" t=\"s\"><v>4294967296</v></c></row>")),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: cell B3: \"4294967296\" is not a "
       "shared string index"},
      {"reference out of the sheet", with_sheet(sheet_xml("<row><c r=\"XFE1\"><v>1</v></c></row>")),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: invalid cell reference \"XFE1\""},
      {"unknown cell type", with_sheet(sheet_xml("<row><c r=\"A1\" t=\"q\"><v>1</v></c></row>")),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: cell A1 has the unknown type \"q\""},
      {"sheet part missing", fixture::make_zip(missing_part),
       "Excel read error: XLSX: sheet \"Sheet1\" has no part in the package"},
      {"CRC mismatch", fixture::make_zip(wrong_crc),
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: corrupt ZIP member (CRC error)"},
      {"corrupt deflate data", corrupt,
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: corrupt ZIP member (Zlib error: data "
       "error)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = read_first(r.bytes);
    // Asserted first, because error() can be asked for just when there is no value.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), ErrorKind::ExcelRead);
    EXPECT_EQ(got.error().message(), r.message);
  }
}

TEST(xlsx_reader, hostile_sheets_stop_at_the_limits_without_materialising_them) {
  // The head opens sheetData and leaves it open, so the filler after it is content of the sheet
  // that the parser goes through without finding a cell.
  const std::string head = std::string("<worksheet xmlns=\"") + MAIN_NS + "\"><sheetData>";
  auto bomb = fixture::repeat_bomb("xl/worksheets/sheet1.xml", head, " ", 4000);
  // The header now claims far less than the stream holds, so reading must stop as soon as byte
  // 1000 is passed and not go on to the end.
  bomb.declared = 1000;
  auto oversized = package(sheet_xml(""));
  // The body here goes past the cap of 268435456 bytes, 256 MiB, that the expected message names;
  // unlike the bomb above it keeps the size the helper declares.
  oversized[2] =
      fixture::repeat_bomb("xl/worksheets/sheet1.xml", head, " ", 257, "</sheetData></worksheet>");
  // The third case breaks the column limit in its first row and the row limit later, and the rows
  // are reported. So a sheet that is too wide cannot be refused before its full height is known.
  // The long tag has 20971520 characters in one attribute, more than the 16777216 a token may
  // have.
  const struct {
    const char* name;
    std::string bytes;
    ErrorKind kind;
    std::string message;
  } rows[] = {
      {"A1 and XFD1048576",
       fixture::make_zip(
           package(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                             "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>"))),
       ErrorKind::TooManyRows, "too many rows (maximum 10000)"},
      {"A1 and XFD1",
       fixture::make_zip(
           package(sheet_xml("<row><c r=\"A1\"><v>1</v></c><c r=\"XFD1\"><v>2</v></c></row>"))),
       ErrorKind::TooManyColumns, "invalid input: too many columns (maximum 256)"},
      {"too wide, then too tall",
       fixture::make_zip(
           package(sheet_xml("<row><c r=\"A1\"><v>1</v></c><c r=\"XFD1\"><v>2</v></c></row>"
                             "<row r=\"12000\"><c r=\"A12000\"><v>3</v></c></row>"))),
       ErrorKind::TooManyRows, "too many rows (maximum 10000)"},
      {"member inflating past its header",
       fixture::make_zip({package(sheet_xml(""))[0], package(sheet_xml(""))[1], bomb}),
       ErrorKind::ExcelRead,
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: ZIP member inflates past its declared "
       "1000 bytes"},
      {"member really inflating past the cap", fixture::make_zip(oversized), ErrorKind::ExcelRead,
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: ZIP member inflates past the 268435456 "
       "bytes a workbook part may hold"},
      {"a 20 MB tag",
       fixture::make_zip(package(head + "<row r=\"1\" x=\"" + std::string(20 << 20, 'x') + "\"/>")),
       ErrorKind::ExcelRead,
       "Excel read error: XLSX: xl/worksheets/sheet1.xml: XML parse error at line 1: a token "
       "longer "
       "than 16777216 bytes"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    expect_error(read_first(r.bytes), r.kind, r.message);
  }
}

// A sheet part of half a megabyte or more is read in pieces cut before row tags where there
// are cores for it; the cells, errors and limits are those of one pass through it.
TEST(xlsx_reader, a_large_sheet_gives_the_cells_errors_and_limits_of_one_pass) {
  const std::string long_text = fixture::repeat("ж", 150);
  // The markup counts rows from 1 and `r` from 0, hence the + 1; the name and the number cells
  // hold `r` itself. Without numbers the place of a row depends on all rows before it, which a
  // piece cut from the middle cannot know alone.
  const auto one_row = [&](std::uint32_t r, bool numbered = true) {
    const std::string n = std::to_string(r + 1);
    return (numbered ? "<row r=\"" + n + "\">" : std::string("<row>")) +
           "<c t=\"inlineStr\"><is><t>Name " + std::to_string(r) + "</t></is></c><c><v>" +
           std::to_string(r) + "</v></c><c t=\"inlineStr\"><is><t>" + long_text +
           "</t></is></c></row>";
  };
  const auto rows_in = [&](std::uint32_t from, std::uint32_t to, bool numbered = true) {
    std::string out;
    for (std::uint32_t r = from; r < to; ++r) out += one_row(r, numbered);
    return out;
  };
  // Rows the markup around them hides, as long as the real ones, so that a cut falls inside.
  const std::string hidden = rows_in(5000, 8000);
  RangeLimits small_budget;
  small_budget.max_text_bytes = 600000;  // the 3000 rows hold about 930 kB of text
  const std::string sheet_part = "Excel read error: XLSX: xl/worksheets/sheet1.xml: ";
  const struct {
    const char* name;
    std::string rows;
    RangeLimits limits;
    std::string message;  // empty when the range reads
  } cases[] = {
      {"rows in order", rows_in(0, 3000), {}, ""},
      {"the later rows first", rows_in(1500, 3000) + rows_in(0, 1500), {}, ""},
      {"rows without numbers", rows_in(0, 3000, false), {}, ""},
      {"rows in a comment",
       rows_in(0, 1500) + "<!--" + hidden + "-->" + rows_in(1500, 3000),
       {},
       ""},
      {"rows in a CDATA section",
       rows_in(0, 1500) + "<![CDATA[" + hidden + "]]>" + rows_in(1500, 3000),
       {},
       ""},
      {"rows inside a row", rows_in(0, 1500) + "<row>" + rows_in(1500, 3000) + "</row>", {}, ""},
      {"a damaged row near the end",
       rows_in(0, 2990) + "<row r=\"2991\"><c><v>1</c></row>",
       {},
       sheet_part + "XML parse error at line 1: mismatched tag"},
      {"more text than the budget over all pieces", rows_in(0, 3000), small_budget,
       sheet_part + "the sheet holds more text than can be read (over 600000 bytes)"},
      {"10002 rows over all pieces",
       rows_in(0, 2000) +
           [] {
             // Short rows with one number each make up the rest, so the row limit is broken here
             // and the text stays well inside its budget.
             std::string rest;
             for (std::uint32_t r = 2000; r < 10002; ++r)
               rest += "<row r=\"" + std::to_string(r + 1) + "\"><c><v>1</v></c></row>";
             return rest;
           }(),
       {},
       "too many rows (maximum 10000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_first(fixture::make_zip(package(sheet_xml(c.rows))), c.limits);
    // The successful cases differ in markup but stand for the same 3000 rows, so one helper can
    // check them all.
    testing::expect_large_sheet(got, c.message, 3000);
  }
}

TEST(xlsx_reader, shared_strings_read_whatever_the_table_holds_past_the_used_entries) {
  // The table may be read ahead of the sheet, whole; where that read fails or stops, the
  // entries the cells use still give the result of reading them one by one.
  const std::string sheet =
      sheet_xml("<row><c t=\"s\"><v>1</v></c><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row>");
  const std::string used = "<si><t>first</t></si><si><t>second</t></si>";
  // The cells use entries 1, 0 and 1 again, all before the damage, so a fault later in the table
  // must not fail the sheet. The last table has 300000 entries of 76 bytes each, about 22.8 MB of
  // markup.
  const struct {
    const char* name;
    std::string shared;
  } rows[] = {
      {"the whole table", sst_xml(used + "<si><t>unused</t></si>")},
      {"malformed after the used entries", sst_xml(used + "<si><t>broken</x></si>")},
      {"unbound prefix after the used entries", sst_xml(used + "<p:si/>")},
      {"a table larger than any read ahead",
       sst_xml(used + fixture::repeat("<si><t>" + std::string(60, 'x') + "</t></si>", 300000))},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto range = read_first(fixture::make_zip(package(sheet, r.shared)));
    ASSERT_TRUE(range.has_value()) << range.error().message();
    ASSERT_EQ(range->rows.size(), 1u);
    expect_row(range->rows[0], {text("second"), text("first"), text("second")});
  }
}

TEST(xlsx_reader, text_is_bounded_over_the_whole_range_counting_every_shared_copy) {
  RangeLimits limits;
  // Room for three copies of the four-byte string and no more.
  limits.max_text_bytes = 12;
  const std::string shared = sst_xml("<si><t>abcd</t></si>");
  const std::string s0 = "<c t=\"s\"><v>0</v></c>";
  const std::string seven = "<c t=\"inlineStr\"><is><t>abcdefg</t></is></c>";
  const std::string over =
      "Excel read error: XLSX: xl/worksheets/sheet1.xml: the sheet holds more text than "
      "can be read (over 12 bytes)";
  // Copies of a shared string are charged at each use, and their error names sharedStrings.xml;
  // inline texts are charged to the sheet. A cell written twice holds its last text alone, so 8
  // bytes count and not 16. Breaking the row or column limit wins over too much text, even when
  // the text comes first, so the text error has to wait until the sheet's extent is known.
  const struct {
    const char* name;
    std::string rows;
    ErrorKind kind;
    std::string message;  // empty when the range reads
  } rows[] = {
      {"a shared string used three times fills the budget", "<row>" + s0 + s0 + s0 + "</row>",
       ErrorKind::ExcelRead, ""},
      {"used four times", "<row>" + s0 + s0 + "</row><row>" + s0 + s0 + "</row>",
       ErrorKind::ExcelRead,
       "Excel read error: XLSX: xl/sharedStrings.xml: the sheet holds more text than can be read "
       "(over 12 bytes)"},
      {"inline texts over the budget", "<row>" + seven + seven + "</row>", ErrorKind::ExcelRead,
       over},
      {"a cell written again counts once",
       "<row><c r=\"A1\" t=\"inlineStr\"><is><t>abcdefgh</t></is></c><c r=\"A1\" "
       "t=\"inlineStr\"><is><t>abcdefgh</t>"
       "</is></c></row>",
       ErrorKind::ExcelRead, ""},
      {"too much text, then too tall",
       "<row>" + seven + seven + "</row><row r=\"12000\"><c><v>1</v></c></row>",
       ErrorKind::TooManyRows, "too many rows (maximum 10000)"},
      {"too much text, then too wide", "<row>" + seven + seven + "<c r=\"XFD1\"><v>1</v></c></row>",
       ErrorKind::TooManyColumns, "invalid input: too many columns (maximum 256)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = read_first(fixture::make_zip(package(sheet_xml(r.rows), shared)), limits);
    if (r.message.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      // The first four characters are the same for the shared string "abcd" and the rewritten cell
      // "abcdefgh", so one check fits both cases that succeed.
      EXPECT_EQ(got->rows.at(0).at(0).text.substr(0, 4), "abcd");
      continue;
    }
    expect_error(got, r.kind, r.message);
  }
}

TEST(xlsx_reader, one_long_shared_string_in_every_cell_fails_within_the_bounds) {
  const std::string row = "<row>" + fixture::repeat("<c t=\"s\"><v>0</v></c>", 256) + "</row>";
  // 5001 rows of 256 cells stay within the row and column limits, which leaves the text budget to
  // end the read. The markup is small, but the copies would add up to about 6.4 GB.
  const std::string bytes =
      fixture::make_zip(package(sheet_xml(fixture::repeat(row, 5001)),
                                sst_xml("<si><t>" + std::string(5000, 'x') + "</t></si>")));
  // Run in a child process so that what the read uses can be measured by itself; the result comes
  // back as a string, either "read" or the error.
  const auto usage = testing::run_in_child([&] {
    auto got = read_first(bytes);
    return got ? std::string("read") : got.error().message();
  });
  EXPECT_EQ(usage.outcome,
            "Excel read error: XLSX: xl/sharedStrings.xml: the sheet holds more text than can be "
            "read (over "
            "67108864 bytes)");
  testing::expect_within_hostile_bounds(usage);
}

TEST(xlsx_reader, column_and_row_limits_hold_exactly_at_their_boundary) {
  // IV is column 256, so A to IV is exactly the limit. The other row ends at IX, column 258, but
  // starts at B: the width counts from the first used column, 258 - 2 + 1 = 257, one too many.
  const std::string row256 = "<row><c r=\"A1\"><v>1</v></c><c r=\"IV1\"><v>2</v></c></row>";
  const std::string row257 = "<row><c r=\"B1\"><v>1</v></c><c r=\"IX1\"><v>2</v></c></row>";
  auto wide = read_first(fixture::make_zip(package(sheet_xml(row256))));
  ASSERT_TRUE(wide.has_value()) << wide.error().message();
  EXPECT_EQ(wide->width, 256u);
  expect_error(read_first(fixture::make_zip(package(sheet_xml(row257)))), ErrorKind::TooManyColumns,
               "invalid input: too many columns (maximum 256)");
  // Rows above and columns left of the first value are not part of the range.
  const std::string tall =
      "<row r=\"10\"><c r=\"C10\"><v>1</v></c></row><row r=\"12\"><c r=\"D12\"><v>2</v></c></row>";
  // The first limit is the number of rows. Rows 10 to 12 are three, with the empty row 11 counted,
  // and columns C to D are two.
  auto three = read_first(fixture::make_zip(package(sheet_xml(tall))), RangeLimits{3, 256, 5000});
  ASSERT_TRUE(three.has_value()) << three.error().message();
  EXPECT_EQ(three->rows.size(), 3u);
  EXPECT_EQ(three->width, 2u);
  // The message gives one row less than the limit, so a limit of 2 reads as "maximum 1". A change
  // to the limit or to the text has to keep the two in step.
  expect_error(read_first(fixture::make_zip(package(sheet_xml(tall))), RangeLimits{2, 256, 5000}),
               ErrorKind::TooManyRows, "too many rows (maximum 1)");
}

}  // namespace
}  // namespace lumaro::workbook

namespace lumaro::workbook {
namespace {

TEST(xlsx_reader, the_workbook_tells_its_date_system) {
  // The attribute is a boolean in XML, so "1" and "true" mean the same. In the last case another
  // attribute stands first, so the value must be found by its name and not by its position.
  const struct {
    const char* name;
    const char* properties;
    bool want;
  } rows[] = {
      {"no properties", "", false},
      {"1900 dates", "<workbookPr date1904=\"0\"/>", false},
      {"1904 dates", "<workbookPr date1904=\"1\"/>", true},
      {"1904 dates, written as a word", "<workbookPr defaultThemeVersion=\"1\" date1904=\"true\"/>",
       true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<Member> members = package(sheet_xml(""));
    // Replaces the workbook part, since workbook_xml() has no place for properties ahead of the
    // sheets.
    members[0].data =
        std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + MAIN_NS +
        "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
        r.properties +
        "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    auto book = open_xlsx(fixture::make_zip(members));
    ASSERT_TRUE(book) << book.error().message();
    EXPECT_EQ((*book)->dates_from_1904(), r.want);
  }
}

}  // namespace
}  // namespace lumaro::workbook

/*
 * Pins down Row as a plain value whose cell boundaries count as much as its text, and RowBuilder
 * as the way to fill one by column, with take handing over the row and leaving the builder empty.
 */
#include "engine/rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace lumaro {
namespace {

std::vector<std::string> cells_of(const Row& row) { return {row.begin(), row.end()}; }

TEST(row, keeps_every_cell_and_its_bounds) {
  const Row row{"a", "", "bc", ""};
  EXPECT_EQ(row.size(), 4u);
  EXPECT_EQ(cells_of(row), (std::vector<std::string>{"a", "", "bc", ""}));
  EXPECT_EQ(row.front(), "a");
  EXPECT_EQ(row.back(), "");
  EXPECT_TRUE(Row().empty());
  EXPECT_FALSE(Row{""}.empty());
}

TEST(row, rows_are_equal_only_cell_for_cell) {
  const Row row{"ab", "", "c"};
  const Row copy = row;  // NOLINT: the copy is what is compared
  EXPECT_EQ(copy, row);
  struct Case {
    Row other;
    const char* why;
  };
  // {"a", "b", "c"} and {"ab", "", "c"} both join to "abc", so equality has to weigh the bounds as
  // well as the characters.
  const Case cases[] = {
      {{"a", "b", "c"}, "the same text cut elsewhere"},
      {{"ab", "", "c", ""}, "one more empty cell"},
      {{"ab", ""}, "one cell fewer"},
      {{"ab", "", "d"}, "another last cell"},
  };
  for (const Case& c : cases) EXPECT_NE(c.other, row) << c.why;
  EXPECT_NE(Row(), Row{""});
}

TEST(row, changes_keep_the_other_cells) {
  Row row{"x", "yy", "z"};
  row.set(1, "");
  EXPECT_EQ(row, (Row{"x", "", "z"}));
  // Column 4 lies past the three cells, so the row grows to five and column 3 is filled with an
  // empty cell.
  row.set(4, "w");
  EXPECT_EQ(row, (Row{"x", "", "z", "", "w"}));
  row.pop_back();
  row.push_back("v");
  EXPECT_EQ(row, (Row{"x", "", "z", "", "v"}));
  row.resize(2);
  EXPECT_EQ(row, (Row{"x", ""}));
  row.resize(4);
  EXPECT_EQ(row, (Row{"x", "", "", ""}));
}

TEST(row_builder, places_cells_by_column_and_starts_empty_again) {
  RowBuilder builder;
  builder.add("a");
  builder.add_at(3, "d");
  builder.add_at(1, "bb");  // a cell written again replaces the earlier one
  builder.add_at(3, "");
  // Columns 0 to 3 exist by now, so this empty cell becomes the fifth.
  builder.add_empty(1);
  EXPECT_EQ(builder.take(), (Row{"a", "bb", "", "", ""}));
  EXPECT_EQ(builder.size(), 0u);
  builder.add("next");
  EXPECT_EQ(builder.take(), (Row{"next"}));
  EXPECT_EQ(builder.take(), Row());
}

}  // namespace
}  // namespace lumaro

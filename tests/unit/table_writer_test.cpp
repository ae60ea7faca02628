#include "base/table_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

std::string render(const Rows& rows) {
  base::TableWriter table;
  for (const auto& row : rows) table.addRow(row);
  return table.flush();
}

TEST(TableWriter, AlignsColumnsToWidestCellPlusTwo) {
  struct Case {
    std::string name;
    Rows rows;
    std::string want;
  };
  const Case cases[] = {
      {"widths and no trailing fill",
       {{"ID", "NAME", "STATUS", "CREATED"},
        {"abcd1234", "blog", "running", "2024-03-05 14:07"},
        {"ef", "my-long-site-name", "stopped", "2024-03-06 09:00"}},
       "ID        NAME               STATUS   CREATED\n"
       "abcd1234  blog               running  2024-03-05 14:07\n"
       "ef        my-long-site-name  stopped  2024-03-06 09:00\n"},
      {"empty cell becomes spaces of the full width",
       {{"ID", "NAME", "STATUS"}, {"abcd1234", "", "running"}},
       "ID        NAME  STATUS\n"
       "abcd1234        running\n"},
      {"width counted in characters, not bytes",
       {{"NAME", "X"}, {"\u00e9t\u00e9", "1"}, {"\U0001F600", "2"}},
       "NAME  X\n"
       "\u00e9t\u00e9   1\n"
       "\U0001F600     2\n"},
      {"empty last cell adds nothing", {{"a", ""}, {"bb", ""}}, "a   \nbb  \n"},
      {"single column is never padded", {{"x"}, {"longer"}}, "x\nlonger\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(c.rows), c.want);
  }
}

TEST(TableWriter, ColumnBlocksEndAtLinesWithoutTheColumn) {
  // The one-cell line ends the block of column 0, so the lines after it are
  // aligned on their own.
  EXPECT_EQ(render({{"a", "b", "c"}, {"long", "x"}, {"only"}, {"z", "y"}}),
            "a     b  c\n"
            "long  x\n"
            "only\n"
            "z  y\n");
  // Column 1 exists only on the first two lines; column 0 spans all three.
  EXPECT_EQ(render({{"a", "bbbb", "c"}, {"dd", "e", "f"}, {"g", "h"}}),
            "a   bbbb  c\n"
            "dd  e     f\n"
            "g   h\n");
}

TEST(TableWriter, AcceptsRawTextAndHoldsOutputUntilFlush) {
  base::TableWriter table;
  table.write("ID\tNAME\n1\t");
  table.write("one\n22\ttwo\vx\n");
  EXPECT_EQ(table.flush(),
            "ID  NAME\n"
            "1   one\n"
            "22  two  x\n");
  // Flushing starts afresh; text after the last newline comes out unended,
  // and a trailing tab there adds no cell.
  table.write("a\tb\nccc\tdd\t");
  EXPECT_EQ(table.flush(), "a    b\nccc  dd");
  EXPECT_EQ(table.flush(), "");
}

TEST(TableWriter, FormFeedEndsAlignment) {
  base::TableWriter table;
  table.write("a\tb\n\fccc\td\n");
  EXPECT_EQ(table.flush(), "a  b\n\nccc  d\n");
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A cell text from the service may hold any number of tabs; aligning them
// once took a stack frame per column and overflowed the stack.
TEST(TableWriter, LinesWithHundredsOfThousandsOfCells) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"one line", repeat("a\t", 1'000'000) + "\n", repeat("a  ", 1'000'000) + "\n"},
      {"column 0 shared with a short line, the rest its own", repeat("x\t", 200'000) + "\nyy\tz\n",
       "x   " + repeat("x  ", 199'999) + "\nyy  z\n"},
      {"unfinished line", repeat("\v", 300'000) + "end", repeat("  ", 300'000) + "end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::TableWriter table;
    table.write(c.text);
    EXPECT_EQ(table.flush(), c.want);
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/table_writer.h"
#include "base/text_io.h"
#include "base/timestamp.h"
#include "cli/text_output.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(TextTable, AlignsAsTheGeneralTableDoes) {
  // Rows of one shape take a quicker way than rows of several; both must
  // come out as alignTable aligns the same cells. Cells are made inert, so
  // a tab or line feed inside one is shown, never a cell or row break.
  // Tables long enough to be held in several blocks, with a row longer
  // than a block's usual room left, of one shape and of two.
  Rows longGrid = {{"ID", "NAME", "STATUS"}};
  for (int i = 0; i < 8000; ++i) {
    longGrid.push_back({"id-" + std::to_string(i), std::string(i % 23, 'n'), "running"});
    if (i == 3000) longGrid.push_back({"long", std::string(10000, 'L'), "\u00e9"});
  }
  Rows longMixed = longGrid;
  longMixed[5000] = {"two", "cells"};
  const Rows tables[] = {
      longGrid,
      longMixed,
      {{"ID", "NAME", "STATUS"}, {"abcd1234", "blog", "running"}, {"ef", "", "stopped"}},
      {{"ID", "NAME"}, {"\u00e9\u00e9", "caf\u00e9 \u4e2d\u6587"}, {"x", ""}},
      {{"only"}, {"one column"}, {""}},
      {{"a", "b\tc", "d\ne"}, {"\x1b[31m", "f", "g"}},
      {{"ID", "NAME", "STATUS"}, {"short", "row"}, {"a", "b", "c"}},
      {{"a", "b"}, {"c", "d", "e", "f"}, {"g"}},
      {},
  };
  for (const Rows& rows : tables) {
    cli::TextTable table;
    std::string cells;  // what alignTable gets: the same cells, inert, tab-separated
    for (const auto& row : rows) {
      for (size_t c = 0; c < row.size(); ++c) {
        table.inert(row[c]);
        if (c > 0) cells += '\t';
        cells += base::inertLine(row[c]);
      }
      table.endRow();
      cells += '\n';
    }
    SCOPED_TRACE(cells.substr(0, 200));
    EXPECT_EQ(table.flush().str(), base::alignTable(cells));
  }
}

TEST(TextTable, WrittenInPiecesAsFlushed) {
  // A long table goes out in pieces; joined they are the flushed table.
  auto fill = [](cli::TextTable& table) {
    table.word("ID").word("NAME").endRow();
    for (int i = 0; i < 5000; ++i) table.number(i).inert(std::string(i % 17, 'x')).endRow();
  };
  cli::TextTable flushed, written;
  fill(flushed);
  fill(written);
  struct CountedOutput : base::StringOutput {
    void write(std::string_view text) override {
      ++writes;
      StringOutput::write(text);
    }
    size_t writes = 0;
  } out;
  written.writeTo(out);
  EXPECT_EQ(out.str(), flushed.flush().str());
  EXPECT_GT(out.writes, 1u);
}

TEST(TextTable, StartsAfreshAfterFlushAndWritesTimes) {
  cli::TextTable table;
  table.word("WHEN").word("N").endRow();
  base::Timestamp t{2024, 3, 5, 14, 7, 59, 0, 3600};
  table.time(t).number(-12).endRow();
  EXPECT_EQ(table.flush().str(), "WHEN              N\n2024-03-05 14:07  -12\n");
  table.word("A").endRow();
  EXPECT_EQ(table.flush().str(), "A\n");
}

}  // namespace

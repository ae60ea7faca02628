#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Elastic tab stops: text is gathered as tab-separated cells on
// newline-ended lines and aligned when flushed. A column is as wide as its
// widest cell in characters plus two spaces of padding; cells are left-aligned
// and filled with spaces; the last cell of each line gets no fill. Column
// widths hold over each run of consecutive lines that have that column, so a
// line with fewer cells starts a new block for the columns it lacks.
//
// '\v' separates cells like '\t'. '\f' ends a line like '\n' (and is written
// as one) and also ends every column block.
class TableWriter {
 public:
  void write(std::string_view text);

  // Writes the cells joined by tabs, then a newline.
  void addRow(const std::vector<std::string>& cells);

  // Returns all text written so far, aligned, and starts afresh. Text after
  // the last newline is aligned with the rest and returned without a newline.
  std::string flush();

 private:
  std::string pending_;
};

// The text aligned as TableWriter::flush aligns it, for callers that gather
// the cells themselves.
std::string alignTable(std::string_view text);

}  // namespace base

#include "base/table_writer.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode_text.h"

namespace base {

namespace {

constexpr size_t kPadding = 2;

struct Cell {
  std::string_view text;
  size_t width;      // in characters
  size_t block = 0;  // the column block that pads it; unused for a line's last cell
};

struct Line {
  std::vector<Cell> cells;
  bool newline;  // false only for text left after the last line break
};

// Lines between two '\f' (or the ends of the text) are aligned on their own.
class Section {
 public:
  explicit Section(std::vector<Line> lines) : lines_(std::move(lines)) {}

  void writeTo(std::string& out) {
    const std::vector<size_t> widths = assignBlocks();
    for (const Line& line : lines_) {
      for (size_t j = 0; j < line.cells.size(); ++j) {
        const Cell& cell = line.cells[j];
        out += cell.text;
        if (j + 1 < line.cells.size()) out.append(widths[cell.block] - cell.width, ' ');
      }
      if (line.newline) out += '\n';
    }
  }

 private:
  // A column block is a run of consecutive lines that have the column (a cell
  // that is not the last of its line); it is as wide as its widest cell plus
  // the padding. A line that has column c has every column before it, so the
  // blocks open at any line are those of columns 0..n-1 and one pass over the
  // lines finds them all. (No recursion per column: a line from the service
  // may hold any number of tabs.) Returns the width of each block.
  std::vector<size_t> assignBlocks() {
    std::vector<size_t> widths;  // by block
    std::vector<size_t> open;    // the open block of each column
    for (Line& line : lines_) {
      const size_t columns = line.cells.size() - 1;  // every line has a cell
      if (open.size() > columns) open.resize(columns);
      for (size_t column = 0; column < columns; ++column) {
        if (column == open.size()) {
          open.push_back(widths.size());
          widths.push_back(0);
        }
        Cell& cell = line.cells[column];
        cell.block = open[column];
        widths[cell.block] = std::max(widths[cell.block], cell.width + kPadding);
      }
    }
    return widths;
  }

  std::vector<Line> lines_;
};

}  // namespace

void TableWriter::write(std::string_view text) { pending_ += text; }

void TableWriter::addRow(const std::vector<std::string>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) pending_ += '\t';
    pending_ += cells[i];
  }
  pending_ += '\n';
}

std::string TableWriter::flush() {
  std::string out;
  std::vector<Line> lines;
  Line line{{}, true};
  size_t cellStart = 0;
  auto endCell = [&](size_t pos) {
    std::string_view text = std::string_view(pending_).substr(cellStart, pos - cellStart);
    line.cells.push_back(Cell{text, codePointCount(text), 0});
    cellStart = pos + 1;
  };
  for (size_t pos = 0; pos < pending_.size(); ++pos) {
    const char c = pending_[pos];
    if (c == '\t' || c == '\v') {
      endCell(pos);
    } else if (c == '\n' || c == '\f') {
      endCell(pos);
      lines.push_back(std::move(line));
      line = Line{{}, true};
      if (c == '\f') {
        Section(std::move(lines)).writeTo(out);
        lines.clear();
      }
    }
  }
  // Unfinished text: an empty trailing cell is no cell at all, so a line
  // "a\t" ends with the unpadded cell "a".
  if (cellStart < pending_.size()) endCell(pending_.size());
  if (!line.cells.empty()) {
    line.newline = false;
    lines.push_back(std::move(line));
  }
  Section(std::move(lines)).writeTo(out);
  pending_.clear();
  return out;
}

}  // namespace base

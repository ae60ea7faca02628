#include "base/table_writer.h"

#include <algorithm>
#include <span>
#include <string_view>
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

// A line is a run of the table's cells; it has at least one.
struct Line {
  size_t first;  // index of its first cell
  size_t count;
  bool newline;  // false only for text left after the last line break
};

// A column block is a run of consecutive lines that have the column (a cell
// that is not the last of its line); it is as wide as its widest cell plus
// the padding. A line that has column c has every column before it, so the
// blocks open at any line are those of columns 0..n-1 and one pass over the
// lines finds them all. (No recursion per column: a line from the service
// may hold any number of tabs.) Returns the width of each block.
std::vector<size_t> assignBlocks(std::span<const Line> lines, std::vector<Cell>& cells) {
  std::vector<size_t> widths;  // by block
  std::vector<size_t> open;    // the open block of each column
  for (const Line& line : lines) {
    const size_t columns = line.count - 1;
    if (open.size() > columns) open.resize(columns);
    for (size_t column = 0; column < columns; ++column) {
      if (column == open.size()) {
        open.push_back(widths.size());
        widths.push_back(0);
      }
      Cell& cell = cells[line.first + column];
      cell.block = open[column];
      widths[cell.block] = std::max(widths[cell.block], cell.width + kPadding);
    }
  }
  return widths;
}

// Lines between two '\f' (or the ends of the text) are aligned on their own.
void writeSection(std::span<const Line> lines, std::vector<Cell>& cells, std::string& out) {
  const std::vector<size_t> widths = assignBlocks(lines, cells);
  size_t size = 0;
  for (const Line& line : lines) {
    for (size_t column = 0; column + 1 < line.count; ++column) {
      size += widths[cells[line.first + column].block];
    }
    size += cells[line.first + line.count - 1].text.size() + (line.newline ? 1 : 0);
  }
  out.reserve(out.size() + size);
  for (const Line& line : lines) {
    for (size_t column = 0; column < line.count; ++column) {
      const Cell& cell = cells[line.first + column];
      out += cell.text;
      if (column + 1 < line.count) out.append(widths[cell.block] - cell.width, ' ');
    }
    if (line.newline) out += '\n';
  }
}

bool endsCell(char c) { return c == '\t' || c == '\v' || c == '\n' || c == '\f'; }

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
  std::string out = alignTable(pending_);
  pending_.clear();
  return out;
}

std::string alignTable(std::string_view text) {
  // Every cell is made once into room made once: a long table's cells would
  // otherwise be copied at each growth.
  std::vector<Cell> cells;
  cells.reserve(std::count_if(text.begin(), text.end(), endsCell) + 1);
  std::vector<Line> lines;
  std::string out;
  size_t section = 0;    // the first line of the section being gathered
  size_t lineStart = 0;  // the first cell of the line being gathered
  size_t cellStart = 0;
  auto endCell = [&](size_t pos) {
    std::string_view cell = text.substr(cellStart, pos - cellStart);
    cells.push_back(Cell{cell, codePointCount(cell)});
    cellStart = pos + 1;
  };
  auto endLine = [&](bool newline) {
    lines.push_back(Line{lineStart, cells.size() - lineStart, newline});
    lineStart = cells.size();
  };
  auto endSection = [&] {
    writeSection(std::span<const Line>(lines).subspan(section), cells, out);
    section = lines.size();
  };
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '\t' || c == '\v') {
      endCell(pos);
    } else if (c == '\n' || c == '\f') {
      endCell(pos);
      endLine(true);
      if (c == '\f') endSection();
    }
  }
  // Unfinished text: an empty trailing cell is no cell at all, so a line
  // "a\t" ends with the unpadded cell "a".
  if (cellStart < text.size()) endCell(text.size());
  if (cells.size() > lineStart) endLine(false);
  endSection();
  return out;
}

}  // namespace base

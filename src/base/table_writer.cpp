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
  size_t width;  // in characters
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
    std::vector<size_t> widths;
    format(0, lines_.size(), widths, out);
  }

 private:
  // A cell takes part in alignment when it is not the last of its line.
  bool hasColumn(size_t line, size_t column) const {
    return column + 1 < lines_[line].cells.size();
  }

  // Aligns lines [begin, end) whose first widths.size() columns are already
  // fixed: each run of lines that has the next column fixes its width, and
  // the run is aligned recursively for the columns after it.
  void format(size_t begin, size_t end, std::vector<size_t>& widths, std::string& out) const {
    const size_t column = widths.size();
    for (size_t i = begin; i < end; ++i) {
      if (!hasColumn(i, column)) continue;
      writeLines(begin, i, widths, out);
      begin = i;
      size_t width = 0;
      for (; i < end && hasColumn(i, column); ++i) {
        width = std::max(width, lines_[i].cells[column].width + kPadding);
      }
      widths.push_back(width);
      format(begin, i, widths, out);
      widths.pop_back();
      begin = i;
      // Line i lacks the column, so the loop may step past it; it is
      // written with the lines that follow.
    }
    writeLines(begin, end, widths, out);
  }

  void writeLines(size_t begin, size_t end, const std::vector<size_t>& widths,
                  std::string& out) const {
    for (size_t i = begin; i < end; ++i) {
      const Line& line = lines_[i];
      for (size_t j = 0; j < line.cells.size(); ++j) {
        const Cell& cell = line.cells[j];
        out += cell.text;
        if (j < widths.size() && widths[j] > cell.width) out.append(widths[j] - cell.width, ' ');
      }
      if (line.newline) out += '\n';
    }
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
    line.cells.push_back(Cell{text, codePointCount(text)});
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

#include "cli/text_output.h"

#include <algorithm>

#include "base/table_writer.h"
#include "base/terminal_text.h"
#include "base/unicode_text.h"
#include "platform/prefault.h"

namespace cli {

Inert Inert::line(std::string_view outside) { return Inert(base::inertLine(outside)); }

Inert Inert::text(std::string_view outside) { return Inert(base::inertText(outside)); }

Inert Inert::log(std::string_view outside, bool keepColour) {
  return Inert(base::inertLog(outside, keepColour));
}

Text& Text::log(base::InertLogStream& stream, std::string_view outside) {
  stream.append(text_, outside);
  return *this;
}

Text& Text::endLog(base::InertLogStream& stream) {
  stream.finish(text_);
  return *this;
}

Text& Text::line(std::string_view outside) {
  base::appendInertLine(text_, outside);
  return *this;
}

Text& Text::text(std::string_view outside) {
  text_ += base::inertText(outside);
  return *this;
}

void TextTable::nextCell() {
  if (rowStarted_) {
    endCell();
    pending_ += '\t';
  } else if (pending_.capacity() - pending_.size() < blockSlack) {
    // Rows never straddle blocks; a row longer than the room left grows
    // its block.
    startBlock();
  }
  rowStarted_ = true;
  cellStart_ = pending_.size();
  cellWidth_ = uncounted;
}

void TextTable::startBlock() {
  // A long table keeps its text in blocks of rows, each made once with its
  // pages faulted in at once: one page at a time, as the cells touch them,
  // costs several times as much, and a text grown by doubling would copy
  // and fault in three times what it holds.
  constexpr size_t blockBytes = 64 << 10;
  if (!pending_.empty()) blocks_.push_back(std::move(pending_));
  pending_ = std::string();
  pending_.reserve(blockBytes);
  platform::prefault(pending_.data(), pending_.capacity());
}

void TextTable::endCell() {
  size_t width = cellWidth_ != uncounted
                     ? cellWidth_
                     : base::codePointCount(std::string_view(pending_).substr(cellStart_));
  if (cellsInRow_ == widths_.size()) widths_.push_back(0);
  widths_[cellsInRow_] = std::max(widths_[cellsInRow_], width);
  ++cellsInRow_;
}

TextTable& TextTable::word(Words words) {
  nextCell();
  pending_ += words.view();
  return *this;
}

TextTable& TextTable::number(int64_t n) {
  nextCell();
  pending_ += std::to_string(n);
  cellWidth_ = pending_.size() - cellStart_;  // digits and a sign
  return *this;
}

TextTable& TextTable::inert(std::string_view outside) {
  nextCell();
  // Made inert straight into the table: a listing of thousands of rows
  // makes no string per cell.
  if (base::isPrintableAscii(outside)) {
    pending_ += outside;
    cellWidth_ = outside.size();
  } else {
    base::appendInertLine(pending_, outside);
  }
  return *this;
}

TextTable& TextTable::time(const base::Timestamp& t) {
  nextCell();
  base::appendShortTime(pending_, t);
  cellWidth_ = pending_.size() - cellStart_;  // digits, '-', ' ' and ':'
  return *this;
}

TextTable& TextTable::endRow() {
  if (rowStarted_) endCell();
  if (rowCells_ && *rowCells_ != cellsInRow_) gridBroken_ = true;
  rowCells_ = cellsInRow_;
  cellsInRow_ = 0;
  ++rows_;
  pending_ += '\n';
  rowStarted_ = false;
  return *this;
}

bool TextTable::isGrid() const {
  return !rowStarted_ && rowCells_ && !gridBroken_ && *rowCells_ > 0;
}

void TextTable::alignGrid(std::string& out, const std::function<void()>& full) const {
  for (const std::string& block : blocks_) alignRows(block, out, full);
  alignRows(pending_, out, full);
}

void TextTable::alignRows(std::string_view rest, std::string& out,
                          const std::function<void()>& full) const {
  constexpr size_t pieceBytes = 64 << 10;
  const size_t columns = *rowCells_;
  while (!rest.empty()) {
    for (size_t c = 0; c + 1 < columns; ++c) {
      size_t tab = rest.find('\t');
      std::string_view cell = rest.substr(0, tab);
      out += cell;
      out.append(widths_[c] + 2 - base::codePointCount(cell), ' ');
      rest.remove_prefix(tab + 1);
    }
    size_t newline = rest.find('\n');
    out += rest.substr(0, newline + 1);
    rest.remove_prefix(newline + 1);
    if (full && out.size() >= pieceBytes) full();
  }
}

Text TextTable::flush() {
  Text aligned;
  // Rows of one shape (the usual table) are aligned from the widths known
  // already; anything else the general way, which also knows column blocks.
  if (isGrid()) {
    size_t padded = 0;  // the padded columns' widths with their padding, per row
    for (size_t c = 0; c + 1 < *rowCells_; ++c) padded += widths_[c] + 2;
    size_t bytes = pending_.size();
    for (const std::string& block : blocks_) bytes += block.size();
    aligned.text_.reserve(bytes + rows_ * padded);
    alignGrid(aligned.text_, {});
  } else {
    std::string rows;
    for (const std::string& block : blocks_) rows += block;
    rows += pending_;
    aligned.text_ = base::alignTable(rows);
  }
  *this = TextTable();
  return aligned;
}

void TextTable::writeTo(TextOutput out) {
  if (!isGrid()) {
    out << flush();
    return;
  }
  Text piece;
  alignGrid(piece.text_, [&out, &piece] {
    out << piece;
    piece.clear();
  });
  out << piece;
  *this = TextTable();
}

}  // namespace cli

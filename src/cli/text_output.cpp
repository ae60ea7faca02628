/*
 * Turns outside text into its inert form through the base functions, and gathers table rows as one
 * tab-separated string. The cell methods call nextCell before they add their content, endRow
 * closes the row, and flush aligns what was gathered and hands it over as a Text.
 */
#include "cli/text_output.h"

#include "base/table_writer.h"
#include "base/terminal_text.h"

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
  // The tab goes before a cell, not after it, so "a", 7, "b" become "a\t7\tb\n" with no empty cell
  // at the end.
  if (rowStarted_) pending_ += '\t';
  rowStarted_ = true;
}

TextTable& TextTable::word(Words words) {
  nextCell();
  pending_ += words.view();
  return *this;
}

TextTable& TextTable::number(int64_t n) {
  nextCell();
  pending_ += std::to_string(n);
  return *this;
}

TextTable& TextTable::inert(std::string_view outside) {
  nextCell();
  // Made inert straight into the table: a listing of thousands of rows
  // makes no string per cell.
  base::appendInertLine(pending_, outside);
  return *this;
}

TextTable& TextTable::endRow() {
  pending_ += '\n';
  rowStarted_ = false;
  return *this;
}

Text TextTable::flush() {
  Text aligned;
  // Stored as it is, because outside cells were made inert on their way into pending_.
  aligned.text_ = base::alignTable(pending_);
  pending_.clear();
  rowStarted_ = false;
  return aligned;
}

}  // namespace cli

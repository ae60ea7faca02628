/*
 * Runs a fresh Reader over one text per call; the calls differ in how strings are kept and whether
 * bytes after the value count.
 */
#include "base/json_reader.h"

namespace json {

using detail::invalidChar;
using detail::PieceSink;
using detail::Reader;
using detail::Texts;

base::Result<Document> parse(std::string_view doc) {
  Reader reader(doc, Texts::Copied);
  PLOVEX_TRY_ASSIGN(auto v, reader.value());
  reader.skipSpace();
  if (!reader.atEnd()) return base::fail(invalidChar(reader.peek(), "after top-level value"));
  return Document(v, reader.takeStorage());
}

// What follows the value is not looked at: `1 x` gives 1 here, while parse fails at the x.
base::Result<Document> parseFirst(std::string_view doc) {
  Reader reader(doc, Texts::Copied);
  PLOVEX_TRY_ASSIGN(auto v, reader.value());
  return Document(v, reader.takeStorage());
}

// String values view `doc`, which must outlive the Document.
base::Result<Document> parseFirstRawStrings(std::string_view doc) {
  Reader reader(doc, Texts::RawStrings);
  PLOVEX_TRY_ASSIGN(auto v, reader.value());
  return Document(v, reader.takeStorage());
}

base::Result<void> decodeRawString(std::string_view raw,
                                   const std::function<void(std::string_view)>& piece) {
  Reader reader(raw, Texts::Copied);
  PieceSink pieces(piece);
  auto ok = reader.decodeRawText(pieces);
  // Runs under 64 KiB may still wait in the sink; after a fault, this hands on the text decoded
  // before it.
  pieces.flush();
  return ok;
}

base::Result<void> forEachElement(std::string_view doc, const ElementFunction& each) {
  Reader reader(doc, Texts::Viewed);
  return reader.elements(each);
}

}  // namespace json

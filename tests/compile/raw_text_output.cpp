// Compiled by the raw_text_output test: as it is, it must compile; with one
// of the RAW_* macros defined, text of unknown origin goes to the output or
// into composed text unmade inert, and the compiler must refuse it.
#include <string>
#include <string_view>

#include "cli/text_output.h"

int main() {
  base::StringOutput stream;
  cli::TextOutput out(stream);
  const std::string fromService = "a\x1b]0;title\x07";
  const std::string_view view = fromService;
  const char* pointer = fromService.c_str();
  char buffer[4] = {'a', '\x1b', '[', '\0'};
  (void)view;
  (void)pointer;
  (void)buffer;
#ifdef RAW_STRING
  out << fromService;
#endif
#ifdef RAW_VIEW
  out << view;
#endif
#ifdef RAW_POINTER
  out << pointer;
#endif
#ifdef RAW_BUFFER
  out << buffer;
#endif
#ifdef RAW_IN_TEXT
  cli::Text() << fromService;
#endif
#ifdef RAW_IN_TABLE
  cli::TextTable().word(view);
#endif
  cli::Text line;
  line << "Name: " << cli::Inert::line(fromService) << ' ' << 42;
  line.line(fromService);
  out << line << "\n" << cli::Inert::text(fromService);
  cli::TextTable table;
  table.word("NAME").inert(fromService).endRow();
  out << table.flush();
  return stream.str().find('\x1b') == std::string::npos ? 0 : 1;
}

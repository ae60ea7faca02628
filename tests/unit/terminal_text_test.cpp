#include "base/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TerminalText, ControlsBecomeVisibleText) {
  struct Case {
    std::string name;
    std::string in;
    std::string text;  // inertText
    std::string line;  // inertLine
  };
  // A control byte becomes ^ and the byte with bit 0x40 flipped, so 0x1b gives ^[ and 0x7f gives
  // ^?. C1 characters are named by code point, and a byte that is not valid UTF-8 is written as \x
  // and two hex digits. Some literals are split because a hex escape would swallow a following hex
  // digit, such as the a after \xff.
  const Case cases[] = {
      {"plain ASCII", "abc-123 ~!", "abc-123 ~!", "abc-123 ~!"},
      {"UTF-8 letters and symbols", "Caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x9a\x80",
       "Caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x9a\x80", "Caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x9a\x80"},
      {"tab and line feed", "a\tb\nc", "a\tb\nc", "a^Ib^Jc"},
      {"carriage return", "ok\rforged", "ok^Mforged", "ok^Mforged"},
      {"window title", "\x1b]0;pwned\x07", "^[]0;pwned^G", "^[]0;pwned^G"},
      {"clear screen", "\x1b[2J\x1b[H", "^[[2J^[[H", "^[[2J^[[H"},
      {"clipboard", "\x1b]52;c;aGk=\x1b\\", "^[]52;c;aGk=^[\\", "^[]52;c;aGk=^[\\"},
      {"NUL, DEL, unit separator", std::string("a\0b\x7f\x1f", 5), "a^@b^?^_", "a^@b^?^_"},
      {"C1 CSI and OSC",
       "\xc2\x9b"
       "31m\xc2\x9d",
       "<U+009B>31m<U+009D>", "<U+009B>31m<U+009D>"},
      {"edges of C1", "\xc2\x80\xc2\x9f\xc2\xa0", "<U+0080><U+009F>\xc2\xa0",
       "<U+0080><U+009F>\xc2\xa0"},
      {"invalid bytes",
       "\x9b\xff"
       "a\xc2",
       "\\x9b\\xffa\\xc2", "\\x9b\\xffa\\xc2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::inertText(c.in), c.text);
    EXPECT_EQ(base::inertLine(c.in), c.line);
    EXPECT_EQ(base::inertLog(c.in, false), c.text);
  }
}

TEST(TerminalText, LogsKeepColourOnlyOnATerminal) {
  struct Case {
    std::string name;
    std::string in;
    std::string terminal;
    std::string file;
  };
  // Only ESC [ followed by digits and semicolons and a final m counts as colour; the ? in ESC[?25l
  // or an H at the end rules it out.
  const Case cases[] = {
      {"colour and reset", "\x1b[1;32mok\x1b[0m\n", "\x1b[1;32mok\x1b[0m\n", "^[[1;32mok^[[0m\n"},
      {"bare reset", "\x1b[m", "\x1b[m", "^[[m"},
      {"cursor movement is not colour", "\x1b[2A", "^[[2A", "^[[2A"},
      {"other final byte", "\x1b[31;1H", "^[[31;1H", "^[[31;1H"},
      {"private parameters", "\x1b[?25l", "^[[?25l", "^[[?25l"},
      {"cut short", "\x1b[31", "^[[31", "^[[31"},
      {"OSC inside a log", "\x1b]8;;http://x\x07link", "^[]8;;http://x^Glink",
       "^[]8;;http://x^Glink"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::inertLog(c.in, true), c.terminal);
    EXPECT_EQ(base::inertLog(c.in, false), c.file);
  }
}

// Whatever the pieces a log comes in, the stream writes what inertLog
// writes for the whole: pieces of every size from one byte up cut each
// colour sequence and character at every point.
TEST(TerminalText, LogInPiecesIsTheLogWhole) {
  using namespace std::string_literals;
  const std::string cases[] = {
      "\x1b[1;32mok\x1b[0m\n\x1b[m done\x1b[31",
      "\x1b[2A\x1b[?25l\x1b]0;title\x07\x1b\x1b[m\x1b",
      "\x1b[" + std::string(40, '7') + "m and \x1b[" + std::string(40, ';') + "x",
      // A std::string literal keeps the NUL inside it.
      "NUL\0 DEL\x7f US\x1f BS\b\r\n\tend\r"s,
      "C1 \xc2\x9b"
      "31m\xc2\x9d \xc2\x80\xc2\x9f\xc2\xa0 \xc2",
      "UTF-8 \xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x9a\x80\xe2\x82",
      "cut and invalid \xe2\x82X \xf0\x9f\x9a \xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80 \xff\x80",
      "\xef\xbf\xbd replaced \xf0\x9f\x9a",
  };
  for (const std::string& log : cases) {
    for (bool keepColour : {true, false}) {
      SCOPED_TRACE(testing::Message() << log << (keepColour ? " on a terminal" : " to a file"));
      const std::string whole = base::inertLog(log, keepColour);
      // The largest size passes the log as one piece. When a size does not divide the length,
      // substr clamps the last piece.
      for (size_t size = 1; size <= log.size(); ++size) {
        base::InertLogStream stream(keepColour);
        std::string out;
        for (size_t at = 0; at < log.size(); at += size) {
          stream.append(out, std::string_view(log).substr(at, size));
        }
        // A log may end inside a sequence, such as ESC[31 or a lone \xc2, and only finish tells
        // the stream that no more bytes will settle it.
        stream.finish(out);
        ASSERT_EQ(out, whole) << "pieces of " << size;
      }
    }
  }
}

// Controls at every place of the words and blocks of sixteen bytes a long
// text is read in, alone and two to a word, and a character of several
// bytes right after one: each takes its form in place and the text around
// it stays as it is.
TEST(TerminalText, ControlsAtEveryPlaceOfAWord) {
  struct Form {
    std::string in;
    std::string text;  // inertText and inertLog to a file
    std::string line;  // inertLine
  };
  const Form forms[] = {
      {"\x1b", "^[", "^["},
      {"\t", "\t", "^I"},
      {"\n", "\n", "^J"},
      {"\x7f", "^?", "^?"},
      {"\r\x01", "^M^A", "^M^A"},
      {"\x1f\xc3\xa9", "^_\xc3\xa9", "^_\xc3\xa9"},
      {"\x07\xc2\x9b", "^G<U+009B>", "^G<U+009B>"},
  };
  for (const Form& f : forms) {
    for (size_t before = 0; before < 40; ++before) {
      SCOPED_TRACE(testing::Message() << f.text << " after " << before << " bytes");
      const std::string a(before, 'a'), b = "b=1;", c(20, 'c');
      std::string in = a + f.in + b + f.in + c;
      EXPECT_EQ(base::inertText(in), a + f.text + b + f.text + c);
      EXPECT_EQ(base::inertLog(in, false), a + f.text + b + f.text + c);
      EXPECT_EQ(base::inertLine(in), a + f.line + b + f.line + c);
    }
  }
}

TEST(TerminalText, PrintableAsciiIsFoundAtEveryLengthAndPlace) {
  for (size_t length = 0; length <= 20; ++length) {
    SCOPED_TRACE(length);
    std::string text(length, 'a');
    if (length > 0) text.front() = ' ', text.back() = '~';  // the ends of the range
    EXPECT_TRUE(base::isPrintableAscii(text));
    for (size_t at = 0; at < length; ++at) {
      for (char bad : {'\x1f', '\x7f', '\x80', '\xff', '\t'}) {
        SCOPED_TRACE(testing::Message()
                     << "byte " << int(static_cast<unsigned char>(bad)) << " at " << at);
        std::string with = text;
        with[at] = bad;
        EXPECT_FALSE(base::isPrintableAscii(with));
      }
    }
  }
}

// A long text is made inert as its parts are, one after another, wherever
// the writer's internal buffer fills: self-contained parts of every kind,
// with plain runs of every length between them, are joined far past a few
// KiB; and a colour code longer than that buffer stays whole on a terminal.
TEST(TerminalText, LongTextIsItsPartsMadeInert) {
  const std::string parts[] = {
      "plain text ", "\x1b[1;32mgreen\x1b[0m", "\t\n",         "\x07\x7f\r", "\xc2\x9b\xc2\xa0",
      "\xff\x80",    "\xe2\x9c\x93",           "\x1b]0;t\x07",
  };
  std::string text;
  std::string asText, asLine, asColourLog, asLog;
  for (int i = 0; i < 5000; ++i) {
    std::string part = parts[i % std::size(parts)] + std::string(i % 11, 'x');
    text += part;
    asText += base::inertText(part);
    asLine += base::inertLine(part);
    asColourLog += base::inertLog(part, true);
    asLog += base::inertLog(part, false);
  }
  ASSERT_GT(text.size(), 16u << 10);
  EXPECT_EQ(base::inertText(text), asText);
  EXPECT_EQ(base::inertLine(text), asLine);
  std::string appended = "before ";
  base::appendInertLine(appended, text);
  EXPECT_EQ(appended, "before " + asLine);
  EXPECT_EQ(base::inertLog(text, true), asColourLog);
  EXPECT_EQ(base::inertLog(text, false), asLog);

  const std::string longColour = "\x1b[" + std::string(10000, '1') + "m";
  EXPECT_EQ(base::inertLog("a" + longColour + "b", true), "a" + longColour + "b");
  EXPECT_EQ(base::inertLog(longColour, false), "^[" + longColour.substr(1));
}

TEST(TerminalText, BodyExcerptCutsOnACharacterBoundary) {
  const std::string euro = "\xe2\x82\xac";
  struct Case {
    std::string name;
    std::string body;
    size_t limit;
    std::string want;
  };
  // The limit counts bytes. Eight digits and the three-byte euro sign make 11, so a limit of 10
  // falls inside the sign and the cut moves back to 8; seven digits and the sign end exactly at 10
  // and stay.
  const Case cases[] = {
      {"short body whole", "short", 10, "short"},
      {"exactly the limit", "0123456789", 10, "0123456789"},
      {"one byte over", "0123456789x", 10, "0123456789... (11 bytes)"},
      {"character split by the limit", "12345678" + euro, 10, "12345678... (11 bytes)"},
      {"character ends at the limit", "1234567" + euro + "x", 10,
       "1234567" + euro + "... (11 bytes)"},
      {"invalid bytes are cut where they fall", "123456789\x80\x80", 10,
       "123456789\x80... (11 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::bodyExcerpt(c.body, c.limit), c.want);
  }
  std::string huge(1 << 20, 'x');
  EXPECT_EQ(base::bodyExcerpt(huge), std::string(2048, 'x') + "... (1048576 bytes)");
}

}  // namespace

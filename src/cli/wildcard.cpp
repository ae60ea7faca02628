#include "cli/wildcard.h"

namespace cli {

namespace {

enum class Outcome { Match, NoMatch, AbortAll, AbortToStarStar };

// Patterns and paths are read as if they were C strings: past the end is a
// zero byte. Neither can hold a real zero byte (patterns with one are
// refused when they are parsed; names cannot).
unsigned char at(std::string_view s, size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

bool isAsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isAsciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isAsciiPrint(unsigned char c) { return c >= 0x20 && c <= 0x7e; }

// Whether `c` is in the named class; nothing when the name is unknown.
std::optional<bool> inClass(std::string_view name, unsigned char c) {
  if (name == "alnum") return isAsciiAlpha(c) || isAsciiDigit(c);
  if (name == "alpha") return isAsciiAlpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 0x20 || c == 0x7f;
  if (name == "digit") return isAsciiDigit(c);
  if (name == "graph") return isAsciiPrint(c) && c != ' ';
  if (name == "lower") return c >= 'a' && c <= 'z';
  if (name == "print") return isAsciiPrint(c);
  if (name == "punct") {
    return isAsciiPrint(c) && c != ' ' && !isAsciiAlpha(c) && !isAsciiDigit(c);
  }
  if (name == "space") return isAsciiSpace(c);
  if (name == "upper") return c >= 'A' && c <= 'Z';
  if (name == "xdigit") {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  return std::nullopt;
}

enum class SetRead { Closed, NeverClosed, UnknownClass };

struct SetResult {
  SetRead read;
  bool matched;
  size_t end;  // the index of the closing "]"
};

// Reads the set whose "[" is at `p` and says whether `t` is in it. The set
// is read whole whatever `t` is, so the same walk also tells whether the
// set is well formed (it is never closed, or names an unknown class).
SetResult readSet(std::string_view pat, size_t p, unsigned char t) {
  unsigned char pc = at(pat, ++p);
  if (pc == '^') pc = '!';
  bool negated = pc == '!';
  if (negated) pc = at(pat, ++p);
  unsigned char prev = 0;
  bool matched = false;
  do {
    if (pc == 0) return {SetRead::NeverClosed, false, p};
    if (pc == '\\') {
      pc = at(pat, ++p);
      if (pc == 0) return {SetRead::NeverClosed, false, p};
      if (t == pc) matched = true;
    } else if (pc == '-' && prev != 0 && at(pat, p + 1) != 0 && at(pat, p + 1) != ']') {
      pc = at(pat, ++p);
      if (pc == '\\') {
        pc = at(pat, ++p);
        if (pc == 0) return {SetRead::NeverClosed, false, p};
      }
      if (t <= pc && t >= prev) matched = true;
      pc = 0;  // a range cannot start where one ended
    } else if (pc == '[' && at(pat, p + 1) == ':') {
      size_t nameStart = p + 2;
      p = nameStart;
      while ((pc = at(pat, p)) != 0 && pc != ']') ++p;
      if (pc == 0) return {SetRead::NeverClosed, false, p};
      if (p == nameStart || pat[p - 1] != ':') {
        // No ":]": the "[" is an ordinary member.
        p = nameStart - 2;
        pc = '[';
        if (t == pc) matched = true;
        continue;
      }
      auto in = inClass(pat.substr(nameStart, p - nameStart - 1), t);
      if (!in) return {SetRead::UnknownClass, false, p};
      if (*in) matched = true;
      pc = 0;
    } else if (t == pc) {
      matched = true;
    }
  } while (prev = pc, (pc = at(pat, ++p)) != ']');
  return {SetRead::Closed, matched != negated, p};
}

Outcome match(std::string_view pat, size_t p, std::string_view text, size_t t, bool pathname) {
  for (; at(pat, p) != 0; ++t, ++p) {
    unsigned char pc = at(pat, p);
    unsigned char tc = at(text, t);
    if (tc == 0 && pc != '*') return Outcome::AbortAll;
    switch (pc) {
      case '\\':
        pc = at(pat, ++p);
        if (tc != pc) return Outcome::NoMatch;
        continue;
      case '?':
        if (pathname && tc == '/') return Outcome::NoMatch;
        continue;
      case '[': {
        SetResult set = readSet(pat, p, tc);
        if (set.read != SetRead::Closed) return Outcome::AbortAll;
        if (!set.matched || (pathname && tc == '/')) return Outcome::NoMatch;
        p = set.end;
        continue;
      }
      case '*': {
        bool matchSlash;
        size_t first = p;
        if (at(pat, ++p) == '*') {
          while (at(pat, ++p) == '*') {
          }
          unsigned char next = at(pat, p);
          if (!pathname) {
            matchSlash = true;
          } else if ((first == 0 || pat[first - 1] == '/') &&
                     (next == 0 || next == '/' || (next == '\\' && at(pat, p + 1) == '/'))) {
            // "**/" may stand for no directory at all: "a/**/b" matches "a/b".
            if (next == '/' && match(pat, p + 1, text, t, pathname) == Outcome::Match) {
              return Outcome::Match;
            }
            matchSlash = true;
          } else {
            matchSlash = false;  // "**" inside a segment is a plain "*"
          }
        } else {
          matchSlash = !pathname;
        }
        if (at(pat, p) == 0) {
          if (!matchSlash && text.find('/', t) != std::string_view::npos) return Outcome::NoMatch;
          return Outcome::Match;
        }
        if (!matchSlash && at(pat, p) == '/') {
          // One "*" before a "/" takes the rest of this segment.
          size_t slash = text.find('/', t);
          if (slash == std::string_view::npos) return Outcome::NoMatch;
          t = slash;
          break;
        }
        for (;;) {
          if (tc == 0) break;
          // Before a literal, skip to where that literal occurs.
          if (!isWildcardSpecial(static_cast<char>(at(pat, p)))) {
            pc = at(pat, p);
            while ((tc = at(text, t)) != 0 && (matchSlash || tc != '/')) {
              if (tc == pc) break;
              ++t;
            }
            if (tc != pc) return Outcome::NoMatch;
          }
          Outcome rest = match(pat, p, text, t, pathname);
          if (rest != Outcome::NoMatch) {
            if (!matchSlash || rest != Outcome::AbortToStarStar) return rest;
          } else if (!matchSlash && tc == '/') {
            return Outcome::AbortToStarStar;
          }
          tc = at(text, ++t);
        }
        return Outcome::AbortAll;
      }
      default:
        if (tc != pc) return Outcome::NoMatch;
        continue;
    }
  }
  return at(text, t) != 0 ? Outcome::NoMatch : Outcome::Match;
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view text, bool pathname) {
  return match(pattern, 0, text, 0, pathname) == Outcome::Match;
}

std::optional<std::string_view> wildcardFault(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (i + 1 == pattern.size()) return "ends in a lone \"\\\"";
      ++i;
    } else if (pattern[i] == '[') {
      SetResult set = readSet(pattern, i, 0);
      if (set.read == SetRead::UnknownClass) return "names an unknown [:class:]";
      if (set.read == SetRead::NeverClosed) return "has a \"[\" that is never closed";
      i = set.end;
    }
  }
  return std::nullopt;
}

}  // namespace cli

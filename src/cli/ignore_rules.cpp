/*
 * Turns the text of an ignore file into patterns and decides which of them applies to a path.
 * Parsing does the analysis once, noting for each pattern whether it concerns a name or a whole
 * path and how much of it is literal, so that matching can often compare strings and skip the
 * wildcard matcher. Matching runs from the last pattern back to the first, and the parent-aware
 * variant repeats it for each directory above the path.
 */
#include "cli/ignore_rules.h"

#include "base/quote.h"
#include "cli/wildcard.h"

namespace cli {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Drops trailing spaces unless a backslash keeps them ("a\ " keeps one).
// Tabs stay: only spaces are trimmed.
std::string_view trimTrailingSpaces(std::string_view line) {
  size_t end = line.size();
  // Start of the current run of unescaped spaces; any other character clears it. In "a b  " the
  // run at 1 is cleared by "b" and a new one starts at 3, leaving "a b".
  size_t firstTrailingSpace = std::string_view::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ') {
      if (firstTrailingSpace == std::string_view::npos) firstTrailingSpace = i;
      continue;
    }
    // Skips the escaped character so that it cannot start a run. A backslash at the very end
    // returns the line whole, which keeps it there for the fault check in parse().
    if (c == '\\') {
      ++i;
      if (i == line.size()) return line;
    }
    firstTrailingSpace = std::string_view::npos;
  }
  if (firstTrailingSpace != std::string_view::npos) end = firstTrailingSpace;
  return line.substr(0, end);
}

size_t literalLength(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (isWildcardSpecial(pattern[i])) return i;
  }
  return pattern.size();
}

base::Error lineError(std::string_view source, size_t line, std::string_view pattern,
                      std::string_view what) {
  return base::Error(std::string(source) + ":" + std::to_string(line) + ": pattern " +
                     base::quote(pattern) + " " + std::string(what));
}

// Tries the cheap comparisons first: a pattern without wildcards must equal the name, and "*.log"
// needs only a name ending in ".log".
bool matchesName(const IgnorePattern& p, std::string_view name) {
  if (p.literalLength == p.text.size()) return name == p.text;
  if (p.starThenLiteral) return name.ends_with(std::string_view(p.text).substr(1));
  return wildcardMatch(p.text, name, false);
}

bool matchesPath(const IgnorePattern& p, std::string_view path) {
  std::string_view pattern = p.text;
  size_t literal = p.literalLength;
  if (pattern.starts_with('/')) {
    pattern.remove_prefix(1);
    literal--;
  }
  // The part before the first wildcard is compared as it is, and a "**"
  // right after it counts as starting a segment.
  if (literal > 0) {
    if (literal > path.size() || path.substr(0, literal) != pattern.substr(0, literal)) {
      return false;
    }
    pattern.remove_prefix(literal);
    path.remove_prefix(literal);
    if (pattern.empty() && path.empty()) return true;
  }
  return wildcardMatch(pattern, path, true);
}

}  // namespace

base::Result<IgnoreRules> IgnoreRules::parse(std::string_view text, std::string_view source) {
  IgnoreRules rules;
  // Left in, the mark would become part of the first pattern or hide a leading "#".
  if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
  size_t lineNumber = 0;
  while (!text.empty()) {
    size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    // Counted before any line is skipped, so blank lines and comments do not shift the numbers in
    // errors.
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    // Must come before the trimming, or the carriage return would shield the spaces in front of
    // it.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) {
      return base::fail(lineError(source, lineNumber, line, "holds a zero byte"));
    }
    line = trimTrailingSpaces(line);
    if (line.empty()) continue;

    IgnorePattern pattern;
    pattern.line = lineNumber;
    std::string_view body = line;
    if (body.starts_with('!')) {
      pattern.negated = true;
      body.remove_prefix(1);
    }
    if (body.ends_with('/')) {
      pattern.directoryOnly = true;
      body.remove_suffix(1);
    }
    if (body.empty()) return base::fail(lineError(source, lineNumber, line, "names nothing"));
    if (auto fault = wildcardFault(body)) {
      return base::fail(lineError(source, lineNumber, line, *fault));
    }
    // Judged after the trailing "/" is gone: "logs/" still matches at any depth, while "/logs" and
    // "a/logs" are matched against the whole path.
    pattern.nameOnly = body.find('/') == std::string_view::npos;
    pattern.text = std::string(body);
    pattern.literalLength = literalLength(body);
    pattern.starThenLiteral =
        body.size() > 1 && body[0] == '*' && literalLength(body.substr(1)) == body.size() - 1;
    rules.patterns_.push_back(std::move(pattern));
  }
  return rules;
}

std::optional<IgnoreMatch> IgnoreRules::match(std::string_view path, bool directory) const {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Going backwards makes the first hit the last matching pattern. With "*.log" followed by
  // "!keep.log", the path "keep.log" meets the "!" pattern first and is not ignored.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    const IgnorePattern& p = *it;
    if (p.directoryOnly && !directory) continue;
    if (p.nameOnly ? matchesName(p, name) : matchesPath(p, path)) {
      return IgnoreMatch{p.line, !p.negated};
    }
  }
  return std::nullopt;
}

std::optional<IgnoreMatch> IgnoreRules::matchWithParents(std::string_view path,
                                                         bool directory) const {
  // For "a/b/c.txt" this asks about "a", then "a/b", both as directories. A parent matched by a
  // "!" pattern does not end the search; only an ignored one does.
  for (size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    auto parent = match(path.substr(0, slash), true);
    if (parent && parent->ignored) return parent;
  }
  return match(path, directory);
}

}  // namespace cli

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cli {

// The file at the top of a deployed directory that names what to leave out.
inline constexpr std::string_view ignoreFileName = ".plovexignore";

// One pattern of an ignore file, as matching needs it.
struct IgnorePattern {
  std::string text;  // without its "!" and its trailing "/"
  size_t line = 0;
  bool negated = false;          // "!pattern" takes a path back in
  bool directoryOnly = false;    // "pattern/"
  bool nameOnly = false;         // no "/" inside: matches the last element at any depth
  size_t literalLength = 0;      // how much of `text` holds no wildcard
  bool starThenLiteral = false;  // "*.log": decided by comparing the tail
};

// The pattern that decided about a path.
struct IgnoreMatch {
  size_t line = 0;
  bool ignored = false;  // false when the deciding pattern is a "!" one
};

// The patterns of an ignore file with the meaning ignore files have in
// version control: the last pattern that matches a path decides.
class IgnoreRules {
 public:
  // Parses the text of an ignore file; `source` names it in errors. A
  // malformed pattern (a "[" never closed, an unknown [:class:], a lone "\"
  // at the end, nothing left beside "!" and "/", a zero byte) is an error
  // naming its line: version control takes such a line silently and then
  // matches nothing with it, which is never what was meant.
  static base::Result<IgnoreRules> parse(std::string_view text, std::string_view source);

  // The pattern that decides about `path` (relative, "/"-separated) on its
  // own, or nothing. Its parent directories are not looked at: a walk that
  // does not enter an ignored directory never asks about what lies inside.
  std::optional<IgnoreMatch> match(std::string_view path, bool directory) const;

  // Like match(), but a path inside an ignored directory is decided by the
  // pattern that ignores the directory, whatever later patterns say.
  std::optional<IgnoreMatch> matchWithParents(std::string_view path, bool directory) const;

  bool empty() const { return patterns_.empty(); }
  const std::vector<IgnorePattern>& patterns() const { return patterns_; }

 private:
  std::vector<IgnorePattern> patterns_;
};

}  // namespace cli

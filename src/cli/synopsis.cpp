/*
 * Splits a synopsis at its spaces and keeps the words in angle or square brackets, as views into
 * the synopsis text, so the result is good only while that text lives.
 */
#include "cli/synopsis.h"

namespace cli {

std::vector<SynopsisArgument> synopsisArguments(const Command& command) {
  std::vector<SynopsisArgument> arguments;
  std::string_view rest = command.synopsis;
  while (!rest.empty()) {
    size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Shorter words, such as "[]" or the empty word between two spaces, have no name inside
    // brackets.
    if (word.size() < 3 || word == "[flags]") continue;
    bool required = word.front() == '<' && word.back() == '>';
    bool optional = word.front() == '[' && word.back() == ']';
    if (required || optional) arguments.push_back({word.substr(1, word.size() - 2), optional});
  }
  return arguments;
}

}  // namespace cli

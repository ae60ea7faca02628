// Writes the files the build makes from the command table: a shell's
// completion script, or the manual page from its template.
//
//   generate_docs completion bash|zsh|fish OUTPUT
//   generate_docs manual TEMPLATE OUTPUT

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/concat.h"
#include "cli/completion_scripts.h"
#include "cli/manual_page.h"

namespace {

int failed(const std::string& message) {
  std::fprintf(stderr, "generate_docs: %s\n", message.c_str());
  return 1;
}

// Writes the text to a file beside the output and renames it into place, so
// that a failed run never leaves a half-written file that looks current.
bool writeFile(const std::string& path, const std::string& text) {
  std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(partial.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    return failed("usage: generate_docs completion <shell> <output> | manual <template> <output>");
  }
  std::string_view what = argv[1];
  std::string text;
  if (what == "completion") {
    auto shell = cli::shellNamed(argv[2]);
    if (!shell) return failed(std::string("unknown shell: ") + argv[2]);
    text = cli::completionScript(*shell);
  } else if (what == "manual") {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) return failed(std::string("cannot read ") + argv[2]);
    std::stringstream read;
    read << in.rdbuf();
    auto page = cli::manualPage(read.str());
    if (!page) return failed(base::concat(argv[2], ": ", page.error().message()));
    text = *page;
  } else {
    return failed(base::concat("unknown output: ", what));
  }
  if (!writeFile(argv[3], text)) return failed(std::string("cannot write ") + argv[3]);
  return 0;
}

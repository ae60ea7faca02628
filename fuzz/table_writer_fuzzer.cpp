// The aligned-column writer on arbitrary text, written in pieces (some of
// them many times over, as a long listing is) and flushed.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/table_writer.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> pieces;
  size_t lineEnds = 0;
  while (input.remaining_bytes() > 0 && pieces.size() < 64) {
    int copies = input.ConsumeIntegralInRange(1, 64);
    std::string piece = input.ConsumeRandomLengthString(4096);
    for (int i = 0; i < copies; ++i) pieces.push_back(piece);
  }

  base::TableWriter table;
  std::string all;
  for (const std::string& piece : pieces) {
    table.write(piece);
    all += piece;
  }
  lineEnds = std::count(all.begin(), all.end(), '\n') + std::count(all.begin(), all.end(), '\f');
  std::string out = table.flush();

  // Separators turn into padding and '\f' into '\n'; every line end stays.
  FUZZ_CHECK(out.find_first_of("\t\v\f") == std::string::npos);
  FUZZ_CHECK(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) == lineEnds);
  FUZZ_CHECK(out.size() >= all.size() - std::count(all.begin(), all.end(), '\t') -
                               std::count(all.begin(), all.end(), '\v'));

  // A flush starts afresh: the same text gives the same table.
  table.write(all);
  FUZZ_CHECK(table.flush() == out);
  return 0;
}

// Compiled by the discarded_result test twice: as it is, it must compile;
// with DISCARD defined, the dropped Result must stop the compiler.
#include "base/error.h"

base::Result<int> answer() { return 42; }
base::Result<void> check() { return base::fail("refused"); }

int main() {
#ifdef DISCARD
  check();
#endif
  auto value = answer();
  return value ? 0 : 1;
}

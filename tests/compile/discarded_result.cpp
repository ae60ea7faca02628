// Compiled by the discarded_result test: as it is, it must compile; with
// DISCARD_RESULT or DISCARD_OUTCOME defined, the dropped client Result or dev
// server Outcome must stop the compiler.
#include "base/error.h"
#include "outcome.h"

base::Result<int> answer() { return 42; }
base::Result<void> check() { return base::fail("refused"); }
devservice::Outcome<int> lookUp() { return devservice::refuse(404, "no such instance"); }

int main() {
#ifdef DISCARD_RESULT
  check();
#endif
#ifdef DISCARD_OUTCOME
  lookUp();
#endif
  auto value = answer();
  auto found = lookUp();
  return value && !found ? 0 : 1;
}

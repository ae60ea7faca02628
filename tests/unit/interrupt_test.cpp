#include "platform/interrupt.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t ownHandlerCalls = 0;
extern "C" void ownHandler(int) { ownHandlerCalls = ownHandlerCalls + 1; }

// Sets SIGINT's handling for a test and puts the test process's own back.
class SigintAs {
 public:
  explicit SigintAs(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &saved_);
  }
  ~SigintAs() { ::sigaction(SIGINT, &saved_, nullptr); }

 private:
  struct sigaction saved_ = {};
};

TEST(InterruptCatcher, NotesCtrlCThenGivesTheHandlerBack) {
  SigintAs own(ownHandler);
  ownHandlerCalls = 0;
  {
    platform::InterruptCatcher catcher;
    EXPECT_FALSE(catcher.requested());
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(catcher.requested());
    EXPECT_EQ(ownHandlerCalls, 0);
  }
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(ownHandlerCalls, 1);
  // A new catcher starts without the old Ctrl-C.
  platform::InterruptCatcher again;
  EXPECT_FALSE(again.requested());
}

TEST(InterruptCatcher, AnIgnoredCtrlCStaysIgnored) {
  SigintAs ignored(SIG_IGN);
  platform::InterruptCatcher catcher;
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_FALSE(catcher.requested());
}

}  // namespace

/*
 * Checks that errors can be wrapped with context without losing what they carry, and that an exit
 * status can travel inside an error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace {

struct Refusal {
  int code;
};

TEST(Error, WrapJoinsMessagesAndKeepsCause) {
  base::Error inner = base::Error::withPayload("no such file", Refusal{7});
  base::Error outer = base::Error::wrap("read credentials", inner);
  EXPECT_EQ(outer.message(), "read credentials: no such file");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "no such file");
  // The payload stays with the error that carries it.
  EXPECT_EQ(outer.payload<Refusal>(), nullptr);
  // Searches the causes too, so a caller can find the Refusal through the added context; payload
  // looks at the outer error alone.
  ASSERT_NE(outer.findInChain<Refusal>(), nullptr);
  EXPECT_EQ(outer.findInChain<Refusal>()->code, 7);
}

TEST(Error, ExitRequestCarriesStatus) {
  base::Error e = base::exitRequest(base::ExitStatus::Usage);
  ASSERT_NE(e.payload<base::ExitRequest>(), nullptr);
  EXPECT_EQ(e.payload<base::ExitRequest>()->status, base::ExitStatus::Usage);
  EXPECT_EQ(e.message(), "exit status 2");
}

}  // namespace

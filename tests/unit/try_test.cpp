#include "base/try.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "outcome.h"

namespace {

struct Refusal {
  int code;
};

base::Error refusal() {
  return base::Error::wrap("outer", base::Error::withPayload("inner", Refusal{42}));
}

// Stands in for a call with a side effect: counts how often it is evaluated.
struct Source {
  bool ok;
  int calls = 0;

  base::Result<void> check() {
    ++calls;
    if (!ok) return base::fail(refusal());
    return {};
  }
  base::Result<int> number() {
    ++calls;
    if (!ok) return base::fail(refusal());
    return 7;
  }
  base::Result<std::unique_ptr<int>> owned() {
    ++calls;
    if (!ok) return base::fail(refusal());
    return std::make_unique<int>(9);
  }
};

void expectRefusal(const base::Error& e) {
  EXPECT_EQ(e.message(), "outer: inner");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "inner");
  ASSERT_NE(e.findInChain<Refusal>(), nullptr);
  EXPECT_EQ(e.findInChain<Refusal>()->code, 42);
}

// Each function reaches its last line only when nothing failed before it.
base::Result<std::string> tryVoid(Source& s) {
  PLOVEX_TRY(s.check());
  return "after";
}

base::Result<std::string> tryDroppingValue(Source& s) {
  PLOVEX_TRY(s.number());
  return "after";
}

base::Result<int> tryAssign(Source& s) {
  PLOVEX_TRY_ASSIGN(int n, s.number());
  PLOVEX_TRY_ASSIGN(auto p, s.owned());  // two on one function: distinct names
  return n + *p;
}

base::Result<int> tryAssignExisting(Source& s) {
  int n = 0;
  PLOVEX_TRY_ASSIGN(n, s.number());
  return n * 2;
}

base::Result<std::unique_ptr<int>> tryMoveOnly(Source& s) {
  PLOVEX_TRY_ASSIGN(std::unique_ptr<int> p, s.owned());
  *p += 1;
  return p;
}

TEST(Try, PassesFailuresOnUnchangedAndValuesThrough) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "value" : "failure");
    Source a{ok}, b{ok}, c{ok}, d{ok}, e{ok};
    auto rVoid = tryVoid(a);
    auto rDropped = tryDroppingValue(b);
    auto rAssigned = tryAssign(c);
    auto rExisting = tryAssignExisting(d);
    auto rMoveOnly = tryMoveOnly(e);
    // Every expression is evaluated exactly once, whatever its outcome.
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(c.calls, ok ? 2 : 1);  // the second call is not reached after a failure
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(e.calls, 1);
    if (ok) {
      EXPECT_EQ(rVoid, "after");
      EXPECT_EQ(rDropped, "after");
      EXPECT_EQ(rAssigned, 16);
      EXPECT_EQ(rExisting, 14);
      ASSERT_TRUE(rMoveOnly);
      ASSERT_NE(*rMoveOnly, nullptr);
      EXPECT_EQ(**rMoveOnly, 10);
    } else {
      for (const base::Error* err : {&rVoid.error(), &rDropped.error(), &rAssigned.error(),
                                     &rExisting.error(), &rMoveOnly.error()}) {
        expectRefusal(*err);
      }
    }
  }
}

// A named Result is read, not emptied: its value is copied into the variable.
TEST(Try, AssignFromNamedResultCopies) {
  base::Result<std::string> named = std::string("kept");
  auto copy = [&]() -> base::Result<std::string> {
    PLOVEX_TRY_ASSIGN(std::string s, named);
    return s + "!";
  };
  EXPECT_EQ(copy(), "kept!");
  EXPECT_EQ(named, "kept");
}

// The dev server's Outcome carries its refusal through the same macros.
devservice::Outcome<int> halve(int n) {
  if (n % 2 != 0) return devservice::refuse(400, "odd: " + std::to_string(n));
  return n / 2;
}

devservice::Outcome<int> quarter(int n) {
  PLOVEX_TRY_ASSIGN(int half, halve(n));
  return halve(half);
}

TEST(Try, CarriesDevServiceRefusals) {
  EXPECT_EQ(quarter(8), 2);
  auto refused = quarter(6);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 400);
  EXPECT_EQ(refused.error().message, "odd: 3");
}

TEST(Try, WithContextWrapsOnlyFailures) {
  auto passed = base::withContext("reading", base::Result<int>(5));
  EXPECT_EQ(passed, 5);

  auto failed = base::withContext("reading", base::Result<int>(base::fail(refusal())));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "reading: outer: inner");
  ASSERT_NE(failed.error().cause(), nullptr);
  expectRefusal(*failed.error().cause());
}

}  // namespace

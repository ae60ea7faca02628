#pragma once

#include <string_view>
#include <tl/expected.hpp>
#include <utility>

#include "base/error.h"

// Passing a failure on to the caller, in one line instead of a hand-written
// check after every call:
//
//   PLOVEX_TRY(makeDirectories(dir, mode));
//     evaluates the expression (any tl::expected: a base::Result<T>, the dev
//     server's Outcome<T>) once and, if it failed, returns its error unchanged
//     from the enclosing function; a value, if any, is dropped.
//
//   PLOVEX_TRY_ASSIGN(auto body, readFile(path));
//     evaluates the expression once; on failure returns its error as above,
//     otherwise declares `body` as the value, moved out of a temporary
//     (copied when the expression names an existing object). The first
//     argument may also be an existing variable to assign to. It expands to
//     several statements, so it cannot be the unbraced body of an `if`.
//
// The enclosing function must return a tl::expected (Result, Outcome) whose
// error type takes the expression's error. Errors that need a context in
// front go through base::withContext first:
//
//   PLOVEX_TRY_ASSIGN(auto user, base::withContext("verifying token", client.Me()));
//
// Macros, not functions, because only a macro can return from the caller.
// Standard C++: no statement expressions, so the value is declared in the
// caller's scope under a name made unique by the counter.

#define PLOVEX_TRY(...)                                                            \
  do {                                                                             \
    auto&& plovex_try_result_ = (__VA_ARGS__);                                     \
    if (!plovex_try_result_)                                                       \
      return ::tl::make_unexpected(                                                \
          std::forward<decltype(plovex_try_result_)>(plovex_try_result_).error()); \
  } while (false)

#define PLOVEX_TRY_ASSIGN(decl, ...) \
  PLOVEX_TRY_ASSIGN_IMPL_(PLOVEX_TRY_NAME_(plovex_try_value_, __COUNTER__), decl, __VA_ARGS__)

#define PLOVEX_TRY_ASSIGN_IMPL_(tmp, decl, ...)                                     \
  auto&& tmp = (__VA_ARGS__);                                                       \
  if (!tmp) return ::tl::make_unexpected(std::forward<decltype(tmp)>(tmp).error()); \
  decl = *std::forward<decltype(tmp)>(tmp)

#define PLOVEX_TRY_NAME_(prefix, n) PLOVEX_TRY_CONCAT_(prefix, n)
#define PLOVEX_TRY_CONCAT_(a, b) a##b

namespace base {

// The result unchanged if it holds a value; otherwise its error wrapped as
// failWrapped(context, ...) does, keeping the original as the cause.
template <class T>
Result<T> withContext(std::string_view context, Result<T> result) {
  if (!result) return failWrapped(context, std::move(result.error()));
  return result;
}

}  // namespace base

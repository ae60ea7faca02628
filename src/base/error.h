#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

#include "base/exit_status.h"

namespace base {

// An error value: a message, optionally the error it wraps (its cause) and
// optionally a typed payload that callers can test for (an API refusal, a
// transport failure stage, a request to end the process).
//
// A payload belongs to the error that carries it: wrapping an error hides
// the inner payload from payload<T>() on the outer one, so a caller that must
// see an API refusal receives it unwrapped.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  template <class Payload>
  static Error withPayload(std::string message, Payload payload) {
    Error e(std::move(message));
    e.payload_ = std::move(payload);
    return e;
  }

  // "context: inner message", keeping inner as the cause.
  static Error wrap(std::string_view context, Error inner) {
    Error e(std::string(context) + ": " + inner.message_);
    e.cause_ = std::make_shared<const Error>(std::move(inner));
    return e;
  }

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  template <class Payload>
  const Payload* payload() const {
    return std::any_cast<Payload>(&payload_);
  }

  // The first error in the cause chain, this one included, that carries a
  // payload of this type.
  template <class Payload>
  const Payload* findInChain() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (auto* p = e->payload<Payload>()) return p;
    }
    return nullptr;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::any payload_;
};

// A value or the Error that kept it from being made. Dropping one unread is
// a warning (an error in the project's own builds): a failure nobody looks at
// is a bug. Failures are made with fail()/failWrapped() only, passed on with PLOVEX_TRY.
template <class T>
class [[nodiscard]] Result : public tl::expected<T, Error> {
 public:
  using tl::expected<T, Error>::expected;
};

// The one way to return a failure: `return base::fail(...)`.
using Failure = tl::unexpected<Error>;

inline Failure fail(std::string message) { return Failure(Error(std::move(message))); }

inline Failure fail(Error error) { return Failure(std::move(error)); }

inline Failure failWrapped(std::string_view context, Error inner) {
  return Failure(Error::wrap(context, std::move(inner)));
}

// Carried as a payload by an Error that ends the process with this status
// once it reaches main: the text the user needs has already been written.
struct ExitRequest {
  ExitStatus status;
};

inline Error exitRequest(ExitStatus status) {
  return Error::withPayload("exit status " + std::to_string(static_cast<int>(status)),
                            ExitRequest{status});
}

}  // namespace base

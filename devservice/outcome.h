#pragma once

#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace devservice {

// A refusal with the HTTP status that carries it to the client. Failures
// outside a request (the server cannot start) use 500.
struct Failure {
  int status;
  std::string message;
};

// A value or the refusal that kept it from being made. Like the client's
// Result, dropping one unread does not compile in the project's own builds:
// a refusal nobody looks at would turn into a reply that claims success.
template <class T>
class [[nodiscard]] Outcome : public tl::expected<T, Failure> {
 public:
  using tl::expected<T, Failure>::expected;
};

// The one way to fail in the dev service: a new refusal, or one passed on.
inline tl::unexpected<Failure> refuse(int status, std::string message) {
  return tl::unexpected<Failure>(Failure{status, std::move(message)});
}

inline tl::unexpected<Failure> refuse(Failure failure) {
  return tl::unexpected<Failure>(std::move(failure));
}

}  // namespace devservice

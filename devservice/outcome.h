#pragma once

#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace devservice {

// A refusal with the HTTP status that carries it to the client.
struct Failure {
  int status;
  std::string message;
};

template <class T>
using Outcome = tl::expected<T, Failure>;

inline tl::unexpected<Failure> refuse(int status, std::string message) {
  return tl::unexpected<Failure>(Failure{status, std::move(message)});
}

}  // namespace devservice

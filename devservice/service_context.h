#pragma once

#include <string>

#include "state.h"

namespace devservice {

// What the routes need besides the request.
struct ServiceContext {
  State& state;
  std::string publicBase;  // "http://127.0.0.1:<port>", no trailing slash
  int port = 0;
  bool autoApprove = false;
};

}  // namespace devservice

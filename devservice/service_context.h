#pragma once

#include <string>

#include "sign_in.h"
#include "site_store.h"

namespace devservice {

// What the routes need besides the request.
struct ServiceContext {
  SignIn& signIn;
  SiteStore& sites;
  std::string publicBase;  // "http://127.0.0.1:<port>", no trailing slash
  int port = 0;
  bool autoApprove = false;
};

}  // namespace devservice

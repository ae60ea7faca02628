#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace devservice {

using TimePoint = std::chrono::system_clock::time_point;

// A deployed site's files by their relative "/"-separated name. Shared, never
// changed once published, so a request can serve a file outside the lock.
using SiteFiles = std::map<std::string, std::string>;

struct Account {
  int64_t id = 0;
  std::string email;
  std::string password;
  std::string apiKey;
  TimePoint createdAt;
};

struct Instance {
  int64_t id = 0;
  std::string instanceId;
  int64_t userId = 0;  // 0: unowned (anonymous deploy, not yet claimed)
  std::optional<std::string> name;
  int64_t activeDeploymentId = 0;
  TimePoint createdAt;

  std::string shortId() const { return instanceId.substr(0, 8); }
};

struct Deployment {
  int64_t id = 0;
  int64_t instanceId = 0;  // numeric id of the instance
  std::string status;      // "building", "live", "superseded" or "canceled"
  std::string buildLog;
  TimePoint createdAt;
  std::optional<TimePoint> finishedAt;  // none while building
};

struct AccessGrant {
  std::string accessToken;
  int64_t expiresIn = 0;  // seconds
};

struct DeviceAuthorization {
  std::string deviceCode;
  std::string userCode;
  int64_t expiresIn = 0;  // seconds
  int64_t interval = 0;   // seconds
};

// Where an instance's live files are served: a host of its own under
// "localhost", so that no site shares an origin with the API, the sign-in
// pages or another site; e.g. "http://1a2b3c4d.localhost:8080/".
inline std::string siteUrl(int port, const Instance& instance) {
  return "http://" + instance.shortId() + ".localhost:" + std::to_string(port) + "/";
}

}  // namespace devservice

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "devservice_fixture.h"

namespace {

using devservice_test::json;
using devservice_test::kApiKey;
using devservice_test::shortIdOf;
using devservice_test::TestService;

TestService withBuildTime(std::chrono::seconds buildTime, uint64_t maxStorage = 0) {
  return TestService([&](devservice::Config& config) {
    config.buildTime = buildTime;
    if (maxStorage != 0) config.maxStorageBytes = maxStorage;
  });
}

// A deployment builds for the build time on the server's clock, a log line
// a second, and only then goes live and supersedes the one before; until
// then the site serves what it served.
TEST(DevServiceBuild, DeploymentsBuildThenGoLive) {
  TestService service = withBuildTime(std::chrono::seconds(3));
  nlohmann::json first = service.deploy({{"index.html", "v1"}}, kApiKey);
  const std::string site = shortIdOf(first["site"]);
  const std::string url = first["url"];
  const std::string received = "Received 1 file (2 bytes)\n";
  auto line = [](int second) { return "Building (" + std::to_string(second) + "s of 3s)\n"; };

  struct Step {
    std::string name;
    int advance;           // seconds the clock moves first
    bool redeploy;         // then "v2" is deployed to the site
    int newest;            // the newest deployment's id
    std::string status;    // its status
    std::string log;       // its build log
    std::string finished;  // its finished_at, "" while it builds
    std::string served;    // what the site serves ("" for 404)
  };
  const Step steps[] = {
      {"just deployed", 0, false, 1, "building", received, "", ""},
      {"one second in", 1, false, 1, "building", received + line(1), "", ""},
      {"two seconds in", 1, false, 1, "building", received + line(1) + line(2), "", ""},
      {"done", 1, false, 1, "live",
       received + line(1) + line(2) + line(3) + "Published to " + url + "\n",
       "2026-12-15T22:44:10Z", "v1"},
      {"a redeploy builds while the old one serves", 5, true, 2, "building", received, "", "v1"},
      {"seconds passed unseen are all logged", 2, false, 2, "building",
       received + line(1) + line(2), "", "v1"},
      {"long done when looked at", 30, false, 2, "live",
       received + line(1) + line(2) + line(3) + "Published to " + url + "\n",
       "2026-12-15T22:44:18Z", "v2"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    service.advance(step.advance);
    if (step.redeploy) service.deploy({{"index.html", "v2"}}, kApiKey, site);
    nlohmann::json list = json(service.get("/api/v1/instances/" + site + "/deployments", kApiKey));
    ASSERT_EQ(list.size(), static_cast<size_t>(step.newest));
    const nlohmann::json& newest = list[0];
    EXPECT_EQ(newest["id"], step.newest);
    EXPECT_EQ(newest["status"], step.status);
    EXPECT_EQ(newest["build_log"]["String"], step.log);
    EXPECT_EQ(newest["finished_at"]["Valid"], !step.finished.empty());
    if (!step.finished.empty()) {
      EXPECT_EQ(newest["finished_at"]["Time"], step.finished);
    }
    // The older one stays live until the newer one is.
    if (list.size() == 2) {
      EXPECT_EQ(list[1]["status"], step.status == "live" ? "superseded" : "live");
    }
    auto logs = json(service.get(
        "/api/v1/instances/" + site + "/deployments/" + std::to_string(step.newest) + "/logs",
        kApiKey));
    EXPECT_EQ(logs, (nlohmann::json{{"logs", step.log}, {"status", step.status}}));

    auto served = service.getAt(site + ".localhost", "/");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, step.served.empty() ? 404 : 200);
    if (!step.served.empty()) {
      EXPECT_EQ(served->body, step.served);
    }
    nlohmann::json instance = json(service.get("/api/v1/instances/" + site, kApiKey));
    int active = step.served.empty() ? 0 : step.served == "v1" ? 1 : 2;
    EXPECT_EQ(instance["properties"].value("active_deployment_id", 0), active);
  }
}

// While a build runs, the files it replaces are still served, so both
// count against the storage cap; a deleted instance's build is dropped with
// its files.
TEST(DevServiceBuild, BuildingFilesCountAgainstStorage) {
  TestService service = withBuildTime(std::chrono::seconds(2), 100);
  const devservice_test::Files files{{"index.html", std::string(35, 'x')}};  // 45 bytes
  std::string site = shortIdOf(service.deploy(files, kApiKey)["site"]);
  service.advance(2);
  EXPECT_EQ(service.storedBytes(), 45u);
  service.deploy(files, kApiKey, site);  // 45 live and 45 building
  auto full = service.post("/api/v1/deploy", devservice_test::deployBody(files, site), kApiKey);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 507);
  EXPECT_EQ(devservice_test::errorOf(full),
            "not enough storage on this server: the deploy needs 45 bytes, 10 of 100 bytes are "
            "free (see --max-storage)");

  EXPECT_EQ(service.del("/api/v1/instances/" + site, kApiKey)->status, 204);
  EXPECT_EQ(service.storedBytes(), 0u);
  service.deploy({{"index.html", std::string(90, 'y')}}, kApiKey);  // all of it free again
}

}  // namespace

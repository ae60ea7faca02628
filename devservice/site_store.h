#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"
#include "records.h"

namespace devservice {

inline constexpr uint64_t defaultMaxStorageBytes = uint64_t{256} * 1024 * 1024;

struct SiteStoreOptions {
  // The most bytes (names and contents) that the live files of all sites may
  // hold together.
  uint64_t maxStorageBytes = defaultMaxStorageBytes;
  std::function<TimePoint()> clock;  // empty: the system clock
  // How long each new deployment builds: it stays "building", with a log
  // line for each second, and goes live when the time is up. 0: at once.
  std::chrono::seconds buildTime{0};
};

// The instances, their deployments and live files, behind one mutex. Every
// member function locks it and hands out copies, so callers never hold
// references into it. Builds move on with the clock: every member function
// first brings them up to the present, so no timer is needed.
class SiteStore {
 public:
  explicit SiteStore(SiteStoreOptions options);

  struct Published {
    Instance instance;
    std::string claimToken;  // only for an unowned instance
  };
  // A new deployment: of the owner's instance named by `site`, or of a new
  // instance (unowned, with a claim token, when there is no owner). `port`
  // is where the sites are served, for the build log.
  Outcome<Published> deploy(std::optional<int64_t> owner, std::string_view site, SiteFiles files,
                            int port);
  Outcome<Instance> claim(int64_t userId, std::string_view claimToken);

  std::vector<Instance> instances(int64_t userId);
  Outcome<Instance> createInstance(int64_t userId);
  // `identifier` is a full instance id, a short id or a custom name.
  Outcome<Instance> instance(int64_t userId, std::string_view identifier);
  Outcome<Instance> rename(int64_t userId, std::string_view identifier, std::string_view name);
  Outcome<void> remove(int64_t userId, std::string_view identifier);
  // Newest first.
  Outcome<std::vector<Deployment>> deployments(int64_t userId, std::string_view identifier);
  Outcome<Deployment> deployment(int64_t userId, std::string_view identifier, int64_t deploymentId);

  // The live files of the instance with this short id or custom name; null
  // when there are none.
  std::shared_ptr<const SiteFiles> liveFiles(std::string_view label);
  // What the live files of all sites hold now, names and contents.
  uint64_t storedBytes();

 private:
  struct StoredInstance {
    Instance record;
    bool deleted = false;
    std::shared_ptr<const SiteFiles> files;
    uint64_t bytes = 0;  // of `files`
  };

  // A deployment whose files go live when its build time is up.
  struct Build {
    int64_t deploymentId = 0;
    std::shared_ptr<const SiteFiles> files;
    uint64_t bytes = 0;
    std::string url;
    int64_t loggedSeconds = 0;  // build log lines written so far
  };

  TimePoint now() const;
  // Writes the log lines of the seconds passed and finishes the builds
  // whose time is up, oldest first.
  void settle();
  void finish(Build& build);
  void cancelBuilds(int64_t instanceId, TimePoint when);
  StoredInstance* findOwned(int64_t userId, std::string_view identifier);
  const StoredInstance* findOwned(int64_t userId, std::string_view identifier) const;
  Outcome<StoredInstance*> addInstance(int64_t userId);
  void dropFiles(StoredInstance& stored);

  SiteStoreOptions options_;
  mutable std::mutex mutex_;
  std::vector<StoredInstance> instances_;                    // index: id - 1
  std::vector<Deployment> deployments_;                      // index: id - 1
  std::map<std::string, int64_t, std::less<>> claimTokens_;  // to the instance's id
  uint64_t storedBytes_ = 0;
  std::vector<Build> builds_;  // in the order they finish
  uint64_t buildingBytes_ = 0;
};

}  // namespace devservice

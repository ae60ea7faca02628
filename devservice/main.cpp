// plovex-dev-server: a local stand-in for the Plovex service.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "options.h"
#include "secure_random.h"
#include "server.h"

namespace {

// Returns the random bytes as hex, so twice as many characters as `bytes`. If the random source
// fails the process ends with status 1, so a caller never has to handle a missing secret.
std::string drawSecret(size_t bytes) {
  auto secret = devservice::randomHex(bytes);
  if (!secret) {
    std::fprintf(stderr, "plovex-dev-server: %s\n", secret.error().message.c_str());
    std::exit(1);
  }
  return *secret;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = devservice::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "plovex-dev-server: %s\n\n%s", options.error().c_str(),
                 devservice::usageText().c_str());
    // Status 2 marks a bad command line; a server that cannot start gives 1.
    return 2;
  }
  // Answered before a secret is drawn or a port is opened.
  if (options->help) {
    std::fputs(devservice::usageText().c_str(), stdout);
    return 0;
  }

  // The signals are taken by sigwait below; the server's threads inherit the
  // blocked mask, so none of them is interrupted.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // This must come before the server is made and started: a thread created earlier would keep the
  // signals unblocked, and Ctrl-C could then end the process without reaching server.stop().
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // 12 random bytes make a password of 24 hex digits, and 24 bytes an API key of 48. The seed
  // stays in a local because drawn secrets are printed from it further down.
  devservice::AccountSeed account{options->email,
                                  options->password ? *options->password : drawSecret(12),
                                  options->apiKey ? *options->apiKey : drawSecret(24)};
  devservice::Config config;
  config.port = options->port;
  config.accounts.push_back(account);
  config.autoApprove = options->autoApprove;
  config.maxStorageBytes = options->maxStorageBytes;
  config.deviceInterval = std::chrono::seconds(options->deviceInterval);
  config.deviceExpires = std::chrono::seconds(options->deviceExpires);
  config.buildTime = std::chrono::seconds(options->buildTimeSeconds);
  if (!options->quiet) {
    config.accessLog = [](const std::string& line) { std::fputs((line + "\n").c_str(), stderr); };
  }

  devservice::Server server(config);
  // With --port 0 the real port is known only after the start, so the lines below print the number
  // returned here and not options->port.
  auto port = server.start();
  if (!port) {
    std::fprintf(stderr, "plovex-dev-server: %s\n", port.error().message.c_str());
    return 1;
  }
  std::printf("plovex-dev-server: a local stand-in for the Plovex service\n");
  std::printf("Account:  %s\n", account.email.c_str());
  // Secrets drawn here must be shown, or nobody could sign in; the ones the
  // user chose are not echoed back.
  std::printf("Password: %s\n", options->password ? "(as given)" : account.password.c_str());
  std::printf("API key:  %s\n", options->apiKey ? "(as given)" : account.apiKey.c_str());
  std::printf("Sites:    http://<short id or name>.localhost:%d/\n", *port);
  if (options->autoApprove) {
    std::printf("Auto-approve: on; sign-in pages approve without the password\n");
  } else {
    std::printf("Sign-in pages approve only with the account's password\n");
  }
  if (options->buildTimeSeconds > 0) {
    std::printf("Build time: %llds; each deployment goes live after it\n",
                static_cast<long long>(options->buildTimeSeconds));
  }
  std::printf("Listening on %s\n", server.baseUrl().c_str());
  // Standard output is fully buffered when it goes to a pipe or a file. Without the flush, a
  // script waiting for the address would see nothing while the process sleeps in sigwait.
  std::fflush(stdout);

  int signal = 0;
  // The main thread rests here until SIGINT or SIGTERM is pending; either one leads to the same
  // stop and status 0.
  sigwait(&stopSignals, &signal);
  server.stop();
  return 0;
}

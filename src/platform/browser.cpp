#include "platform/browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/quote.h"

extern char** environ;

namespace platform {

namespace {

std::vector<std::string> splitOn(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  while (true) {
    size_t at = text.find(separator);
    std::string_view piece = text.substr(0, at);
    if (!piece.empty()) pieces.emplace_back(piece);
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// Every "%s" replaced by the URL; the URL itself is not searched again.
std::string substituteUrl(const std::string& argument, const std::string& url, bool& used) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = argument.find("%s", from)) != std::string::npos; from = at + 2) {
    out.append(argument, from, at - from);
    out += url;
    used = true;
  }
  out.append(argument, from);
  return out;
}

std::vector<std::vector<std::string>> commandsFromList(std::string_view list,
                                                       const std::string& url) {
  std::vector<std::vector<std::string>> commands;
  for (const std::string& command : splitOn(list, ':')) {
    std::vector<std::string> words = splitOn(command, ' ');
    if (words.empty()) continue;
    bool used = false;
    for (size_t i = 1; i < words.size(); ++i) words[i] = substituteUrl(words[i], url, used);
    if (!used) words.push_back(url);
    commands.push_back(std::move(words));
  }
  return commands;
}

[[maybe_unused]] bool isSet(const EnvLookup& getenv, std::string_view name) {
  auto value = getenv(name);
  return value && !value->empty();
}

// Starts the command without waiting for it; its exit is collected in the
// background so that it does not stay a zombie.
base::Result<void> spawnDetached(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&files);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  // A session of its own keeps a Ctrl-C at our prompt away from the browser.
  short flags = POSIX_SPAWN_SETSIGMASK;
#ifdef POSIX_SPAWN_SETSID
  flags |= POSIX_SPAWN_SETSID;
#else
  flags |= POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setpgroup(&attributes, 0);
#endif
  posix_spawnattr_setflags(&attributes, flags);
  sigset_t noSignals;
  sigemptyset(&noSignals);
  posix_spawnattr_setsigmask(&attributes, &noSignals);

  pid_t pid = 0;
  int status = posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) {
    return base::fail("starting " + command[0] + ": " + std::strerror(status));
  }
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child is collected when we exit.
  }
  return {};
}

}  // namespace

std::vector<std::vector<std::string>> browserCommands(const EnvLookup& getenv,
                                                      const std::string& url) {
  if (auto list = getenv("BROWSER"); list && !list->empty()) {
    auto commands = commandsFromList(*list, url);
    if (!commands.empty()) return commands;
  }
#ifdef __APPLE__
  return {{"open", url}};
#else
  if (!isSet(getenv, "DISPLAY") && !isSet(getenv, "WAYLAND_DISPLAY")) return {};
  return {{"xdg-open", url}};
#endif
}

base::Result<void> openBrowser(const EnvLookup& getenv, const std::string& url) {
  // The URL may come from the service: never let it name a local file or
  // pass itself off as an option to the opener.
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return base::fail("refusing to open " + base::quote(url) + ": not an http or https URL");
  }
  auto commands = browserCommands(getenv, url);
  if (commands.empty()) {
    return base::fail("no browser available: set BROWSER, DISPLAY or WAYLAND_DISPLAY");
  }
  std::string failures;
  for (const auto& command : commands) {
    auto started = spawnDetached(command);
    if (started) return {};
    if (!failures.empty()) failures += "; ";
    failures += started.error().message();
  }
  return base::fail(failures);
}

}  // namespace platform

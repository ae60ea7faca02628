#include "cli/app.h"

#include <functional>
#include <string_view>

#include "base/terminal_text.h"
#include "cli/commands.h"

namespace cli {

namespace {

constexpr std::string_view usageText =
    "Usage: plovex-cli <command> [args...]\n"
    "\n"
    "Commands:\n"
    "  login                             Log in to Plovex\n"
    "  logout                            Log out and remove stored credentials\n"
    "  deploy <directory> [flags]        Deploy a directory\n"
    "  list                              List your instances\n"
    "  show <identifier>                 Show instance details\n"
    "  create                            Create a new instance\n"
    "  delete <identifier>               Delete an instance\n"
    "  rename <identifier> <name>        Rename an instance\n"
    "  deployments <instance>            List deployments for an instance\n"
    "  logs <instance> [deployment-id]   Show deployment build logs\n"
    "  help                              Show this help message\n";

using Handler = std::function<base::Result<void>(Env&, const Args&)>;

struct Command {
  std::string_view word;
  Handler handler;
};

// Handlers that take no arguments ignore whatever follows the command word.
Handler withoutArgs(base::Result<void> (*handler)(Env&)) {
  return [handler](Env& env, const Args&) { return handler(env); };
}

const Command* findCommand(std::string_view word) {
  static const Command commands[] = {
      {"login", runLogin},
      {"logout", withoutArgs(runLogout)},
      {"deploy", runDeploy},
      {"list", withoutArgs(runList)},
      {"ls", withoutArgs(runList)},
      {"show", runShow},
      {"info", runShow},
      {"create", withoutArgs(runCreate)},
      {"delete", runDelete},
      {"rm", runDelete},
      {"rename", runRename},
      {"deployments", runDeployments},
      {"deps", runDeployments},
      {"logs", runLogs},
  };
  for (const Command& command : commands) {
    if (command.word == word) return &command;
  }
  return nullptr;
}

}  // namespace

void printUsage(Env& env) { env.err << usageText; }

int run(const std::vector<std::string>& args, Env& env) {
  if (args.empty()) {
    printUsage(env);
    return 1;
  }
  const std::string& word = args[0];
  if (word == "help" || word == "-h" || word == "--help") {
    printUsage(env);
    return 0;
  }
  const Command* command = findCommand(word);
  if (command == nullptr) {
    env.err << "Unknown command: " << word << "\n\n";
    printUsage(env);
    return 1;
  }
  auto result = command->handler(env, Args(args.begin() + 1, args.end()));
  if (result) return 0;
  if (auto* exit = result.error().payload<base::ExitRequest>()) return exit->status;
  // The message may carry the service's words.
  env.err << "Error: " << base::inertText(result.error().message()) << "\n";
  return 1;
}

}  // namespace cli

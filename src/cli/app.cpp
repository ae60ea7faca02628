#include "cli/app.h"

#include <algorithm>
#include <string_view>

#include "base/try.h"
#include "cli/commands.h"
#include "cli/flags.h"

namespace cli {

namespace {

using base::ExitStatus;

// Notes whether the service refused a credential (HTTP 401) during the run.
class RefusalWatch : public platform::HttpTransport {
 public:
  explicit RefusalWatch(std::function<platform::HttpTransport&()> inner)
      : inner_(std::move(inner)) {}

  base::Result<platform::HttpResponse> send(const platform::HttpRequest& request) override {
    auto reply = inner_().send(request);
    if (reply && reply->status == 401) refused_ = true;
    return reply;
  }

  bool refused() const { return refused_; }

 private:
  std::function<platform::HttpTransport&()> inner_;
  bool refused_ = false;
};

bool isHelpWord(std::string_view arg) { return arg == "-h" || arg == "-help" || arg == "--help"; }

// The command's flags and positional arguments, or the exit request of a
// help word, a malformed flag or too many arguments (each already reported).
base::Result<Invocation> parseCommandLine(Env& env, const Command& command, const Args& args) {
  Invocation call{command, {}, {}, {}, {}};
  if (!command.parsesArgs) {
    call.args = args;
    return call;
  }
  // A help word asks for the usage whatever surrounds it, up to "--".
  auto flagsEnd = std::ranges::find(args, "--");
  if (std::any_of(args.begin(), flagsEnd, isHelpWord)) {
    printCommandUsage(env.out, command);
    return base::fail(base::exitRequest(ExitStatus::Success));
  }

  FlagSet flags(std::string(command.word), env.err);
  defineFlags(flags, command);
  flags.setUsage([&] { printCommandUsage(env.err, command); });
  flags.setHelp([&] { printCommandUsage(env.out, command); });
  flags.setSuggest(
      [&](const std::string& name) { return std::string(suggestFlag(name, command)); });
  PLOVEX_TRY(flags.parse(args));

  const Args& positional = flags.positional();
  if (positional.size() > command.maxArgs) {
    Text extra;
    for (size_t i = command.maxArgs; i < positional.size(); ++i) {
      if (i > command.maxArgs) extra << " ";
      extra.line(positional[i]);
    }
    env.err << (Text() << "Error: too many arguments: " << extra << "\n");
    printCommandUsage(env.err, command);
    return base::fail(base::exitRequest(ExitStatus::Usage));
  }
  if (positional.size() < command.minArgs || (command.minArgs > 0 && positional.front().empty())) {
    if (command.missingArgsShowsUsage) {
      printCommandUsage(env.err, command);
      return base::fail(base::exitRequest(ExitStatus::Failure));
    }
    return base::fail("usage: plovex-cli " + std::string(command.synopsis));
  }
  call.args = positional;
  for (const FlagDefinition& flag : command.flags) {
    std::string name(flag.name);
    if (flag.kind == FlagKind::Text) {
      call.texts[name] = flags.textValue(name);
    } else {
      call.switches[name] = flags.boolValue(name);
    }
    if (flags.isSet(name)) call.given.insert(name);
  }
  return call;
}

ExitStatus statusOf(const base::Error& error) {
  if (const auto* exit = error.payload<base::ExitRequest>()) return exit->status;
  return ExitStatus::Failure;
}

}  // namespace

ExitStatus run(const std::vector<std::string>& args, Env& env) {
  if (args.empty()) {
    printUsage(env.err);
    return ExitStatus::Failure;
  }
  const std::string& word = args[0];
  const Command* command = findCommand(word);
  if (command == nullptr) {
    env.err << "Unknown command: " << Inert::line(word) << "\n";
    if (auto suggestion = suggestCommand(word); !suggestion.empty()) {
      env.err << "Did you mean \"" << Words::composed(suggestion) << "\"?\n";  // a table word
    }
    env.err << "\n";
    printUsage(env.err);
    return ExitStatus::Failure;
  }

  auto call = parseCommandLine(env, *command, Args(args.begin() + 1, args.end()));
  if (!call) {
    // A missing argument is an ordinary error; the flag parser's own
    // failures have said what they had to say already.
    if (call.error().payload<base::ExitRequest>()) return statusOf(call.error());
    env.err << "Error: " << Inert::text(call.error().message()) << "\n";
    return ExitStatus::Failure;
  }

  // The command sees the transport through the watch, so a refused sign-in
  // can be named after its error.
  RefusalWatch watch(env.http);
  Env commandEnv = env;
  commandEnv.http = [&watch]() -> platform::HttpTransport& { return watch; };
  auto result = command->handler(commandEnv, *call);
  if (result) return ExitStatus::Success;
  if (result.error().payload<base::ExitRequest>()) return statusOf(result.error());
  // The message may carry the service's words.
  env.err << "Error: " << Inert::text(result.error().message()) << "\n";
  if (watch.refused() && !commandEnv.refusedCredentialHint.empty()) {
    env.err << Inert::text(commandEnv.refusedCredentialHint) << "\n";
  }
  return ExitStatus::Failure;
}

}  // namespace cli

/*
 * Runs the link, unlink and open commands. Linking checks the folder, looks the instance up at the
 * service and only then writes the link file, while unlinking works on the disk alone. Opening
 * takes its identifier from the argument or from the current folder's link, looks it up and prints
 * the site's address. The PLOVEX_TRY macros return early on failure, so a later step can rely on
 * the earlier ones.
 */
#include "base/terminal_text.h"
#include "base/try.h"
#include "cli/api_session.h"
#include "cli/commands.h"
#include "cli/link_file.h"
#include "cli/linked_instance.h"
#include "platform/files.h"

namespace cli {

namespace {

// The folder argument at `index`, "." when it is not given.
std::string folderArgument(const Args& args, size_t index) {
  return args.size() > index && !args[index].empty() ? args[index] : ".";
}

base::Result<void> requireDirectory(const std::string& dir) {
  auto info = platform::statPath(dir);
  // A path that cannot be examined and one that is no directory give the same message.
  if (!info || info->type != platform::FileType::Directory) {
    return base::fail(dir + " is not a directory");
  }
  return {};
}

}  // namespace

base::Result<void> runLink(Env& env, const Invocation& call) {
  const Args& args = call.args;
  std::string dir = folderArgument(args, 1);
  PLOVEX_TRY(requireDirectory(dir));
  PLOVEX_TRY_ASSIGN(auto session, newAPIClient(env, call));
  // Only an instance the service shows us, that is one of ours, is linked.
  auto instance = session.client.GetInstance(args[0]);
  if (!instance) return base::fail(apiErrorMessage(instance.error()));
  // The link keeps the short ID from the reply, not the text typed. Both fields must pass the
  // checks that decodeLink applies, or the file written here could not be read back.
  Link link{session.host, instance->ShortID()};
  if (!isLinkableInstance(link.instance)) {
    return base::fail("the service names the instance " + base::inertLine(link.instance) +
                      ", which cannot be written to a link file");
  }
  if (!isLinkableHost(link.host)) {
    return base::fail("the host " + link.host + " cannot be written to a link file");
  }
  PLOVEX_TRY(base::withContext("linking " + dir, writeLink(dir, link)));
  env.out << "Linked " << Inert::line(dir) << " to " << Inert::line(instance->DisplayName())
          << " on " << Inert::line(link.host) << "\n";
  return {};
}

base::Result<void> runUnlink(Env& env, const Invocation& call) {
  std::string dir = folderArgument(call.args, 0);
  PLOVEX_TRY(requireDirectory(dir));
  PLOVEX_TRY_ASSIGN(auto removed, base::withContext("unlinking " + dir, removeLink(dir)));
  if (removed) {
    env.out << "Unlinked " << Inert::line(dir) << "\n";
  } else {
    env.out << Inert::line(dir) << " is not linked\n";
  }
  return {};
}

base::Result<void> runOpen(Env& env, const Invocation& call) {
  const Args& args = call.args;
  PLOVEX_TRY_ASSIGN(auto session, newAPIClient(env, call));
  // Stays empty when an instance was typed; the 404 case below depends on that to choose its
  // message.
  std::optional<LinkedInstance> linked;
  std::string identifier;
  if (!args.empty() && !args[0].empty()) {
    identifier = args[0];
  } else {
    // The link is compared with the session's host, so the session has to exist before this.
    PLOVEX_TRY_ASSIGN(auto found, linkedInstance(".", session.host));
    if (!found) {
      return base::fail(
          "usage: plovex-cli open [instance] (without an instance, in a folder linked with "
          "plovex-cli link)");
    }
    linked = std::move(found);
    identifier = linked->link.instance;
  }
  auto instance = session.client.GetInstance(identifier);
  if (!instance) {
    base::Error failure(apiErrorMessage(instance.error()));
    const auto* refusal = apiclient::asAPIError(instance.error());
    // Only an identifier that came from the link gets the advice to unlink; a typed one gets the
    // service's own message.
    if (linked && refusal != nullptr && refusal->StatusCode == 404) {
      return base::fail(linkGoneMessage(*linked));
    }
    return base::fail(failure);
  }
  PLOVEX_TRY_ASSIGN(auto url, siteAddress(*instance, session.host));
  env.out << Inert::line(url) << "\n";
  // Where no browser can start, the address printed above is all there is.
  (void)env.openBrowser(url);
  return {};
}

}  // namespace cli

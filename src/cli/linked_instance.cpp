/*
 * Resolves a folder's link for a command about to call a given host, words the failures around it,
 * and builds the address of an instance's site. linkedInstance hands out a link only when its host
 * equals the caller's, together with the folder and path that the later messages need.
 */
#include "cli/linked_instance.h"

#include "base/shell_quote.h"
#include "base/terminal_text.h"
#include "base/try.h"

namespace cli {

namespace {

bool isLoopbackHost(const std::string& host) {
  return host.starts_with("localhost") || host.starts_with("127.0.0.1");
}

// ":<port>" of "name:<port>", or nothing.
std::string portPart(const std::string& host) {
  // "localhost:8080" gives ":8080", colon included, ready to be appended.
  size_t colon = host.rfind(':');
  if (colon == std::string::npos) return "";
  return host.substr(colon);
}

// One label of a host name: what may stand before the service's host
// without changing where the address leads.
bool isHostLabel(std::string_view label) {
  // 63 is the longest label DNS allows. Dots and slashes fail the loop below: "a/b" put before the
  // service's host would make "a" the host of the address.
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  for (char c : label) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

base::Result<std::optional<LinkedInstance>> linkedInstance(const std::string& dir,
                                                           const std::string& host) {
  PLOVEX_TRY_ASSIGN(auto link, readLink(dir));
  if (!link) return std::nullopt;
  LinkedInstance linked{dir, linkFilePath(dir), std::move(*link)};
  // The texts must match exactly, port included: "localhost" and "localhost:8080" count as two
  // hosts.
  if (linked.link.host != host) {
    using base::shellQuote;
    return base::fail(linked.path + " links this folder to an instance on " + linked.link.host +
                      ", but this command would go to " + host +
                      "; nothing was sent. To link it to an instance on " + host +
                      ", run: PLOVEX_HOST=" + shellQuote(host) + " plovex-cli link <instance> " +
                      shellQuote(dir));
  }
  return std::optional<LinkedInstance>(std::move(linked));
}

std::string linkGoneMessage(const LinkedInstance& linked) {
  // Quoted so that the suggested commands still work when pasted for a folder such as "my app".
  std::string dir = base::shellQuote(linked.dir);
  return "instance " + linked.link.instance + " linked in " + linked.path +
         " no longer exists. Run: plovex-cli unlink " + dir +
         " (or link another: plovex-cli link <instance> " + dir + ")";
}

base::Error explainLinkFailure(const apiclient::Client& client, const LinkedInstance& linked,
                               base::Error failure) {
  auto found = client.GetInstance(linked.link.instance);
  // The instance still exists, so the request failed for another reason. If the lookup itself
  // fails with anything but a 404, the first failure is kept as well, since nothing is then known
  // about the instance.
  if (found) return failure;
  const auto* refusal = apiclient::asAPIError(found.error());
  if (refusal != nullptr && refusal->StatusCode == 404) return base::Error(linkGoneMessage(linked));
  return failure;
}

base::Result<std::string> siteAddress(const models::Instance& instance, const std::string& host) {
  std::string shortID = instance.ShortID();
  // Checked even when the name will be used, because the short ID is what both forms below can
  // fall back on or need.
  if (!isHostLabel(shortID)) {
    return base::fail("the service names the instance " + base::inertLine(shortID) +
                      ", which cannot be part of an address");
  }
  if (isLoopbackHost(host)) return "http://" + shortID + ".localhost" + portPart(host) + "/";
  std::string name = instance.DisplayName();
  return "https://" + (isHostLabel(name) ? name : shortID) + "." + host;
}

}  // namespace cli

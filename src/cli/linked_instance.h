#pragma once

#include <optional>
#include <string>

#include "apiclient/client.h"
#include "base/error.h"
#include "cli/env.h"
#include "cli/link_file.h"

namespace cli {

// The instance that a folder's link file names, for a command about to talk
// to `host`.
struct LinkedInstance {
  std::string dir;   // the folder as typed
  std::string path;  // its link file, as the user reads it
  Link link;
};

// The link of `dir`, none without one. A link made on another host than
// `host` is an error naming both and how to relink: the link names an
// instance, never where to send anything.
base::Result<std::optional<LinkedInstance>> linkedInstance(const std::string& dir,
                                                           const std::string& host);

// What the user reads when the linked instance is gone: run unlink or link.
std::string linkGoneMessage(const LinkedInstance& linked);

// `failure`, a failed request about the linked instance, or the message that
// the instance is gone when the service says (HTTP 404) it no longer has it.
// The failure of a deploy carries no status, so the instance is looked up
// once more to tell.
base::Error explainLinkFailure(const apiclient::Client& client, const LinkedInstance& linked,
                               base::Error failure);

// The address of an instance's site: "https://<name>.<host>" (the short ID
// when the name is not a host label), or for a service on this machine (a
// host that begins with "localhost" or "127.0.0.1")
// "http://<short ID>.localhost<:port>/", where it serves them. An instance
// whose short ID is not a host label has no address we would open.
base::Result<std::string> siteAddress(const models::Instance& instance, const std::string& host);

}  // namespace cli

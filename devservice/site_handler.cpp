#include "site_handler.h"

#include <string>

#include "content_types.h"
#include "pages.h"
#include "replies.h"

namespace devservice {

namespace {

Reply notFound() {
  Reply reply = htmlReply(404, problemPage("Not found", "There is no such page on this site."));
  reply.headers.clear();
  return reply;
}

Reply serve(const std::string& name, const std::string& content) {
  Reply reply;
  reply.contentType = std::string(contentTypeFor(name));
  reply.body = content;
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return reply;
}

}  // namespace

Reply handleSite(const ServiceContext& context, const Request& request) {
  const auto& segments = request.segments;  // "sites", short id, path...
  auto files = context.state.liveFiles(segments[1]);
  if (!files) return notFound();
  // Relative links in the pages need the trailing slash.
  if (segments.size() == 2) return redirectReply(301, request.rawPath + "/");

  std::string name;
  for (size_t i = 2; i < segments.size(); ++i) {
    // An encoded "/" inside a segment names no stored file.
    if (segments[i].find('/') != std::string::npos) return notFound();
    if (i > 2) name += "/";
    name += segments[i];
  }
  if (name.empty() || name.back() == '/') name += "index.html";

  if (auto file = files->find(name); file != files->end()) return serve(name, file->second);
  if (files->count(name + "/index.html") != 0) {
    return redirectReply(301, request.rawPath + "/");
  }
  return notFound();
}

}  // namespace devservice

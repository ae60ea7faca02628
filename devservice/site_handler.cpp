/*
 * Answers requests for a published site from files in memory. handleSite finds the site's live
 * files by label and joins the path segments into a file name; serve then builds the reply, after
 * chooseRange has decided from the Range header and the file size whether all, one part or none of
 * it goes out. The files are held through a shared pointer, so a deploy that replaces them
 * meanwhile does not disturb the reply.
 */
#include "site_handler.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "content_types.h"
#include "pages.h"
#include "replies.h"

namespace devservice {

namespace {

Reply notFound() {
  Reply reply = htmlReply(404, problemPage("Not found", "There is no such page on this site."));
  // Drops the headers that htmlReply set; status, content type and body stay.
  reply.headers.clear();
  return reply;
}

std::optional<uint64_t> parseOffset(std::string_view digits) {
  // Eighteen digits stay below 10^18, which fits in 64 bits, so the sum below cannot overflow.
  // Longer numbers count as not understood.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// The offset and length have meaning only for a part.
struct RangeChoice {
  enum Kind { whole, part, unsatisfiable } kind = whole;
  size_t offset = 0;
  size_t length = 0;
};

// Only a single byte range is answered with part of the file. Several ranges
// get the whole file: a reply assembled from them could be many times the
// file's size. A header that is not understood is ignored, as it may be.
RangeChoice chooseRange(std::string_view header, size_t size) {
  constexpr std::string_view unit = "bytes=";
  if (header.substr(0, unit.size()) != unit) return {};
  std::string_view ranges = header.substr(unit.size());
  if (ranges.find(',') != std::string_view::npos) return {};
  size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view first = ranges.substr(0, dash);
  std::string_view last = ranges.substr(dash + 1);
  if (first.empty()) {  // the last N bytes
    auto suffix = parseOffset(last);
    if (!suffix) return {};
    if (*suffix == 0 || size == 0) return {RangeChoice::unsatisfiable};
    // A suffix longer than the file is cut to it: "bytes=-500" on 200 bytes gives offset 0 and
    // length 200.
    size_t length = static_cast<size_t>(std::min<uint64_t>(*suffix, size));
    return {RangeChoice::part, size - length, length};
  }
  auto from = parseOffset(first);
  if (!from) return {};
  std::optional<uint64_t> to;
  if (!last.empty()) {
    to = parseOffset(last);
    if (!to || *to < *from) return {};
  }
  // This also catches every start in an empty file, so size - 1 below cannot wrap around.
  if (*from >= size) return {RangeChoice::unsatisfiable};
  // On a file of 500 bytes, "bytes=100-" and "bytes=100-9999" both end at 499, which gives a
  // length of 400.
  uint64_t end = std::min<uint64_t>(to.value_or(size - 1), size - 1);
  return {RangeChoice::part, static_cast<size_t>(*from), static_cast<size_t>(end - *from + 1)};
}

Reply serve(const std::string& name, const std::string& content, const std::string& range) {
  RangeChoice choice = chooseRange(range, content.size());
  std::string size = std::to_string(content.size());
  if (choice.kind == RangeChoice::unsatisfiable) {
    Reply refused = errorReply(416, "range not satisfiable");
    refused.headers.emplace_back("Content-Range", "bytes */" + size);
    return refused;
  }
  Reply reply;
  reply.contentType = std::string(contentTypeFor(name));
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  reply.headers.emplace_back("Accept-Ranges", "bytes");
  if (choice.kind == RangeChoice::whole) {
    reply.body = content;
    return reply;
  }
  reply.status = 206;
  reply.body = content.substr(choice.offset, choice.length);
  // The last position is inclusive: offset 100 and length 400 of 500 bytes give "bytes
  // 100-499/500".
  reply.headers.emplace_back("Content-Range",
                             "bytes " + std::to_string(choice.offset) + "-" +
                                 std::to_string(choice.offset + choice.length - 1) + "/" + size);
  return reply;
}

}  // namespace

Reply handleSite(const ServiceContext& context, const Request& request, std::string_view label) {
  auto files = context.sites.liveFiles(label);
  if (!files) return notFound();

  std::string name;
  for (size_t i = 0; i < request.segments.size(); ++i) {
    // An encoded "/" inside a segment names no stored file.
    if (request.segments[i].find('/') != std::string::npos) return notFound();
    if (i > 0) name += "/";
    name += request.segments[i];
  }
  // The site's root and names ending in "/" stand for the index page of that directory.
  if (name.empty() || name.back() == '/') name += "index.html";

  if (auto file = files->find(name); file != files->end()) {
    return serve(name, file->second, request.range);
  }
  // Relative links in the pages need the trailing slash.
  if (files->count(name + "/index.html") != 0) return redirectReply(301, request.rawPath + "/");
  return notFound();
}

}  // namespace devservice

#include "server.h"

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <exception>
#include <optional>
#include <thread>

#include "bounded_head_server.h"
#include "http_types.h"
#include "replies.h"
#include "router.h"
#include "service_context.h"
#include "url_text.h"

namespace devservice {

namespace {

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// Paths reach the log as sent, minus the query (it may carry codes), with
// control bytes masked so that a request cannot forge log lines.
std::string loggablePath(std::string_view target) {
  std::string out;
  for (char c : pathOf(target)) {
    auto byte = static_cast<unsigned char>(c);
    out.push_back(byte < 0x20 || byte == 0x7f ? '?' : c);
  }
  return out;
}

// "Name:port" as sent in Host, lower-cased and without the port.
std::string hostName(std::string_view header) {
  size_t colon = header.rfind(':');
  if (colon != std::string_view::npos && header.find(']', colon) == std::string_view::npos) {
    header = header.substr(0, colon);
  }
  std::string out(header);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<Request> translate(const httplib::Request& from, std::string body) {
  Request to;
  to.method = from.method == "HEAD" ? "GET" : from.method;
  std::string_view target = from.target;
  to.rawPath = std::string(pathOf(target));
  auto segments = splitPath(to.rawPath);
  if (!segments) return std::nullopt;
  to.segments = std::move(*segments);
  if (size_t question = target.find('?'); question != std::string_view::npos) {
    auto query = parseForm(target.substr(question + 1));
    if (!query) return std::nullopt;
    to.query = std::move(*query);
  }
  to.host = hostName(from.get_header_value("Host"));
  to.range = from.get_header_value("Range");
  to.hasAuthorization = from.has_header("Authorization");
  to.authorization = from.get_header_value("Authorization");
  if (from.has_header("Origin")) to.origin = from.get_header_value("Origin");
  if (from.has_header("Content-Type")) to.contentType = from.get_header_value("Content-Type");
  to.body = std::move(body);
  return to;
}

std::string errorMessageFor(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 413:
      return "request body too large (at most " + std::to_string(maxRequestBodyBytes) + " bytes)";
    case 414:
      return "request target too long";
    case 416:
      return "range not satisfiable";
    default:
      return "request failed with status " + std::to_string(status);
  }
}

// Reads the body through the library's reader, counting the bytes as they
// arrive: the library's own limit covers only bodies sent with a length.
// Nothing is read when the request announces no body at all.
std::optional<Reply> readBody(const httplib::Request& request, const httplib::Response& response,
                              const httplib::ContentReader& reader, std::string& body) {
  if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) {
    return std::nullopt;
  }
  // No route takes multipart bodies: they are counted against the limit,
  // thrown away and refused.
  bool multipart = request.is_multipart_form_data();
  bool tooLarge = false;
  size_t received = 0;
  auto collect = [&](const char* data, size_t length) {
    received += length;
    if (received > maxRequestBodyBytes) {
      tooLarge = true;
      return false;
    }
    if (!multipart) body.append(data, length);
    return true;
  };
  bool complete = multipart
                      ? reader([](const httplib::MultipartFormData&) { return true; }, collect)
                      : reader(collect);
  if (tooLarge || response.status == 413) return errorReply(413, errorMessageFor(413));
  if (!complete) return errorReply(400, "could not read the request body");
  if (multipart) return errorReply(415, "multipart bodies are not accepted; send JSON");
  return std::nullopt;
}

void apply(const Reply& reply, httplib::Response& to) {
  to.status = reply.status;
  for (const auto& [name, value] : reply.headers) to.set_header(name, value);
  if (!reply.contentType.empty()) to.set_content(reply.body, reply.contentType);
}

}  // namespace

struct Server::Impl {
  explicit Impl(Config c)
      : config(std::move(c)),
        signIn(SignInOptions{config.accounts, config.deviceInterval, config.deviceExpires,
                             config.clock}),
        sites(SiteStoreOptions{config.maxStorageBytes, config.clock, config.buildTime}),
        http(HeadLimits{}, config.accessLog) {}

  void handle(const httplib::Request& request, std::string body, httplib::Response& response) {
    auto translated = translate(request, std::move(body));
    if (!translated) {
      apply(errorReply(400, "malformed percent-encoding in the request target"), response);
      return;
    }
    apply(route(*context, *translated), response);
  }

  Config config;
  SignIn signIn;
  SiteStore sites;
  BoundedHeadServer http;
  std::optional<ServiceContext> context;
  std::thread thread;
  std::atomic<bool> finished{false};
  int port = 0;
};

Server::Server(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Server::~Server() { stop(); }

Outcome<int> Server::start() {
  Impl& impl = *impl_;
  if (impl.thread.joinable()) return refuse(500, "server already started");
  if (impl.config.accounts.empty()) return refuse(500, "no account configured");
  if (impl.config.port < 0 || impl.config.port > 65535) {
    return refuse(500, "port out of range: " + std::to_string(impl.config.port));
  }

  httplib::Server& http = impl.http;
  http.set_payload_max_length(maxRequestBodyBytes);
  // The library's default adds SO_REUSEPORT, which would let a second server
  // share a busy port instead of failing to start.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  auto withoutBody = [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.handle(request, std::string(), response);
  };
  auto withBody = [&impl](const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader& reader) {
    std::string body;
    if (auto refused = readBody(request, response, reader, body)) return apply(*refused, response);
    impl.handle(request, std::move(body), response);
  };
  // The routes match on the raw target themselves; the library's decoded path
  // would turn an encoded "/" into a separator.
  const std::string any = "[\\s\\S]*";
  http.Get(any, withoutBody);
  http.Options(any, withoutBody);
  http.Post(any, withBody);
  http.Put(any, withBody);
  http.Patch(any, withBody);
  http.Delete(any, withBody);
  http.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    // The library answers a Range header itself after the handler, building
    // a reply of many ranges in memory (a hundred ranges of a file make a
    // reply a hundred times its size). The site handler answers ranges
    // instead, so the library's parsed copy is dropped. The request object
    // is the library's own non-const one, handed over as const.
    const_cast<httplib::Request&>(request).ranges.clear();
    // The library would read a chunked body of a GET without any limit.
    bool bodiless =
        request.method == "GET" || request.method == "HEAD" || request.method == "OPTIONS";
    if (!bodiless || !request.has_header("Transfer-Encoding")) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    apply(errorReply(400, request.method + " requests take no body"), response);
    response.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
  });
  // Refusals made by the library itself (unknown method, body or target too
  // large) get the same JSON shape as ours.
  http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    apply(errorReply(response.status, errorMessageFor(response.status)), response);
  });
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        apply(errorReply(500, "internal error"), response);
      });
  if (impl.config.accessLog) {
    http.set_logger([log = impl.config.accessLog](const httplib::Request& request,
                                                  const httplib::Response& response) {
      // A request the library could not parse has neither method nor target.
      log((request.method.empty() ? "-" : request.method) + " " +
          (request.target.empty() ? "-" : loggablePath(request.target)) + " " +
          std::to_string(response.status));
    });
  }

  int port = impl.config.port;
  if (port == 0) {
    port = http.bind_to_any_port("127.0.0.1");
    if (port < 0) return refuse(500, "cannot listen on 127.0.0.1");
  } else if (!http.bind_to_port("127.0.0.1", port)) {
    return refuse(500,
                  "cannot listen on 127.0.0.1:" + std::to_string(port) + " (is the port in use?)");
  }
  impl.port = port;
  impl.context.emplace(ServiceContext{impl.signIn, impl.sites,
                                      "http://127.0.0.1:" + std::to_string(port), port,
                                      impl.config.autoApprove});
  impl.thread = std::thread([&impl] {
    impl.http.listen_after_bind();
    impl.finished = true;
  });
  // stop() only reaches a server that has entered its accept loop.
  while (!http.is_running() && !impl.finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port;
}

int Server::port() const { return impl_->port; }

uint64_t Server::storedBytes() const { return impl_->sites.storedBytes(); }

std::string Server::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void Server::stop() {
  Impl& impl = *impl_;
  if (!impl.thread.joinable()) return;
  impl.http.stop();
  impl.thread.join();
}

}  // namespace devservice

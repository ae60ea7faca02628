#pragma once

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <string>

namespace devservice {

// How much a request's head (request line, header lines and the blank line)
// may hold.
struct HeadLimits {
  size_t maxBytes = 64 * 1024;
  size_t maxFieldLines = 100;
};

// The HTTP library's server with a bound on request heads. The library
// bounds the length of one header line, but keeps any number of lines, so a
// client streaming endless header lines makes it grow without end; its
// pre-routing hook runs only once the whole head has arrived, too late. So
// each connection is served here instead of by the library's own loop: every
// head is first read into a buffer of its own, within the limits, and only
// then handed to the library to parse, through a stream that gives it the
// buffered bytes before the socket's. A head over a limit gets 431 and the
// connection is closed.
class BoundedHeadServer : public httplib::Server {
 public:
  // `log` gets one line for each head refused ("- - 431"); may be empty.
  BoundedHeadServer(HeadLimits limits, std::function<void(const std::string&)> log);

 private:
  bool process_and_close_socket(socket_t sock) override;

  HeadLimits limits_;
  std::function<void(const std::string&)> log_;
};

// The refusal of a head over `limits`: {"error": ...}.
std::string headTooLargeMessage(const HeadLimits& limits);

}  // namespace devservice

#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace devservice {

// One accepted connection as the HTTP library reads and writes it, with a
// buffer in front of the socket: the next request's head is read into it
// (within limits) before the library sees a byte, and the library's reads
// drain it before they reach the socket again.
class ConnectionStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;
  ConnectionStream(socket_t sock, std::chrono::milliseconds readTimeout,
                   std::chrono::milliseconds writeTimeout);

  enum class Head {
    Complete,  // buffered, up to and including its blank line
    TooLarge,  // over a limit; what was read of it is kept
    Ended,     // the peer closed or fell silent, or the server is stopping
  };
  // Buffers the next request's head: at most `maxBytes` from its request line
  // through its blank line, with at most `maxFieldLines` lines between them.
  // The first byte may take `idleTimeout`; `stopping` is asked while waiting.
  Head bufferHead(size_t maxBytes, size_t maxFieldLines, std::chrono::milliseconds idleTimeout,
                  const std::function<bool()>& stopping);
  // Reads and drops what the peer still sends, up to `maxBytes` or until
  // `timeout`, so that closing does not reset the connection under a reply
  // the peer has not read yet.
  void drain(size_t maxBytes, std::chrono::milliseconds timeout);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override;

 private:
  // Whether the socket has something to read within `timeout`; waits in
  // short steps so that `stopping` is heard.
  bool waitReadable(std::chrono::milliseconds timeout,
                    const std::function<bool()>& stopping = {}) const;
  // Appends up to `limit` bytes from the socket to the buffer; false at the
  // end of the stream or on an error.
  bool fill(size_t limit);

  socket_t sock_;
  std::chrono::milliseconds readTimeout_;
  std::chrono::milliseconds writeTimeout_;
  std::string buffer_;
  size_t position_ = 0;  // the next byte of buffer_ for read()
};

}  // namespace devservice

#pragma once

// Watching a transfer while libcurl runs it: one that moves no byte for its
// stall limit is given up, and the body's way out is reported as it goes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/curl_library.h"

namespace platform {

using UploadReport = std::function<void(uint64_t sent, uint64_t total)>;

struct TransferWatch {
  TransferWatch(const CurlApi& api, CURL* easy, std::chrono::seconds stallLimit,
                const UploadReport& onUpload)
      : api(api), easy(easy), stallLimit(stallLimit), onUpload(onUpload) {}

  const CurlApi& api;
  CURL* easy;
  std::chrono::seconds stallLimit;  // zero: no limit
  const UploadReport& onUpload;     // may be empty
  // What had moved (body bytes both ways and reply header bytes) when the
  // watch last saw a change, and when that was.
  int64_t moved = -1;
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
  bool stalled = false;  // the transfer was given up for moving nothing
  // The socket of the connection opened for this transfer, if one was.
  curl_socket_t socket = CURL_SOCKET_BAD;
};

// Has the transfer set up through `options` report to `watch`, which must
// outlive it. A stall ends the transfer with CURLE_ABORTED_BY_CALLBACK and
// sets watch.stalled.
void watchTransfer(CurlOptions& options, TransferWatch& watch);

// "nothing sent to or received from <where> for N seconds (PLOVEX_TIMEOUT)"
std::string stallMessage(const std::string& where, std::chrono::seconds limit);

}  // namespace platform

#include "platform/curl_watch.h"

#include <sys/ioctl.h>

#include <algorithm>
#ifdef __linux__
#include <linux/sockios.h>
#endif

namespace platform {
namespace {

// Bytes handed to the kernel that the peer has not yet acknowledged. The
// kernel takes megabytes of a body at once, so what libcurl counts as sent
// says little about a slow link: only the peer's acknowledgements show that
// the upload is still moving.
int64_t unacknowledged(const TransferWatch& watch) {
#ifdef SIOCOUTQ
  curl_socket_t socket = watch.socket;
  // A connection kept from an earlier transfer was opened before this watch:
  // libcurl names the socket of the transfer before, which is then most
  // likely this one. A wrong guess only makes the count less exact.
  if (socket == CURL_SOCKET_BAD &&
      watch.api.easyGetinfo(watch.easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK) {
    return 0;
  }
  int pending = 0;
  if (socket == CURL_SOCKET_BAD || ::ioctl(socket, SIOCOUTQ, &pending) != 0 || pending < 0) {
    return 0;
  }
  return pending;
#else
  (void)watch;
  return 0;
#endif
}

// Notes the socket of a connection opened for the transfer.
int onSocket(void* user, curl_socket_t socket, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) static_cast<TransferWatch*>(user)->socket = socket;
  return CURL_SOCKOPT_OK;
}

// libcurl calls this often while bytes flow and about once a second while
// none do, so a stall is noticed within a second of its limit.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t uploadTotal,
               curl_off_t handedOver) {
  auto& watch = *static_cast<TransferWatch*>(user);
  auto now = std::chrono::steady_clock::now();
  long headerBytes = 0;
  watch.api.easyGetinfo(watch.easy, CURLINFO_HEADER_SIZE, &headerBytes);
  // The request's head is in the queue too, before the body.
  int64_t sent = std::max<int64_t>(0, static_cast<int64_t>(handedOver) - unacknowledged(watch));
  int64_t moved = static_cast<int64_t>(received) + sent + headerBytes;
  if (moved != watch.moved) {
    watch.moved = moved;
    watch.lastMove = now;
  } else if (watch.stallLimit.count() > 0 && now - watch.lastMove >= watch.stallLimit) {
    watch.stalled = true;
    return 1;
  }
  if (watch.onUpload && uploadTotal > 0) {
    watch.onUpload(static_cast<uint64_t>(sent), static_cast<uint64_t>(uploadTotal));
  }
  return 0;
}

}  // namespace

void watchTransfer(CurlOptions& options, TransferWatch& watch) {
  options.set(CURLOPT_XFERINFOFUNCTION, &onProgress);
  options.set(CURLOPT_XFERINFODATA, static_cast<void*>(&watch));
  options.set(CURLOPT_NOPROGRESS, 0L);
  options.set(CURLOPT_SOCKOPTFUNCTION, &onSocket);
  options.set(CURLOPT_SOCKOPTDATA, static_cast<void*>(&watch));
}

std::string stallMessage(const std::string& where, std::chrono::seconds limit) {
  long long seconds = limit.count();
  return "nothing sent to or received from " + where + " for " + std::to_string(seconds) +
         (seconds == 1 ? " second" : " seconds") + " (PLOVEX_TIMEOUT)";
}

}  // namespace platform

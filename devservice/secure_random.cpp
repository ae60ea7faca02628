/*
 * Draws random bytes from the kernel with getrandom and spells them as hex secrets or as short
 * codes for a person to type. A failing source comes back as a refusal with status 500, never as a
 * shorter or weaker string.
 */
#include "secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/try.h"

namespace devservice {

namespace {

Outcome<std::vector<unsigned char>> randomBytes(size_t count) {
  std::vector<unsigned char> out(count);
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for, or be interrupted by a signal before it
  // delivers any; the loop continues from what is already filled.
  while (filled < count) {
    ssize_t got = getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return refuse(500, std::string("secure random source failed: ") + std::strerror(errno));
    }
    filled += static_cast<size_t>(got);
  }
  return out;
}

}  // namespace

Outcome<std::string> randomHex(size_t bytes) {
  PLOVEX_TRY_ASSIGN(auto raw, randomBytes(bytes));
  static constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    // High half first, two digits a byte: 0x3f gives "3f".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0f]);
  }
  return out;
}

// Gives eight letters with a dash in the middle, nine characters in all, in the form "BCDF-GHJK".
Outcome<std::string> randomUserCode() {
  // 20 consonants: 256 is not a multiple of 20, so bytes of 240 and above are
  // drawn again to keep every letter equally likely.
  static constexpr std::string_view alphabet = "BCDFGHJKLMNPQRSTVWXZ";
  std::string out;
  while (out.size() < 9) {
    // 16 bytes usually cover the eight letters even with some thrown away; if not, the outer loop
    // draws another batch and carries on with the letters it has.
    PLOVEX_TRY_ASSIGN(auto raw, randomBytes(16));
    for (unsigned char b : raw) {
      if (b >= 240) continue;
      if (out.size() == 4) out.push_back('-');
      // Bytes 0 to 239 hold each remainder exactly 12 times. A byte of 45 gives 45 % 20 = 5, the
      // letter H.
      out.push_back(alphabet[b % alphabet.size()]);
      if (out.size() == 9) break;
    }
  }
  return out;
}

}  // namespace devservice

#pragma once

// Scanning text eight bytes at a time for the next byte that needs a closer
// look: long runs of ordinary text are passed over in a few instructions per
// word rather than per byte. Each test marks the high bit of such bytes; the
// lowest mark is always right, higher ones may be false (a borrow runs on),
// so that only the first marked byte is to be trusted.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace base::words {

inline constexpr uint64_t ones = 0x0101010101010101;
inline constexpr uint64_t highBits = 0x8080808080808080;

inline uint64_t load(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Nonzero when some byte of `word` is `b`.
inline uint64_t hasByte(uint64_t word, unsigned char b) {
  uint64_t v = word ^ (ones * b);
  return (v - ones) & ~v & highBits;
}

// Nonzero when some byte of `word` is below `n` (at most 0x80).
inline uint64_t hasBelow(uint64_t word, unsigned char n) {
  return (word - ones * n) & ~word & highBits;
}

// Nonzero when some byte of `word` is 0x80 or above.
inline uint64_t hasHigh(uint64_t word) { return word & highBits; }

// How many bytes of a word loaded at p come before the first marked one
// (marks from the tests above, at least one); the byte at p itself where
// words are not stored lowest byte first, so that the caller looks from there.
inline size_t firstMarked(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(marks)) / 8;
  } else {
    return 0;
  }
}

}  // namespace base::words

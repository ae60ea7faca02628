/*
 * Carves allocations off the front of the newest block and starts another block when a request
 * does not fit, giving up what was left of the old one.
 */
#include "base/arena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace base {

void* Arena::allocate(size_t bytes, size_t align) {
  // With `align` 8 and an address 5 past a multiple of 8, this is 3; the outer % turns 8 into 0
  // for an aligned address.
  auto padding = [&] { return (align - reinterpret_cast<uintptr_t>(next_) % align) % align; };
  // `left_ < bytes` must be tested first, or the unsigned subtraction would wrap around.
  if (next_ == nullptr || left_ < bytes || left_ - bytes < padding()) {
    // The extra `align` bytes cover the largest padding, align - 1.
    size_t size = std::max(nextBlockSize_, bytes + align);
    // Left uninitialised on purpose: pages the parse never reaches are never touched.
    blocks_.emplace_back(new std::byte[size]);
    next_ = blocks_.back().get();
    left_ = size;
    nextBlockSize_ = std::min(nextBlockSize_ * 2, largestBlock);
  }
  size_t pad = padding();
  std::byte* out = next_ + pad;
  next_ += pad + bytes;
  left_ -= pad + bytes;
  return out;
}

std::string_view Arena::copy(std::string_view text) {
  if (text.empty()) return {};
  auto* out = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(out, text.data(), text.size());
  return {out, text.size()};
}

}  // namespace base

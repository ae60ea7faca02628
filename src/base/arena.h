#pragma once

// A monotonic arena: allocations are carved from large blocks and freed all
// at once with the arena. Blocks never move, so pointers into them stay valid
// when the arena itself is moved.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace base {

class Arena {
 public:
  Arena() = default;
  Arena(Arena&&) noexcept = default;
  Arena& operator=(Arena&&) noexcept = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // `bytes` of uninitialised memory aligned to `align` (a power of two).
  void* allocate(size_t bytes, size_t align);

  // A copy of `text` that lives as long as the arena.
  std::string_view copy(std::string_view text);

  // A copy of `items`, which must be trivially copyable (nothing is ever
  // destroyed here).
  template <class T>
  std::span<const T> copy(std::span<const T> items) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (items.empty()) return {};
    auto* out = static_cast<T*>(allocate(items.size_bytes(), alignof(T)));
    std::uninitialized_copy(items.begin(), items.end(), out);
    return {out, items.size()};
  }

 private:
  // Blocks grow by doubling up to this size; a bigger request gets a block of
  // its own. Untouched parts of a block cost address space only.
  static constexpr size_t firstBlock = 4096;
  static constexpr size_t largestBlock = size_t{1} << 20;

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* next_ = nullptr;
  size_t left_ = 0;
  size_t nextBlockSize_ = firstBlock;
};

}  // namespace base

#include "base/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Piece {
  std::byte* at;
  size_t size;
  unsigned char fill;
};

// Many allocations of mixed sizes and alignments, across several blocks and
// one request bigger than any block: each is aligned, and writing every one
// in full disturbs none of the others, also after the arena has been moved.
TEST(Arena, AllocationsAreAlignedAndDisjointAndSurviveAMove) {
  base::Arena arena;
  std::vector<Piece> pieces;
  const size_t aligns[] = {1, 2, 8, 16, 64};
  for (size_t i = 0; i < 3000; ++i) {
    size_t align = aligns[i % 5];
    size_t size = i == 1500 ? (size_t{3} << 20) : 1 + (i * 37) % 700;
    auto* at = static_cast<std::byte*>(arena.allocate(size, align));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % align, 0u) << "allocation " << i;
    auto fill = static_cast<unsigned char>(i);
    std::memset(at, fill, size);
    pieces.push_back({at, size, fill});
  }
  base::Arena moved = std::move(arena);
  moved.allocate(100, 8);  // the moved-to arena goes on handing out memory
  for (const Piece& p : pieces) {
    for (size_t k = 0; k < p.size; ++k) {
      ASSERT_EQ(static_cast<unsigned char>(p.at[k]), p.fill);
    }
  }
}

TEST(Arena, CopiesTextAndArrays) {
  base::Arena arena;
  std::string text = "held by the arena";
  std::string_view copy = arena.copy(text);
  text.assign(text.size(), '#');
  EXPECT_EQ(copy, "held by the arena");
  EXPECT_TRUE(arena.copy(std::string_view()).empty());

  std::vector<int64_t> numbers = {1, -2, 3};
  std::span<const int64_t> kept = arena.copy(std::span<const int64_t>(numbers));
  numbers.assign(3, 0);
  EXPECT_EQ(std::vector<int64_t>(kept.begin(), kept.end()), (std::vector<int64_t>{1, -2, 3}));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(kept.data()) % alignof(int64_t), 0u);
}

}  // namespace

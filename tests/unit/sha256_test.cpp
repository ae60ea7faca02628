/*
 * Checks SHA-256 digests and unpadded URL-safe Base64 against fixed expected strings. Each test
 * walks a table of cases, and SCOPED_TRACE labels a mismatch with its case, so the loop carries on
 * to the rest. Digests are compared as lowercase hex text, which the local helper makes from the
 * 32 raw bytes.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hex(const std::array<uint8_t, 32>& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    // High nibble first: byte 0xe3 gives digits[14] and digits[3], "e3".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(Sha256, StandardVectors) {
  struct Case {
    std::string name;
    std::string in;
    std::string digest;
  };
  // Padding adds at least nine bytes, a marker and an eight-byte length: 55 + 9 fills one 64-byte
  // block exactly, while 56 spills into a second.
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks of padding", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"55 bytes: one block", std::string(55, 'a'),
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 bytes: two blocks", std::string(56, 'a'),
       "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"64 bytes", std::string(64, 'a'),
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(base::sha256(c.in)), c.digest);
  }
}

TEST(Base64Url, StandardVectorsWithoutPadding) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Lengths one to six cover each remainder modulo three, where padding would differ: one leftover
  // byte gives two characters, two give three.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      // The two characters where the URL alphabet differs from the plain one.
      {"\xfb\xff\xbf", "-_-_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base::base64UrlNoPad(c.in), c.out);
  }
}

}  // namespace

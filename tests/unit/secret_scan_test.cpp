#include "cli/secret_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cli::Secret;
using cli::SecretScanner;

struct Found {
  Secret secret;
  uint64_t line;
};

Found scanWhole(const std::string& text, const std::string& apiKey) {
  SecretScanner scanner(apiKey);
  scanner.feed(text);
  return {scanner.found(), scanner.line()};
}

TEST(SecretScanner, FindsKeyHeadersAndTheApiKeyOnly) {
  struct Case {
    std::string name;
    std::string text;
    std::string apiKey;
    Secret secret;
    uint64_t line;
  };
  const Case cases[] = {
      {"pkcs8", "-----BEGIN PRIVATE KEY-----\nMIIE\n", "", Secret::PrivateKey, 1},
      {"rsa on line 3", "a\nb\n-----BEGIN RSA PRIVATE KEY-----\n", "", Secret::PrivateKey, 3},
      {"openssh", "x -----BEGIN OPENSSH PRIVATE KEY----- y", "", Secret::PrivateKey, 1},
      {"encrypted", "\n-----BEGIN ENCRYPTED PRIVATE KEY-----", "", Secret::PrivateKey, 2},
      {"a public key", "-----BEGIN PUBLIC KEY-----\n", "", Secret::None, 0},
      {"a certificate", "-----BEGIN CERTIFICATE-----\n", "", Secret::None, 0},
      {"words in between", "-----BEGIN my note about PRIVATE KEY-----", "", Secret::None, 0},
      {"glued to the kind", "-----BEGIN RSAPRIVATE KEY-----", "", Secret::None, 0},
      {"no closing dashes", "-----BEGIN PRIVATE KEY", "", Secret::None, 0},
      {"the api key", "const k = 'plx_abc123';\n", "plx_abc123", Secret::ApiKey, 1},
      {"the api key on line 2", "a\nplx_abc123", "plx_abc123", Secret::ApiKey, 2},
      {"another key", "plx_abc124", "plx_abc123", Secret::None, 0},
      {"no api key in use", "plx_abc123", "", Secret::None, 0},
      {"the first of two wins", "plx_abc123\n-----BEGIN PRIVATE KEY-----", "plx_abc123",
       Secret::ApiKey, 1},
      {"empty", "", "k", Secret::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Found found = scanWhole(c.text, c.apiKey);
    EXPECT_EQ(found.secret, c.secret);
    EXPECT_EQ(found.line, c.line);
  }
}

// Every way of cutting the text into two or three pieces finds the same
// secret on the same line as the whole text does.
TEST(SecretScanner, AMarkerSplitAcrossPiecesIsFound) {
  struct Case {
    std::string text;
    std::string apiKey;
    Secret secret;
    uint64_t line;
  };
  const std::string key(80, 'k');  // longer than a key header
  const Case cases[] = {
      {"ab\n\n-----BEGIN EC PRIVATE KEY-----\n", "", Secret::PrivateKey, 3},
      {"x\ny " + key + " z", key, Secret::ApiKey, 2},
      {"-----BEGIN PUBLIC KEY-----\n", "", Secret::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      for (size_t second = cut; second <= c.text.size(); second += 7) {
        SecretScanner scanner(c.apiKey);
        scanner.feed(c.text.substr(0, cut));
        scanner.feed(c.text.substr(cut, second - cut));
        scanner.feed(c.text.substr(second));
        ASSERT_EQ(scanner.found(), c.secret) << cut << " " << second;
        ASSERT_EQ(scanner.line(), c.line) << cut << " " << second;
      }
    }
  }
}

TEST(SecretScanner, ByteByByteAfterALongStart) {
  std::string text = std::string(1000, 'a') + "\n" + std::string(70000, 'b') + "\n";
  text += "-----BEGIN DSA PRIVATE KEY-----";
  SecretScanner scanner("");
  for (char c : text) scanner.feed(std::string_view(&c, 1));
  EXPECT_EQ(scanner.found(), Secret::PrivateKey);
  EXPECT_EQ(scanner.line(), 3u);
}

}  // namespace

#include "base/host.h"

#include <gtest/gtest.h>

#include <string>

#include "base/quote.h"

namespace {

TEST(ParseHost, AcceptedFormsBecomeNameAndPort) {
  struct Case {
    std::string typed;
    std::string host;
  };
  const Case cases[] = {
      {"plovex.dev", "plovex.dev"},
      {"plovex.dev:8443", "plovex.dev:8443"},
      {"https://plovex.dev", "plovex.dev"},
      {"HTTPS://plovex.dev:1/", "plovex.dev:1"},
      {"plovex.dev/", "plovex.dev"},
      {"http://127.0.0.1:18080", "127.0.0.1:18080"},
      {"http://localhost:18080/", "localhost:18080"},
      {"http://localhost", "localhost"},
      {"127.0.0.1:65535", "127.0.0.1:65535"},
      {"my_box.local", "my_box.local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto host = base::parseHost(c.typed);
    ASSERT_TRUE(host) << host.error().message();
    EXPECT_EQ(*host, c.host);
  }
}

TEST(ParseHost, RefusalsSayWhyAndWhatIsAccepted) {
  struct Case {
    std::string typed;
    std::string why;
  };
  // The exception for plain http needs the whole name to match, so localhost.example.com is
  // refused although it begins with localhost. One final slash is fine, but a second makes it a
  // path. Port 0 is refused, and so is a sign before the digits.
  const Case cases[] = {
      {"http://plovex.dev", "http:// would send the sign-in in clear text"},
      {"http://localhost.example.com", "http:// would send the sign-in in clear text"},
      {"ftp://plovex.dev", "scheme \"ftp\" is not accepted"},
      {"https://plovex.dev/api", "a path is not accepted"},
      {"plovex.dev//", "a path is not accepted"},
      {"plovex.dev?x=1", "a path is not accepted"},
      {"https://me:pw@plovex.dev", "a user name or password is not accepted"},
      {"me@plovex.dev", "a user name or password is not accepted"},
      {"", "no host name"},
      {"https://", "no host name"},
      {":8080", "no host name"},
      {"plovex dev", "not a host name"},
      {"plovex.dev\x1b]0;x\x07", "not a host name"},
      {"plovex.dev:", "not a port number"},
      {"plovex.dev:0", "not a port number"},
      {"plovex.dev:65536", "not a port number"},
      {"plovex.dev:123456", "not a port number"},
      {"plovex.dev:80:80", "not a port number"},
      {"plovex.dev:+80", "not a port number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto host = base::parseHost(c.typed);
    ASSERT_FALSE(host) << *host;
    // The typed text is shown quoted, which matters for the case with control characters.
    EXPECT_EQ(host.error().message(),
              "invalid host " + base::quote(c.typed) + ": " + c.why +
                  "; use name[:port] or https://name[:port] (http:// only for localhost and "
                  "127.0.0.1)");
  }
}

TEST(SiteURL, LoopbackHostsServeSitesUnderLocalhost) {
  struct Case {
    std::string label;
    std::string host;
    std::string url;
  };
  // For both loopback forms the label goes in front of "localhost", since a numeric address cannot
  // carry a subdomain, and the port is kept. These addresses use http and end in a slash; other
  // hosts get https and no slash.
  const Case cases[] = {
      {"47a7eec1", "127.0.0.1:18080", "http://47a7eec1.localhost:18080/"},
      {"my-blog", "localhost:9000", "http://my-blog.localhost:9000/"},
      {"my-blog", "localhost", "http://my-blog.localhost/"},
      {"my-blog", "plovex.dev", "https://my-blog.plovex.dev"},
      {"my-blog", "localhost.example.com:1", "https://my-blog.localhost.example.com:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(base::siteURL(c.label, c.host), c.url);
  }
}

}  // namespace

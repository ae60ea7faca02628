#pragma once

#include "platform/curl_library.h"
#include "platform/redirect_policy.h"

namespace platform {

// URLs parsed by libcurl's URL parser, the one its transfers use.
class CurlUrlParser final : public UrlParser {
 public:
  explicit CurlUrlParser(const CurlApi& api) : api_(api) {}

  base::Result<Origin> originOf(const std::string& url) const override;
  base::Result<ParsedUrl> resolve(const std::string& base,
                                  const std::string& reference) const override;

 private:
  const CurlApi& api_;
};

}  // namespace platform

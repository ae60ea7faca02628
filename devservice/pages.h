#pragma once

#include <string>
#include <string_view>

namespace devservice {

// Every text put into a page goes through this.
std::string htmlEscape(std::string_view text);

std::string homePage(const std::string& publicBase, const std::string& email);
// The consent page: Approve and Deny post back to /authorize.
std::string authorizePage(const std::string& email, const std::string& redirectUri,
                          const std::string& state);
// The device verification form with the code filled in.
std::string devicePage(const std::string& email, const std::string& code);
std::string deviceResultPage(const std::string& userCode, bool approved);
// A page for a refused request, e.g. an unknown code or a foreign redirect_uri.
std::string problemPage(const std::string& title, const std::string& message);

}  // namespace devservice

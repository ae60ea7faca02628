#pragma once

#include <string>
#include <string_view>

namespace devservice {

// Every text put into a page goes through this.
std::string htmlEscape(std::string_view text);

std::string homePage(const std::string& publicBase, const std::string& email);
// What an authorize request asks, carried through the consent form.
struct AuthorizeForm {
  std::string redirectUri;
  std::string state;
  std::string codeChallenge;  // empty: none
  std::string codeChallengeMethod;
};

// What a sign-in page says besides its form.
struct PageNote {
  bool askPassword = true;  // false with auto-approval
  std::string error;        // empty: none; e.g. a wrong password
};

// The consent page: Approve (with the account's password) and Deny post
// back to /authorize.
std::string authorizePage(const std::string& email, const AuthorizeForm& form,
                          const PageNote& note);
// The device verification form with the code filled in.
std::string devicePage(const std::string& email, const std::string& code, const PageNote& note);
std::string deviceResultPage(const std::string& userCode, bool approved);
// A page for a refused request, e.g. an unknown code or a foreign redirect_uri.
std::string problemPage(const std::string& title, const std::string& message);

}  // namespace devservice

/*
 * Builds the HTML of the server's own pages as strings. The public functions put a body together
 * from small helpers and pass it to page(), which adds the document around it. The split to keep
 * is between text and markup: titles, addresses, codes and messages are escaped where they are
 * inserted, while the bodies and the helpers' results are already markup and go in unchanged.
 */
#include "pages.h"

namespace devservice {

namespace {

// The title is plain text and is escaped here. The body is inserted as markup, so the caller must
// have escaped whatever text it holds.
std::string page(std::string_view title, const std::string& body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
         "</title></head>\n<body>\n" + body + "</body></html>\n";
}

// Both name and value are escaped, quotes included, so a value such as a"b stays inside its
// attribute and is posted back unchanged.
std::string hidden(std::string_view name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + htmlEscape(name) + "\" value=\"" + htmlEscape(value) +
         "\">\n";
}

std::string errorLine(const PageNote& note) {
  if (note.error.empty()) return "";
  return "<p role=\"alert\"><strong>" + htmlEscape(note.error) + "</strong></p>\n";
}

// With askPassword off the form has no password field at all, so its answer carries none.
std::string passwordField(const PageNote& note) {
  if (!note.askPassword) return "";
  return "<label>Password <input type=\"password\" name=\"password\" "
         "autocomplete=\"current-password\" autofocus></label>\n";
}

// Both buttons share the name "action", and a browser sends just the one that was pressed. This
// also closes the form, so it must come last in a form the caller has opened.
std::string buttons() {
  return "<button type=\"submit\" name=\"action\" value=\"approve\">Approve</button>\n"
         "<button type=\"submit\" name=\"action\" value=\"deny\">Deny</button>\n"
         "</form>\n";
}

}  // namespace

// Works in one pass over the input, so the "&" of an entity it has just written is not escaped
// again: a<b&c becomes a&lt;b&amp;c. Both kinds of quote are replaced too, which makes the result
// fit for attribute values as well as for text. Other bytes, UTF-8 sequences among them, pass
// through unchanged.
std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string homePage(const std::string& publicBase, const std::string& email) {
  return page("plovex-dev-server",
              "<h1>plovex-dev-server</h1>\n"
              "<p>A local stand-in for the Plovex service, for development and tests.</p>\n"
              "<p>API: <code>" +
                  htmlEscape(publicBase) +
                  "/api/v1</code><br>\n"
                  "Account: " +
                  htmlEscape(email) + "</p>\n");
}

std::string authorizePage(const std::string& email, const AuthorizeForm& form,
                          const PageNote& note) {
  // The hidden fields repeat the query of the authorize request, so that the posted answer carries
  // what it needs by itself.
  std::string fields = hidden("response_type", "code") + hidden("redirect_uri", form.redirectUri) +
                       hidden("state", form.state);
  // The challenge and its method travel together or not at all; a request without PKCE posts
  // neither field.
  if (!form.codeChallenge.empty()) {
    fields += hidden("code_challenge", form.codeChallenge) +
              hidden("code_challenge_method", form.codeChallengeMethod);
  }
  return page("Authorize plovex-cli",
              "<h1>Authorize plovex-cli</h1>\n"
              "<p>plovex-cli asks to sign in as <strong>" +
                  htmlEscape(email) +
                  "</strong>.</p>\n"
                  "<p>The answer goes to " +
                  htmlEscape(form.redirectUri) + ".</p>\n" + errorLine(note) +
                  "<form method=\"post\" action=\"/authorize\">\n" + fields + passwordField(note) +
                  buttons());
}

// The code is shown in an editable field, so the user can correct it or type one when it arrives
// empty.
std::string devicePage(const std::string& email, const std::string& code, const PageNote& note) {
  return page("Sign in a device",
              "<h1>Sign in a device</h1>\n"
              "<p>Enter the code shown in your terminal to sign it in as <strong>" +
                  htmlEscape(email) + "</strong>.</p>\n" + errorLine(note) +
                  "<form method=\"post\" action=\"/device\">\n"
                  "<label>Code <input type=\"text\" name=\"code\" value=\"" +
                  htmlEscape(code) + "\" autocomplete=\"off\"></label>\n" + passwordField(note) +
                  buttons());
}

std::string deviceResultPage(const std::string& userCode, bool approved) {
  std::string title = approved ? "Device approved" : "Device denied";
  std::string detail = approved ? "You can return to your terminal."
                                : "The terminal that showed it will not be signed in.";
  // The title is escaped for the heading here and again by page() for its own copy; each copy is
  // escaped once.
  return page(title, "<h1>" + htmlEscape(title) + "</h1>\n<p>Code " + htmlEscape(userCode) + ". " +
                         htmlEscape(detail) + "</p>\n");
}

std::string problemPage(const std::string& title, const std::string& message) {
  return page(title, "<h1>" + htmlEscape(title) + "</h1>\n<p>" + htmlEscape(message) + "</p>\n");
}

}  // namespace devservice

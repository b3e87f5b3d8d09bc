/*
 * Decides whether a request carries the one accepted user name and password, and writes the answer
 * when it does not. The check first refuses with 403 if either stored value is empty, then has
 * basic_credentials parse the header field, and answers a missing, malformed or wrong pair alike
 * with the 401 challenge.
 */
#include "server/web/basic_authentication.h"

#include "engine/password_hash.h"
#include "engine/utils.h"
#include "server/web/http_message.h"

namespace pls {

namespace {

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

}  // namespace

std::optional<std::pair<std::string, std::string>> basic_credentials(http_request& request) {
  if (!request.headers.exists("Authorization")) return std::nullopt;
  std::string value = request.headers.get("Authorization");
  const std::string word = "basic";
  if (value.size() <= word.size() || to_lower_ascii(value.substr(0, word.size())) != word) return std::nullopt;
  size_t at = word.size();
  // For "Basic dTpw" the word ends at 5 and the code starts at 6, decoding to "u:p". A start equal
  // to 5 means no separator, as in "Basicx", and is refused.
  size_t code_start = value.find_first_not_of(" \t|", at);
  if (code_start == at || code_start == std::string::npos) return std::nullopt;
  for (size_t i = code_start; i < value.size(); ++i) {
    if (!is_base64_char(value[i])) return std::nullopt;
  }
  std::string decoded = base64_decode(value.substr(code_start));
  // The first colon divides the text, so "u:a:b" gives the user "u" and the password "a:b"; a user
  // name cannot contain a colon.
  size_t colon = decoded.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return std::make_pair(decoded.substr(0, colon), decoded.substr(colon + 1));
}

void basic_authentication::challenge(http_request& request, http_response& response, const std::string& text) {
  response.set_unauthorized(std::string("Basic realm=\"") + realm + "\"", text, request.get_method() != METHOD_HEAD);
}

bool basic_authentication::check(http_request& request, http_response& response, uint64_t) {
  if (user.empty() || password.empty()) {
    response.set_forbidden(std::string(), request.get_method() != METHOD_HEAD);
    return false;
  }
  auto credentials = basic_credentials(request);
  // The password is checked whatever the user name, so a wrong name answers no sooner than a wrong password.
  if (credentials && password_check_login(&password, credentials->second) && credentials->first == user) return true;
  challenge(request, response);
  return false;
}

}  // namespace pls

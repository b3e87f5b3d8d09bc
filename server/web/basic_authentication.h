#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace pls {

class http_request;
class http_response;

// How the root handler checks a request's credentials. Used by the web server's work thread only.
class http_authentication {
 public:
  virtual ~http_authentication() = default;
  // True: the request of connection `cid` may proceed; false: `response` already holds the answer.
  virtual bool check(http_request& request, http_response& response, uint64_t cid) = 0;
  virtual int32_t kind() const = 0;
};

// User name and password of a request's "Authorization: Basic ..." field; none when the field is
// absent, is not "Basic" (any letter case), blanks and Base64 text, or the decoded text has no ":".
std::optional<std::pair<std::string, std::string>> basic_credentials(http_request& request);

// One user name and password; the password may be stored as a salted hash. Wrong or missing
// credentials get 401 with the realm's challenge.
class basic_authentication : public http_authentication {
 public:
  static constexpr const char* realm = "PLS Web-server";
  static constexpr int32_t kind_basic = 1;

  basic_authentication(std::string user, std::string password) : user(std::move(user)), password(std::move(password)) {}

  // An empty user or password is a set-up fault: 403, so that nobody gets in by sending nothing.
  bool check(http_request& request, http_response& response, uint64_t cid) override;
  int32_t kind() const override { return kind_basic; }

  // The 401 answer with "WWW-Authenticate: Basic realm=..." (page unless HEAD); `text` replaces the
  // page's standard message when it is not empty.
  static void challenge(http_request& request, http_response& response, const std::string& text = std::string());

 protected:
  std::string user;
  std::string password;
};

}  // namespace pls

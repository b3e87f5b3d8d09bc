#include <climits>
#include <cstring>
#include <vector>

#include "engine/utils.h"

namespace pls {

namespace {

// atoi's reading (white space, a sign, leading digits, 0 when none), saturated at the int range instead of
// overflowing: a configuration or chat text of many digits must not turn into a random number.
int atoi_saturated(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-v);
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Splits at every `sep`, keeping empty parts ("a//b" gives three parts).
std::vector<std::string> split_all(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(sep, from);
    if (at == std::string::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

bool three_numbers(const std::string& text, char sep, int out[3]) {
  std::vector<std::string> parts = split_all(text, sep);
  if (parts.size() != 3) return false;
  for (int i = 0; i < 3; ++i) out[i] = atoi_saturated(parts[i]);
  return true;
}

}  // namespace

bool parse_ipv4(const std::string& text, std::array<uint8_t, 4>& out) {
  if (text.size() > 15) return false;
  int part[4];
  size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    size_t dot = text.find('.', from);
    if (dot == std::string::npos) return false;
    part[i] = atoi_saturated(text.substr(from, dot - from));
    from = dot + 1;
  }
  // The fourth part is everything after the third dot: "1.2.3.4.5" reads its last part as 4.
  part[3] = atoi_saturated(text.substr(from));
  for (int v : part)
    if (v < 0 || v > 255) return false;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(part[i]);
  return true;
}

bool is_ipv4_text(const char* text) {
  if (text == nullptr) return false;
  std::array<uint8_t, 4> ip;
  return parse_ipv4(text, ip);
}

bool parse_decimal(const std::string& text, int& out) {
  if (text.empty()) return false;
  if (text.find_first_not_of("0123456789-") != std::string::npos) return false;
  out = atoi_saturated(text);
  return true;
}

bool parse_date(const std::string& text, int& day, int& month, int& year) {
  int v[3];
  if (!three_numbers(text, '/', v)) return false;
  int m = v[0], d = v[1], y = v[2];
  if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1900 || y > 2050) return false;
  day = d;
  month = m - 1;
  year = y - 1900;
  return true;
}

bool parse_time(const std::string& text, int& hour, int& minute, int& second) {
  int v[3];
  if (!three_numbers(text, ':', v)) return false;
  if (v[0] < 0 || v[0] > 23 || v[1] < 0 || v[1] > 59 || v[2] < 0 || v[2] > 59) return false;
  hour = v[0];
  minute = v[1];
  second = v[2];
  return true;
}

}  // namespace pls

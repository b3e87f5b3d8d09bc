/*
 * Turns a password into a point score and the score into a rating from 0 to 4. The text is first
 * narrowed to one byte per character, and an empty password or one containing the user name ends
 * there with 0. Otherwise the length is fixed before white space is dropped; the remaining
 * characters are scored by position, which also fills the class counts, and those counts then
 * drive the bonuses and deductions for the whole password.
 */
#include "console/shell/password_rating.h"

#include <algorithm>
#include <string_view>

#include "console/gui/base/text_codec.h"
#include "engine/utils.h"

namespace pls {

namespace {

constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz";
constexpr size_t alphabet_pieces = 23;  // "abc" .. "wxy"
constexpr std::string_view digit_row = "01234567890";
constexpr size_t digit_pieces = 8;  // "012" .. "789"
constexpr int sequence_cost = 3;

// Plain ASCII ranges, independent of the locale; an accented letter therefore counts as a symbol.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct class_counts {
  int upper = 0;
  int lower = 0;
  int digit = 0;
  int symbol = 0;
};

// Points and deductions per position: interior digits and symbols earn, runs of one class and every
// repeat of a character (ignoring case) cost.
int score_positions(const std::string& text, class_counts& counts) {
  const int n = static_cast<int>(text.size());
  const std::string folded = to_lower_ascii(text);
  int score = 0;
  // Starts at -2 because -1 would make the first character look like the second of a run.
  int last_upper = -2, last_lower = -2, last_digit = -2;
  for (int p = 0; p < n; ++p) {
    const char c = text[p];
    const bool interior = p > 0 && p < n - 1;
    if (is_upper(c)) {
      if (last_upper == p - 1) score -= 2;
      ++counts.upper;
      last_upper = p;
    } else if (is_lower(c)) {
      if (last_lower == p - 1) score -= 2;
      ++counts.lower;
      last_lower = p;
    } else if (is_digit(c)) {
      if (interior) score += 2;
      if (last_digit == p - 1) score -= 2;
      ++counts.digit;
      last_digit = p;
    } else if (c != '_') {
      // An underscore joins no class and earns nothing here, but it breaks a run and still pays
      // for repeats.
      if (interior) score += 2;
      ++counts.symbol;
    }
    // Each occurrence pays for all the others, so k equal characters cost k * (k - 1): two cost 2,
    // eight cost 56.
    score -= static_cast<int>(std::count(folded.begin(), folded.end(), folded[p])) - 1;
  }
  return score;
}

int sequence_deductions(const std::string& folded) {
  int score = 0;
  const auto check = [&](std::string_view row, size_t pieces) {
    for (size_t i = 0; i < pieces; ++i) {
      const std::string piece(row.substr(i, 3));
      const std::string reversed(piece.rbegin(), piece.rend());
      // A piece costs 3 once, however often and in whichever direction it occurs. Longer sequences
      // hold several pieces: "abcd" costs 6.
      if (folded.find(piece) != std::string::npos || folded.find(reversed) != std::string::npos) score -= sequence_cost;
    }
  };
  check(alphabet, alphabet_pieces);
  check(digit_row, digit_pieces);
  return score;
}

int rating_of(int score) {
  if (score <= 20) return 0;
  if (score <= 40) return 1;
  if (score <= 60) return 2;
  if (score <= 80) return 3;
  return 4;
}

}  // namespace

int RatePasswordStrength(const std::wstring& password, const std::wstring& user_name) {
  return rating_of(password_strength_score(password, user_name));
}

int password_strength_score(const std::wstring& password, const std::wstring& user_name) {
  std::string text = cp1252_from_wide(password);
  if (text.empty()) return 0;
  // The test for an empty name is needed because an empty text is found in any password, which
  // would make each score 0.
  if (!user_name.empty() && to_lower_ascii(text).find(to_lower_ascii(cp1252_from_wide(user_name))) != std::string::npos)
    return 0;

  // Taken before the blanks go, so they still earn 4 points each and widen the class bonuses
  // below.
  const int length = static_cast<int>(text.size());
  int score = 4 * length;
  std::erase_if(text, is_blank);

  class_counts counts;
  score += score_positions(text, counts);
  if (text.size() >= 3) score += sequence_deductions(to_lower_ascii(text));

  const auto [upper, lower, digit, symbol] = counts;
  if (upper > 0 && upper < length) score += 2 * (length - upper);
  if (lower > 0 && lower < length) score += 2 * (length - lower);
  if (digit > 0 && digit < length) score += 4 * digit;
  if (symbol > 0) score += 6 * symbol;
  const bool letters_only = (upper > 0 || lower > 0) && symbol == 0 && digit == 0;
  const bool digits_only = upper == 0 && lower == 0 && symbol == 0 && digit > 0;
  if (letters_only || digits_only) score -= length;

  // Below eight characters at most four conditions can hold, which does not exceed 4, so the bonus
  // takes eight characters and at least four conditions.
  const int met = (length >= 8) + (upper >= 1) + (lower >= 1) + (digit >= 1) + (symbol >= 1);
  const int threshold = length >= 8 ? 3 : 4;
  if (met > threshold) score += 2 * met;
  return score;
}

}  // namespace pls

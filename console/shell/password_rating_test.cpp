/*
 * Fixes exact scores and ratings, so that a change to a single weight shows up even where the
 * rating stays the same. A table covers the scoring rules one by one, often as pairs that differ
 * in one respect, and a second test walks the rating limits.
 */
#include "console/shell/password_rating.h"

#include <gtest/gtest.h>

namespace pls {
namespace {

struct rating_case {
  const char* why;
  std::wstring password;
  std::wstring user;
  int score;
  int rating;
};

// Example, "aKbLcMdN": 32 for length, 8 for each letter case, less 8 for letters only, gives 40.
// With the name "alice" the last password scores as it does with no name, 70.
TEST(PasswordRating, scores_and_ratings) {
  const rating_case cases[] = {
      {"empty", L"", L"", 0, 0},
      {"eight equal letters: runs and repeats take 56", L"aaaaaaaa", L"", -46, 0},
      {"alphabet in order", L"abcdefgh", L"", -8, 0},
      {"digits in order", L"12345678", L"", 4, 0},
      {"alternating case, no sequence", L"aKbLcMdN", L"", 40, 1},
      {"underscore counts for length only", L"aKbLcMdN_", L"", 47, 2},
      {"two underscores cost a repeat each", L"aKbLcMdN__", L"", 52, 2},
      {"white space counts for length only", L"aK bL\tcM dN", L"", 61, 3},
      {"twelve, three of each class", L"Ab1!Cd2@Ef3#", L"", 134, 4},
      {"xyz is not a sequence", L"Qxyz", L"", 16, 0},
      {"abc is", L"Qabc", L"", 13, 0},
      {"reversed too", L"Qcba", L"", 13, 0},
      {"wxy is the last letter piece", L"Qwxy", L"", 13, 0},
      {"890 is not a digit sequence", L"a890", L"", 34, 1},
      {"789 is", L"a789", L"", 31, 1},
      {"characters outside the code page become one default character", L"\u0101\u0113", L"", 18, 0},
      {"a character the code page has stays itself", L"\u0101\u20ac", L"", 20, 0},
      {"holds the user name in another case", L"xxBoByy1!", L"bob", 0, 0},
      {"another user", L"xxBoByy1!", L"alice", password_strength_score(L"xxBoByy1!", L""), 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(password_strength_score(c.password, c.user), c.score) << c.why;
    EXPECT_EQ(RatePasswordStrength(c.password, c.user), c.rating) << c.why;
  }
}

// Blanks earn 4 points each and nothing else, so their number sets the score directly: 5 give 20,
// still rating 0, and 6 give 24, rating 1. The pairs straddle the limits 20, 40, 60 and 80.
TEST(PasswordRating, white_space_alone_rates_by_length_at_the_step_edges) {
  const struct {
    size_t blanks;
    int rating;
  } cases[] = {{5, 0}, {6, 1}, {10, 1}, {11, 2}, {15, 2}, {16, 3}, {20, 3}, {21, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(RatePasswordStrength(std::wstring(c.blanks, L' '), L""), c.rating) << c.blanks << " blanks";
}

}  // namespace
}  // namespace pls

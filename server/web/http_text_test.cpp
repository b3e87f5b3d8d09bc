/*
 * Pins down the number scanner at both ends of the 64-bit range and the word splitter on mixed
 * runs of separators.
 */
#include "server/web/http_text.h"

#include <gtest/gtest.h>

namespace pls {

namespace {

TEST(parse_number_in_range, edges_of_the_64_bit_range) {
  EXPECT_EQ(parse_number_in_range("9223372036854775807", 0, INT64_MAX), INT64_MAX);
  EXPECT_EQ(parse_number_in_range("9223372036854775808", 0, INT64_MAX), std::nullopt);
  // The negative side reaches one further than the positive: magnitude 9223372036854775808 fits
  // here but was refused above without the sign.
  EXPECT_EQ(parse_number_in_range("-9223372036854775808", INT64_MIN, 0), INT64_MIN);
  EXPECT_EQ(parse_number_in_range("-9223372036854775809", INT64_MIN, 0), std::nullopt);
  EXPECT_EQ(parse_number_in_range("-", -5, 5), std::nullopt);
  EXPECT_EQ(parse_number_in_range("+5", -5, 5), std::nullopt);
  EXPECT_EQ(parse_number_in_range("007", 0, 10), 7);
}

TEST(list_words, commas_and_spaces_separate) {
  EXPECT_EQ(list_words(" identity , ,chunked  gzip,"), (std::vector<std::string>{"identity", "chunked", "gzip"}));
  EXPECT_TRUE(list_words(" , ").empty());
}

}  // namespace

}  // namespace pls

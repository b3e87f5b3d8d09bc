/*
 * Checks the stored password form from outside, from known PBKDF2 results through malformed texts
 * to the login check. The known results fix the algorithm itself, since hashing and then verifying
 * would pass with any function that agrees with itself. Hashes made directly use 1, 2 or 1000
 * iterations to keep the tests quick; password_for_storage and the login decoy run at the default
 * count.
 */
#include "engine/password_hash.h"

#include <gtest/gtest.h>

namespace pls {

namespace {

TEST(password_hash, matches_the_published_pbkdf2_sha256_vectors) {
  // 73616c74 is "salt" in hex. The second case, with 2 iterations, shows that the count really
  // enters the result.
  EXPECT_EQ(password_hash_with_salt("password", "salt", 1),
            "pbkdf2-sha256$1$73616c74$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
  EXPECT_EQ(password_hash_with_salt("password", "salt", 2),
            "pbkdf2-sha256$2$73616c74$ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
}

TEST(password_hash, fresh_hash_verifies_only_the_right_password_and_salts_differ) {
  std::string a = password_hash("s3cret", 1000);
  std::string b = password_hash("s3cret", 1000);
  ASSERT_TRUE(password_is_hashed(a));
  EXPECT_NE(a, b);  // random salt
  EXPECT_TRUE(password_matches(a, "s3cret"));
  EXPECT_TRUE(password_matches(b, "s3cret"));
  EXPECT_FALSE(password_matches(a, "s3cre"));
  EXPECT_FALSE(password_matches(a, "S3cret"));
  EXPECT_FALSE(password_matches(a, ""));
  // The text given is hashed like any other password, so knowing the stored line does not amount
  // to knowing the password.
  EXPECT_FALSE(password_matches(a, a));  // the stored text is not a password
}

TEST(password_hash, clear_values_from_older_files_compare_as_they_are) {
  EXPECT_TRUE(password_matches("letmein", "letmein"));
  EXPECT_FALSE(password_matches("letmein", "letmei"));
  EXPECT_FALSE(password_matches("letmein", "letmein "));
  // True at this level only; password_check_login refuses an empty stored value, as the last test
  // shows.
  EXPECT_TRUE(password_matches("", ""));
  EXPECT_FALSE(password_matches("", "x"));
}

TEST(password_hash, malformed_hash_texts_are_not_hashes) {
  // The rows below depart from this text in one respect each. 99999999 has an allowed eight digits
  // and falls to the upper bound instead, and the short hash has 62 digits, which decode to 31
  // bytes where 32 are required.
  const std::string good = "pbkdf2-sha256$1$73616c74$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b";
  struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"no prefix", "sha256$1$73616c74$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"zero iterations", "pbkdf2-sha256$0$73616c74$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"huge iterations",
       "pbkdf2-sha256$99999999$73616c74$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"signed iterations",
       "pbkdf2-sha256$+1$73616c74$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"empty salt", "pbkdf2-sha256$1$$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"odd salt", "pbkdf2-sha256$1$73616c7$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"short hash", "pbkdf2-sha256$1$73616c74$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be1"},
      {"bad hex", "pbkdf2-sha256$1$73616c74$z20fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"missing part", "pbkdf2-sha256$1$73616c74"},
      {"cut after the name", "pbkdf2-sh"},
      {"cut in the name", "pbkdf2"},
  };
  // If this text were refused too, the rows below would prove nothing.
  ASSERT_TRUE(password_is_hashed(good));
  EXPECT_FALSE(password_is_damaged_hash(good));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(password_is_hashed(c.text));
    // Never the password behind a damaged hash.
    EXPECT_FALSE(password_matches(c.text, "password"));
    // What starts as a hash and is damaged is no clear password either: even its own text is refused.
    bool damaged = c.text.rfind("pbkdf2", 0) == 0;
    // Only the "no prefix" row does not begin with the mark; it counts as clear text and therefore
    // matches itself.
    EXPECT_EQ(password_is_damaged_hash(c.text), damaged);
    EXPECT_EQ(password_matches(c.text, c.text), !damaged);
  }
  EXPECT_FALSE(password_is_damaged_hash("letmein"));
  EXPECT_FALSE(password_is_damaged_hash(""));
}

TEST(password_hash, storage_form_hashes_clear_values_once_and_keeps_empty) {
  EXPECT_EQ(password_for_storage(""), "");
  std::string stored = password_for_storage("abc");
  ASSERT_TRUE(password_is_hashed(stored));
  // A second pass must leave a hash alone: hashing it again would make "abc" stop matching.
  EXPECT_EQ(password_for_storage(stored), stored);
  EXPECT_TRUE(password_matches(stored, "abc"));
}

TEST(password_hash, login_check_lets_in_only_a_stored_password) {
  const std::string hashed = password_hash("right", 1000);
  const std::string clear = "right";
  const std::string empty;
  struct row {
    const char* name;
    const std::string* stored;
    const char* given;
    bool in;
  };
  // A null pointer stands for a missing account and a pointer to an empty text for an account
  // without a password. Both are refused whatever is given, even an empty password.
  const row rows[] = {
      {"hashed, right", &hashed, "right", true},  {"hashed, wrong", &hashed, "wrong", false},
      {"clear, right", &clear, "right", true},    {"clear, wrong", &clear, "wrong", false},
      {"no account", nullptr, "right", false},    {"no account, empty", nullptr, "", false},
      {"empty stored, empty", &empty, "", false}, {"empty stored, any", &empty, "right", false},
  };
  for (const row& r : rows) EXPECT_EQ(password_check_login(r.stored, r.given), r.in) << r.name;
}

}  // namespace

}  // namespace pls

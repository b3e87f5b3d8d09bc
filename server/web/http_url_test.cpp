/*
 * Exercises http_url in both directions, from text to parts and from parts to text, and then the
 * field containers beneath it. Tables of named cases cover target forms, composed URLs and form
 * parsing, while separate tests cover what depends on earlier calls: clearing after a failed
 * parse, copies, and cached text after a change. Expected texts are in encoded form and expected
 * fields in decoded form, so both conversions are checked.
 */
#include "server/web/http_url.h"

#include <gtest/gtest.h>

namespace pls {

namespace {

// One target and what must be read from it. Rows with ok false list empty parts and port 0,
// because the parts are compared after a failure too.
struct target_case {
  const char* name;
  bool https;
  const char* text;
  bool ok;
  const char* host;
  uint16_t port;
  const char* path;
  const char* fragment;
};

TEST(http_url, targets_of_each_form) {
  const target_case cases[] = {
      {"origin_decoded", false, "/a%20b?x=1&y=a+b#top", true, "", 0, "/a b", "top"},
      {"origin_root", false, "/", true, "", 0, "/", ""},
      {"origin_encoded_dots_decoded", false, "/a/%2e%2e/b", true, "", 0, "/a/../b", ""},
      {"absolute_http", false, "http://h:8080/p?q=1", true, "h", 8080, "/p", ""},
      {"absolute_without_path", false, "http://h", true, "h", 0, "", ""},
      {"absolute_query_without_path", false, "http://h?x=1", true, "h", 0, "", ""},
      {"absolute_https_on_https", true, "https://h/d/#f", true, "h", 0, "/d/", "f"},
      {"scheme_http_on_https_server", true, "http://h/", false, "", 0, "", ""},
      {"scheme_https_on_http_server", false, "https://h/", false, "", 0, "", ""},
      {"authority", false, "host:443", true, "host", 443, "", ""},
      {"authority_leading_zero_port", false, "host:080", false, "", 0, "", ""},
      {"authority_port_zero", false, "host:0", false, "", 0, "", ""},
      {"authority_port_out_of_range", false, "host:65536", false, "", 0, "", ""},
      {"authority_port_overflowing", false, "host:99999999999999999999999", false, "", 0, "", ""},
      {"authority_empty_port", false, "host:", false, "", 0, "", ""},
      {"authority_with_path", false, "host:1/x", false, "", 0, "", ""},
      {"absolute_empty_host", false, "http:///x", false, "", 0, "", ""},
      {"absolute_junk_after_port", false, "http://h:1x/", false, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    // The rows share the same assertion lines, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    http_url url(c.https);
    EXPECT_EQ(url.parse(c.text), c.ok);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.fragment(), c.fragment);
    EXPECT_EQ(url.https(), c.https);
  }
}

TEST(http_url, origin_query_is_form_decoded) {
  http_url url(false);
  // ASSERT stops the test here, since the field checks below mean nothing when the target was
  // refused.
  ASSERT_TRUE(url.parse("/a%20b?x=1&y=a+b#top"));
  EXPECT_EQ(url.query().count(), 2u);
  EXPECT_EQ(url.query().get("x"), "1");
  EXPECT_EQ(url.query().get("y"), "a b");
}

// The second target fails only at its port, after its host has been stored, so both that host and
// the parts of the first URL have to be cleared.
TEST(http_url, failed_parse_leaves_nothing_of_the_previous_url) {
  http_url url(false);
  ASSERT_TRUE(url.parse("/p?a=1#f"));
  EXPECT_FALSE(url.parse("h:0"));
  EXPECT_EQ(url.path(), "");
  EXPECT_EQ(url.query().count(), 0u);
  EXPECT_EQ(url.fragment(), "");
}

// Builds each URL through the setters. The path is given decoded, so the "?" and "#" in the
// path_encoded row are path characters and come out as "%3F" and "%23".
TEST(http_url, composes_text_without_default_port_or_fragment) {
  struct {
    const char* name;
    bool https;
    const char* host;
    uint16_t port;
    const char* path;
    const char* query;
    const char* expected;
  } cases[] = {
      {"default_https_port_dropped", true, "h", 443, "/d/", "", "https://h/d/"},
      {"other_port_kept", true, "h", 8443, "/d/", "", "https://h:8443/d/"},
      {"default_http_port_dropped", false, "h", 80, "/", "", "http://h/"},
      {"http_port_on_https_kept", true, "h", 80, "/", "", "https://h:80/"},
      {"no_host_is_empty", true, "", 0, "/d/", "", ""},
      {"query_without_path", false, "h", 0, "", "b=2", "http://h?b=2"},
      {"path_encoded", false, "h", 0, "/a b/\xc3\xa9?#", "", "http://h/a%20b/%C3%A9%3F%23"},
      {"path_and_query", false, "h", 0, "/f", "x=1&y=a b", "http://h/f?x=1&y=a+b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http_url url(c.https);
    url.set_host(c.host, c.port);
    url.set_path(c.path);
    // The query goes through the form parser: the raw space in "y=a b" is stored as it is and
    // written as "+".
    url.query().parse(c.query);
    EXPECT_EQ(url.to_string(), c.expected);
  }
}

TEST(http_url, fragment_is_never_written) {
  http_url url(false);
  ASSERT_TRUE(url.parse("http://h/p#frag"));
  EXPECT_EQ(url.to_string(), "http://h/p");
}

// Parsing decodes "%20" and composing encodes it again, so the absolute text comes back unchanged;
// the relative form differs only by lacking scheme, host and port.
TEST(http_url, to_text_adds_the_fragment_to_either_form) {
  http_url url(true);
  ASSERT_TRUE(url.parse("https://h:8443/a%20b?x=1#part"));
  EXPECT_EQ(url.to_text(true), "https://h:8443/a%20b?x=1#part");
  EXPECT_EQ(url.to_text(false), "/a%20b?x=1#part");
  http_url no_fragment(false);
  ASSERT_TRUE(no_fragment.parse("http://h/p"));
  EXPECT_EQ(no_fragment.to_text(true), "http://h/p");
  // Nothing to hang the fragment on: no text at all.
  http_url empty(false);
  ASSERT_TRUE(empty.parse("/p#f"));
  // Emptying the path leaves the fragment in place, and this URL never had a host, so neither form
  // has text to carry it.
  empty.set_path("");
  EXPECT_EQ(empty.to_text(false), "");
  EXPECT_EQ(empty.to_text(true), "");
}

TEST(http_url, a_copy_is_its_own) {
  http_url source(true);
  ASSERT_TRUE(source.parse("https://h:444/p?a=1&b=2#f"));
  http_url copy(false);
  // Assignment takes the scheme flag along, so an object built for http turns into an https one.
  copy = source;
  EXPECT_TRUE(copy.https());
  EXPECT_EQ(copy.to_text(true), "https://h:444/p?a=1&b=2#f");
  // The line above has filled the copy's cached query text, so this change must make that text
  // stale in the copy and leave the source alone.
  copy.query().set("c", "3");
  copy.set_path("/q");
  EXPECT_EQ(source.to_text(true), "https://h:444/p?a=1&b=2#f");
  EXPECT_EQ(copy.to_text(true), "https://h:444/q?a=1&b=2&c=3#f");

  query_string fields;
  fields.parse("x=1&y=2");
  EXPECT_EQ(fields.serialize(), "x=1&y=2");  // the text is now kept
  query_string kept(fields);
  EXPECT_EQ(kept.serialize(), "x=1&y=2");
  // The copy was made with its text already cached. Removing a field has to mark only the copy's
  // text stale, or serialize() would still return "x=1&y=2".
  kept.remove("x");
  EXPECT_EQ(kept.serialize(), "y=2");
  EXPECT_EQ(fields.serialize(), "x=1&y=2");

  header_fields headers;
  headers.set("Host", "h");
  header_fields headers_copy(headers);
  // "Accept" is set last but written first, because fields are kept in name order.
  headers_copy.set("Accept", "*/*");
  EXPECT_EQ(headers.write(), "Host: h\r\n");
  EXPECT_EQ(headers_copy.write(), "Accept: */*\r\nHost: h\r\n");
}

TEST(http_url, set_path_adds_the_leading_slash) {
  http_url url(false);
  url.set_path("x/y");
  EXPECT_EQ(url.path(), "/x/y");
  url.set_path("");
  EXPECT_EQ(url.path_and_query(), "");
  // No port was ever set, so the scheme alone decides between 80 and 443.
  EXPECT_EQ(url.port_or_default(), 80);
  EXPECT_EQ(http_url(true).port_or_default(), 443);
}

// Each text is parsed and serialized again, so a row shows both steps: "a=b=c" splits at the first
// "=", and the one left in the value is written "%3D". A "%" without two hexadecimal digits stays
// a plain character and comes out as "%25".
TEST(query_string, parses_pairs_by_the_form_rules) {
  struct {
    const char* name;
    const char* text;
    const char* serialized;  // name order, form encoding
  } cases[] = {
      {"later_pair_wins", "a=1&a=2", "a=2"},
      {"empty_names_skipped", "=5&&b", "b"},
      {"value_keeps_equals", "a=b=c", "a=b%3Dc"},
      {"plus_then_percent", "n+m=%2B+x", "n+m=%2B+x"},
      {"bare_percent_kept", "p=100%&q=%zz", "p=100%25&q=%25zz"},
      {"trailing_ampersand", "x=1&", "x=1"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    query_string q;
    q.parse(c.text);
    EXPECT_EQ(q.serialize(), c.serialized);
  }
}

TEST(query_string, decoded_values_are_exact) {
  query_string q;
  q.parse("n+m=%2B+x&bin=%00%ff");
  EXPECT_EQ(q.get("n m"), "+ x");
  // The explicit length is needed: built from a plain C string, the expected value would end at
  // its leading zero byte.
  EXPECT_EQ(q.get("bin"), std::string("\0\xff", 2));
}

TEST(query_string, serializes_in_name_order_with_form_encoding) {
  query_string q;
  q.set("b", "x y");
  q.set("a", "1&2");
  EXPECT_EQ(q.serialize(), "a=1%262&b=x+y");
  // The text was cached by the line before, so this shows that remove() forces a rebuild.
  q.remove("a");
  EXPECT_EQ(q.serialize(), "b=x+y");
  q.set("c~", "-._~\x7f");
  EXPECT_EQ(q.serialize(), "b=x+y&c~=-._~%7F");
}

TEST(query_string, numbers_are_range_checked) {
  query_string q;
  q.parse("start=25&neg=-3&big=99999999999999999999&junk=12a&empty=");
  EXPECT_EQ(q.get_number("start", 0, 1000), 25);
  // Refused at the second digit: with limit 24 and value 2, digit 5 allows at most (24 - 5) / 10 =
  // 1.
  EXPECT_EQ(q.get_number("start", 0, 24), std::nullopt);
  EXPECT_EQ(q.get_number("neg", -10, 10), -3);
  // With min 0 the "-" is not taken as a sign and fails as a character that is no digit.
  EXPECT_EQ(q.get_number("neg", 0, 10), std::nullopt);
  EXPECT_EQ(q.get_number("big", 0, INT64_MAX), std::nullopt);
  EXPECT_EQ(q.get_number("junk", 0, 1000), std::nullopt);
  // The field exists with an empty value, yet the caller gets the same answer as for an absent
  // one.
  EXPECT_EQ(q.get_number("empty", 0, 1000), std::nullopt);
  EXPECT_EQ(q.get_number("absent", 0, 1000), std::nullopt);
}

}  // namespace

}  // namespace pls

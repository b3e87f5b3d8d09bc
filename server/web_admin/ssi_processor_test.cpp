/*
 * Exercises the template processor from two sides: whole pages compared with recorded output, and
 * short texts run straight through the argument parser and expand(). The page cases share one
 * path: a query string is decoded into variables, a processor over the fixture room renders the
 * template, and the result must equal the recorded file byte for byte. That holds only because the
 * fixture fixes the clock, time zone and room contents. Tests that touch no room data pass a null
 * rooms manager instead.
 */
#include "server/web_admin/ssi_processor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/utils.h"
#include "platform/testutil.h"
#include "server/web/http_url.h"
#include "server/web_admin/web_admin_testutil.h"

namespace pls {
namespace {

// Golden files: each template of testdata/ssi/ is rendered for the fixture room with the query of its
// case and compared with testdata/ssi/expected/<case>.txt. PLS_UPDATE_GOLDEN=1 rewrites the expected
// files (review the difference before committing it).
struct golden_case {
  // Serves as both the test's suffix and the expected file's base name, so it must be unique and
  // limited to letters, digits and underscores.
  const char* name;
  const char* page;
  // Still percent-encoded, as in a URL; an empty string means no variables beyond the room's name.
  const char* query;
};

// "%24" decodes to "$", so a query sets the processor's own variables: "%24OplistGroupStart=20"
// sets $OplistGroupStart to "20". The fixture has 25 friends, so start 20 with size 10 reaches
// past the last one, and start 25 equals the count. "Size=" gives a variable that is present but
// empty, a different case from leaving it out.
const golden_case golden_cases[] = {
    {"nested_ten_deep", "nested.shtml", ""},
    {"includes_in_subfolder", "sub/page.shtml", "a=%3Cv%3E"},
    {"arguments", "arguments.shtml", "a=A&lt=%3Cb%3E%22x%22%26&q%22uote=Q&t%09ab%5Cn=T"},
    {"paging_window_inside", "paging.shtml", "%24OplistGroupStart=20&%24OplistGroupSize=10"},
    {"paging_start_at_end", "paging.shtml", "%24OplistGroupStart=25"},
    {"paging_empty_size", "paging.shtml", "%24OplistGroupSize="},
    {"paging_directive_size", "paging.shtml", "%24OplistGroupStart=3"},
    {"paging_negative_size_lists_the_rest", "paging.shtml", "%24OplistGroupStart=22&%24OplistGroupSize=-5"},
    {"banlist_all", "banlist.shtml", "%24BanlistGroupSize=-1"},
    {"banlist_negative_size_lists_nothing", "banlist.shtml", "%24BanlistGroupSize=-5"},
    {"error_arrays", "errors.shtml", "%24InputErrors=28%2C+29%2C+999"},
    {"error_arrays_empty", "errors.shtml", "%24InputErrors="},
    {"values", "values.shtml", ""},
};

class ssi_golden : public ::testing::TestWithParam<golden_case> {};

// The room's name goes in twice, as a page variable and through set_server_name(), which selects
// the room for the data directives.
TEST_P(ssi_golden, renders_as_recorded) {
  const golden_case& c = GetParam();
  admin_fixture_profile profile;
  std::string root = admin_testdata("ssi");
  ssi_processor processor(&profile.rooms(), root);
  query_string query;
  query.parse(c.query);
  ssi_processor::environment variables;
  query_string::pairs fields;
  query.list(fields);
  for (const auto& [name, value] : fields) variables.set(name, value);
  variables.set(ssi_processor::server_name_variable, test_room);
  processor.set_server_name(test_room);
  std::string rendered = processor.render_file(root + "/" + c.page, variables);

  std::string expected_path = root + "/expected/" + c.name + ".txt";
  // Only the variable's presence counts, so even "0" rewrites the file. The new text is then read
  // back and compared with itself, so an updating run says nothing about correctness.
  if (std::getenv("PLS_UPDATE_GOLDEN")) write_text_file(expected_path, rendered);
  std::string expected;
  // Stops here when the recorded file can't be read, so that a missing file isn't compared as an
  // empty page.
  ASSERT_GE(read_file(expected_path, expected, "rb"), 0) << expected_path;
  EXPECT_EQ(rendered, expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(cases, ssi_golden, ::testing::ValuesIn(golden_cases),
                         [](const ::testing::TestParamInfo<golden_case>& info) { return info.param.name; });

TEST(ssi_arguments, parser_table) {
  struct row {
    const char* text;
    bool accepted;
    std::vector<std::string> arguments;
  };
  // Accepted arguments keep their outer quotes, while a backslash escape inside them is resolved:
  // the text "\"" yields three quote characters. Commas and parentheses within quotes are plain
  // text. An empty argument, a missing ")" or anything but blanks after it is refused.
  const row rows[] = {
      {")", true, {}},
      {"  \t)", true, {}},
      {"a)", true, {"a"}},
      {"\"a b\", -1 )  ", true, {"\"a b\"", "-1"}},
      {"\"(,)\")", true, {"\"(,)\""}},
      {"\"a\\\\\")", true, {"\"a\\\""}},
      {"\"\\\"\")", true, {"\"\"\""}},
      {"a,)", false, {}},
      {",a)", false, {}},
      {"a,,b)", false, {}},
      {"a b)", false, {}},
      {"a\"b\")", false, {}},
      {"\"a\"b)", false, {}},
      {"\"a)", false, {}},
      {"a", false, {}},
      {"a) b", false, {}},
  };
  for (const row& r : rows) {
    ssi_processor::arguments out;
    EXPECT_EQ(ssi_processor::parse_arguments(r.text, out), r.accepted) << r.text;
    // What a refused text leaves in the output is not part of the contract, so it goes unchecked.
    if (r.accepted) {
      EXPECT_EQ(out, r.arguments) << r.text;
    }
  }
}

TEST(ssi_expand, short_and_empty_texts_stay) {
  ssi_processor processor(nullptr, ".");
  ssi_processor::environment none;
  for (std::string text : {std::string(), std::string("<"), std::string("%>"), std::string("<%")}) {
    // expand() works in place; the original is kept for the comparison.
    std::string copy = text;
    processor.expand(copy, none);
    EXPECT_EQ(copy, text);
  }
}

TEST(ssi_expand, room_directives_fail_without_the_room_and_values_fall_back_to_defaults) {
  admin_fixture_profile profile;
  ssi_processor processor(&profile.rooms(), ".");
  // The fixture has only Lobby, so this name finds no room although the manager itself is present.
  processor.set_server_name("nowhere");
  ssi_processor::environment none;
  std::string text = "<%OplistRecordsCount()%>|<%PrintBanlistGroup(\"x\")%>|<%Value(\"spam_protection\")%>";
  processor.expand(text, none);
  EXPECT_EQ(text, "<%OplistRecordsCount()%>|<%PrintBanlistGroup(\"x\")%>|true");
}

// What a page echoes of its query reaches the page with no raw control byte, in markup and in a script's
// string; only a template that asks for raw output gets the value as it came.
TEST(ssi_expand, echoed_values_carry_no_raw_control_bytes) {
  // The NUL row gives its length explicitly, since a plain literal would end at the NUL. Its octal
  // escape takes exactly three digits, so the "1" after it is a character of its own: four bytes
  // in all.
  const struct {
    const char* what;
    std::string value;
    std::string html;
    std::string script;
  } rows[] = {
      {"a NUL", std::string("20\0001", 4), "20&#xFFFD;1", "20\\u00001"},
      {"an ESC sequence", "\x1B[2J20", "&#27;[2J20", "\\u001b[2J20"},
      {"bell, backspace, DEL", "\x07\x08\x7F", "&#7;&#8;&#127;", "\\u0007\\u0008\\u007f"},
      {"tab and line ends", "a\tb\r\nc", "a\tb\r\nc", "a\tb\\r\\nc"},
      {"markup beside them", "\"<\x1B>'", "&quot;&lt;&#27;&gt;&#39;", "\\\"\\u003c\\u001b\\u003e'"},
  };
  ssi_processor processor(nullptr, ".");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ssi_processor::environment variables;
    variables.set("$OplistGroupStart", r.value);
    // One value in three modes: the default HTML escaping, 2 for a script string and 0 for raw
    // text, joined by "|" so a mismatch shows which mode failed.
    std::string text =
        "<%GetEnvironmentVariable(\"$OplistGroupStart\")%>|<%GetEnvironmentVariable(\"$OplistGroupStart\", 2)%>|"
        "<%GetEnvironmentVariable(\"$OplistGroupStart\", 0)%>";
    processor.expand(text, variables);
    EXPECT_EQ(text, r.html + "|" + r.script + "|" + r.value);
  }
}

}  // namespace
}  // namespace pls

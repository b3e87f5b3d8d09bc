#include "engine/markup_escape.h"

#include <gtest/gtest.h>

namespace pls {
namespace {

TEST(escape_markup, references_the_special_characters_and_the_apostrophe_only_when_asked) {
  const struct {
    std::string text;
    std::string without_apostrophe;
    std::string with_apostrophe;
  } cases[] = {
      {"", "", ""},
      {"plain text", "plain text", "plain text"},
      {"<b>&\"x\"</b>", "&lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;", "&lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;"},
      {"O'Brien", "O'Brien", "O&#39;Brien"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_markup(c.text, escape_apostrophe::no), c.without_apostrophe) << c.text;
    EXPECT_EQ(escape_markup(c.text, escape_apostrophe::yes), c.with_apostrophe) << c.text;
  }
}

// A page must carry no raw control byte (a NUL ends a C reader's text, an ESC drives the terminal that
// shows the page); tab, line feed and carriage return are text. The chat texts keep theirs as sent.
TEST(escape_markup, references_control_bytes_only_when_asked) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {std::string("1\0002", 3), "1&#xFFFD;2"},
      {"\x1B[31mred\x1B[0m", "&#27;[31mred&#27;[0m"},
      {"\x01\x08\x0B\x0C\x0E\x1F\x7F", "&#1;&#8;&#11;&#12;&#14;&#31;&#127;"},
      {"a\tb\nc\r\n", "a\tb\nc\r\n"},
      {"<\x1B>", "&lt;&#27;&gt;"},
      {"caf\xC3\xA9 \xC2\x9B", "caf\xC3\xA9 \xC2\x9B"},  // UTF-8 is left whole
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_markup(c.text, escape_apostrophe::yes, escape_controls::yes), c.escaped) << c.escaped;
  }
  EXPECT_EQ(escape_markup(std::string("\x1B\0", 2), escape_apostrophe::no), std::string("\x1B\0", 2));
}

}  // namespace
}  // namespace pls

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

}  // namespace
}  // namespace pls

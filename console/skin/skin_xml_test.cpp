/*
 * Checks the limits a skin's XML is held to in nesting and in attributes per element, and that
 * what is read agrees with TinyXML. Documents are built in memory at a limit or just past it, then
 * given to LoadSkinFromBuffer through a fixture or straight to the scans. The depth scan is
 * compared with the depth of the tree TinyXML builds from the same text. The last two tests print
 * parsed trees and compare the strings, so a lost or altered node shows up as a text difference.
 */
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <optional>

#include "console/skin/skin_testutil.h"
#include "console/skin/skin_xml.h"
#include "console/skin/xml_tree_depth_testutil.h"

namespace pls {
namespace {

using testing::skin_fixture;
using testing::xml_tree_depth;

// The dialog and the root enclose the containers, so the document is levels + 2 deep: nested(200)
// is 202 elements deep.
std::string nested(size_t levels, const std::string& open = "<container id='c'>",
                   const std::string& close = "</container>") {
  std::string text = "<skin><dialog id='deep'>";
  for (size_t i = 0; i < levels; ++i) text += open;
  for (size_t i = 0; i < levels; ++i) text += close;
  return text + "</dialog></skin>";
}

TEST(SkinXml, HundredThousandNestedContainersAreRefusedWithoutACrash) {
  skin_fixture skin;
  EXPECT_FALSE(skin->LoadSkinFromBuffer(nested(100000)));
  // The dialog comes before the excess depth, yet a refused document must leave no window behind.
  EXPECT_EQ(skin->windows().size(), 0u);
  // Unclosed, as a hostile skin might leave them.
  std::string open_only = "<skin>";
  for (int i = 0; i < 100000; ++i) open_only += "<a>";
  EXPECT_FALSE(skin->LoadSkinFromBuffer(open_only));
}

TEST(SkinXml, TwoHundredLevelsStillLoad) {
  skin_fixture skin;
  ASSERT_TRUE(skin->LoadSkinFromBuffer(nested(200)));
  CParamBag node = skin->GetWindowDescriptionByName(L"deep");
  size_t levels = 0;
  // A container holds exactly one other, so the walk goes down while the bag of children has one
  // item and ends at the innermost. The body replaces `node` first; the step then reads the
  // children of the new node.
  for (CParamBag children = node.Get(16).GetBag(); children.GetCount() == 1; children = node.Get(16).GetBag()) {
    node = children.Get(1).GetBag();
    ++levels;
  }
  EXPECT_EQ(levels, 200u);
}

TEST(SkinXml, TheLimitIsExact) {
  // skin, dialog and the containers.
  EXPECT_EQ(xml_nesting_depth(nested(skin_xml_max_depth - 2)), skin_xml_max_depth);
  // One container more gives skin, dialog and limit - 1 containers, which is limit + 1.
  EXPECT_EQ(xml_nesting_depth(nested(skin_xml_max_depth - 1)), skin_xml_max_depth + 1);
  skin_fixture skin;
  // A depth equal to the limit loads, and the next one is refused.
  EXPECT_TRUE(skin->LoadSkinFromBuffer(nested(skin_xml_max_depth - 2)));
  EXPECT_FALSE(skin->LoadSkinFromBuffer(nested(skin_xml_max_depth - 1)));
}

// Markup that TinyXML steps over (inside quotes, comments, CDATA, entities, multi-byte characters) hides no
// end tag from the count: every document here nests as deep as the scan says.
TEST(SkinXml, TheScanFollowsTinyXmlOverMarkupItStepsOver) {
  // Each entry is the markup of one level and is repeated 20 times below, so an end tag miscounted
  // once per level adds up to a clear difference.
  const std::string levels[] = {
      "<a x='</a>'>",      "<a x=\"/>\">",
      "<a><!-- </a> -->",  "<a><![CDATA[</a>]]>",
      "<a>&#x</a>x;",      "<a>&#</a>#1;",
      "<a>\xF0</a",        "<a>\xC0<",
      "<a><!DOCTYPE </a>", "<a><?xml version='1' encoding='utf-8' ?>",
      "<a/ ><a>",          "<a>\xDA</a>",
  };
  for (const std::string& level : levels) {
    // TinyXML takes an encoding that only starts with UTF-8 as UTF-8.
    for (const char* prefix : {"", "\xEF\xBB\xBF", "<?xml version='1.0' encoding='UTF-8'?>",
                               "<?xml version='1.0' encoding='utf-8;x'?>", "<?xml version='1.0' encoding='latin1'?>"}) {
      std::string text = prefix;
      for (int i = 0; i < 20; ++i) text += level;
      text += "text";
      for (int i = 0; i < 20; ++i) text += "</a>";
      TiXmlDocument document;
      document.Parse(text.c_str());
      // Some of these texts are malformed, so the parse result is not checked and whatever tree
      // was built is measured. The scan may count more than the tree but not less: a lower count
      // would let a tree deeper than the limit through.
      EXPECT_GE(xml_nesting_depth(text), xml_tree_depth(&document)) << text;
      // The bound from above: 20 levels may count as 21 at most, so the scan cannot pass the check
      // before this one just by reporting a huge depth.
      const std::string closed = text + std::string(20, ' ');
      EXPECT_LE(xml_nesting_depth(closed, 1000), 21u) << text;
    }
  }
}

// On well-formed documents the count must be exact, not merely high enough. In the first text a, c
// and d nest, which makes 3; b is closed before c opens and adds nothing.
TEST(SkinXml, CountsWhatTinyXmlReads) {
  for (const char* text :
       {"<a><b/><c><d></d></c></a>", "<a x='1' y=\"2\"><b z=3></b></a>", "<?xml version='1.0'?><a><b>t</b></a>",
        "<!-- c --><a>&amp;<b/></a>", "\xEF\xBB\xBF<a>\xC3\xA9<b/></a>"}) {
    TiXmlDocument document;
    document.Parse(text);
    ASSERT_FALSE(document.Error()) << text;
    EXPECT_EQ(xml_nesting_depth(text), xml_tree_depth(&document)) << text;
  }
}

// The names differ (a0, a1, ...) because XML forbids repeating an attribute in one element; a
// repeat would fail for that reason and not for the count.
std::string with_attributes(size_t count) {
  std::string text = "<skin";
  for (size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
  return text + "><dialog id='d'/></skin>";
}

TEST(SkinXml, FiftyThousandAttributesAreRefusedBeforeParsing) {
  // The result is one past the limit, not 50000: enough to tell that the element is too wide.
  EXPECT_EQ(xml_widest_element(with_attributes(50000)), skin_xml_max_attributes + 1);
  EXPECT_EQ(xml_widest_element(with_attributes(skin_xml_max_attributes)), skin_xml_max_attributes);
  skin_fixture skin;
  EXPECT_FALSE(skin->LoadSkinFromBuffer(with_attributes(50000)));
  EXPECT_FALSE(skin->LoadSkinFromBuffer(with_attributes(skin_xml_max_attributes + 1)));
  EXPECT_TRUE(skin->LoadSkinFromBuffer(with_attributes(skin_xml_max_attributes)));
  // Deep inside as well as on the root.
  std::string inner = "<skin><dialog id='x'><static";
  // The loop runs to the limit inclusive, so the inner element gets one attribute too many.
  for (size_t i = 0; i <= skin_xml_max_attributes; ++i) inner += " b" + std::to_string(i) + "='1'";
  EXPECT_FALSE(skin->LoadSkinFromBuffer(inner + "/></dialog></skin>"));
}

TEST(SkinXml, TheRootStartTagIsReadAlone) {
  const std::string declaration = "<?xml version='1.0' encoding='UTF-8'?>";
  // The expected text is everything up to and including the root's start tag, closed with "/>" so
  // that it parses as a document by itself. A ">" inside quotes does not end the tag, and a tag
  // that is already empty keeps its spacing.
  const struct {
    std::string text;
    // Empty when no start tag is completed, or when it has too many attributes.
    std::optional<std::string> start;
  } cases[] = {
      {declaration + "<!-- made by hand --><skin language='x' skin_version='2'><broken",
       declaration + "<!-- made by hand --><skin language='x' skin_version='2'/>"},
      {"<skin a='>' b=\"/>\"></skin>", "<skin a='>' b=\"/>\"/>"},
      {"<skin/>", "<skin/>"},
      {"<skin  />", "<skin  />"},
      {"\xEF\xBB\xBF<SKIN language=\"y\">" + std::string(100000, ' '), "\xEF\xBB\xBF<SKIN language=\"y\"/>"},
      {"<skin language='cut", std::nullopt},
      {"<!-- only a comment -->", std::nullopt},
      {"", std::nullopt},
      {with_attributes(skin_xml_max_attributes + 1), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_root_start(c.text), c.start) << c.text.substr(0, 80);
}

// The built-in documents skip the scans, not the parse: what they read is what the scanned reading gives
// for any document within the limits, and their text is left as it was.
TEST(SkinXml, TheBuiltInReadingParsesAsTheScannedOne) {
  // The text with a NUL is given its length because std::string would otherwise stop at the NUL
  // and drop the broken tail that the case is about.
  const std::string cases[] = {
      "<skin language='x'><dialog id='d'><static a='1'/></dialog></skin>",
      std::string("<skin a='1'/>\0<broken", 20),  // the document ends at its first NUL
      "<skin><dialog id='d'></skin>",
      "<skin a='\xE2",  // a lead byte at the very end
      "<!-- only a comment -->",
      "",
  };
  for (const std::string& text : cases) {
    TiXmlDocument scanned;
    const bool scanned_ok = parse_skin_xml(text, scanned);
    std::string builtin_text = text;
    TiXmlDocument builtin;
    // Refusals must agree too, so broken texts are among the cases, and the trees are compared
    // below even when both readings fail.
    EXPECT_EQ(parse_builtin_skin_xml(builtin_text, builtin), scanned_ok) << text;
    EXPECT_EQ(builtin_text, text);
    TiXmlPrinter a, b;
    scanned.Accept(&a);
    builtin.Accept(&b);
    EXPECT_EQ(b.Str(), a.Str()) << text;
  }
}

// The reader keeps no row and column of a node; the nodes, names and values are what TinyXML reads with
// its own defaults.
TEST(SkinXml, ReadsTheSameTreeAsTinyXmlWithItsDefaults) {
  const std::string cases[] = {
      "<?xml version='1.0' encoding='UTF-8'?>\n<!-- c -->\n<skin a='x &amp; y'\tb=\"&lt;&gt;&quot;&apos;\">\n"
      "  <s id='\xC3\x89t\xC3\xA9' t='&#233;&#x20AC;'>text &amp; more<![CDATA[<raw>]]></s>\n\t<e/>\n</skin>",
      "<?xml version='1.0' encoding='windows-1252'?><skin n='caf\xE9 \x80'><e v='&#65;'/></skin>",
      "<skin>\r\n\t<a><b><c x='1'/></b></a>\r\n</skin>",
  };
  for (const std::string& text : cases) {
    TiXmlDocument ours, plain;
    ASSERT_TRUE(parse_skin_xml(text, ours)) << text;
    plain.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    // Without this, two parses that failed in the same way could print alike and pass.
    ASSERT_FALSE(plain.Error()) << text;
    TiXmlPrinter a, b;
    ours.Accept(&a);
    plain.Accept(&b);
    EXPECT_EQ(a.Str(), b.Str()) << text;
    std::string builtin_text = text;
    TiXmlDocument builtin;
    ASSERT_TRUE(parse_builtin_skin_xml(builtin_text, builtin)) << text;
    TiXmlPrinter c;
    builtin.Accept(&c);
    EXPECT_EQ(c.Str(), b.Str()) << text;
  }
}

}  // namespace
}  // namespace pls

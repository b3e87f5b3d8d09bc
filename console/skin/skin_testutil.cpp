/*
 * Parses XML snippets and unpacks list bags for the skin tests.
 */
#include "console/skin/skin_testutil.h"

#include <gtest/gtest.h>

namespace pls::testing {

xml_fragment::xml_fragment(const std::string& text) {
  document_.Parse(text.c_str());
  // EXPECT only records the failure, so the test continues and root() may be null.
  EXPECT_FALSE(document_.Error()) << document_.ErrorDesc() << " in " << text;
}

std::vector<CParamBag> list_entries(const CParamBag& list) {
  std::vector<CParamBag> out;
  for (const auto& [key, value] : list.Values()) out.push_back(value.GetBag());
  return out;
}

}  // namespace pls::testing

#pragma once
// Helpers for tests of the skin reader: one XML element parsed from text, and a manager on the test stand-in
// of the shell.
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

#include "console/shell/engine_fake_testutil.h"
#include "console/skin/skin_manager.h"

namespace pls::testing {

// One parsed document whose root element a test hands to a single parser operation.
class xml_fragment {
 public:
  explicit xml_fragment(const std::string& text);
  const TiXmlElement* root() const { return document_.RootElement(); }

 private:
  TiXmlDocument document_;
};

// A manager over the shell's stand-in; `language` and `skin` are loaded in that order when not empty.
struct skin_fixture {
  fake_engine engine;
  std::unique_ptr<CSkinManager> manager = std::make_unique<CSkinManager>(&engine);
  CSkinManager& operator*() { return *manager; }
  CSkinManager* operator->() { return manager.get(); }
};

// The entries of a list bag, parsed, in key order.
std::vector<CParamBag> list_entries(const CParamBag& list);

}  // namespace pls::testing

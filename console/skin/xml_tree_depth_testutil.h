#pragma once
// The depth TinyXML reached when it built a document, for the checks that the skin reader's nesting scan
// never counts less (the skin reader's tests and its fuzz target). Any thread.
#include <tinyxml.h>

#include <algorithm>
#include <cstddef>

namespace pls::testing {

// The deepest element under `root` (its children at depth 1), walked without recursion.
inline size_t xml_tree_depth(const TiXmlNode* root) {
  size_t deepest = 0, depth = 0;
  const TiXmlNode* node = root;
  while (node) {
    if (node->ToElement()) deepest = std::max(deepest, depth);
    if (node->FirstChild()) {
      node = node->FirstChild();
      ++depth;
      continue;
    }
    while (node && node != root && !node->NextSibling()) {
      node = node->Parent();
      --depth;
    }
    node = (node && node != root) ? node->NextSibling() : nullptr;
  }
  return deepest;
}

}  // namespace pls::testing

// Skins and languages come from files the user adds: any bytes read as a language and as a skin on one
// manager must leave registered descriptions that serialize and parse back to the same bytes and the same
// dump, and the nesting scan must never count less than the depth TinyXML reaches.
#include <tinyxml.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/shell/param_bag.h"
#include "console/skin/description_dump.h"
#include "console/skin/skin_manager.h"
#include "console/skin/skin_xml.h"
#include "console/skin/xml_tree_depth_testutil.h"

namespace pls {
namespace {

void check_scan(const std::string& text) {
  const size_t counted = xml_nesting_depth(text, skin_xml_max_depth);
  if (counted > skin_xml_max_depth) return;
  // As the reader hands it over: the text up to its first NUL (TinyXML may step over a NUL after a lead
  // byte, so it must not see what follows), then spare NULs for the bytes it steps past the end.
  const std::string padded = text.substr(0, text.find('\0')) + std::string(8, '\0');
  TiXmlDocument document;
  document.Parse(padded.c_str());
  if (testing::xml_tree_depth(&document) > counted) std::abort();
}

void check_round_trip(const CParamBag& bag) {
  const std::string bytes = bag.Serialize();
  CParamBag back;
  if (!back.Parse(bytes)) std::abort();
  if (back.Serialize() != bytes) std::abort();
  if (DumpDescription(back) != DumpDescription(bag)) std::abort();
}

void check_registry(CSkinManager& skin, const CSkinDescriptionRegistry& registry, bool windows) {
  for (const CSkinDescriptionEntry& entry : registry) {
    check_round_trip(entry.bag);
    const CParamBag by_name =
        windows ? skin.GetWindowDescriptionByName(entry.name) : skin.GetNamedDescription(entry.name);
    if (by_name != entry.bag) std::abort();
    if (windows && skin.GetWindowDescription(entry.id) != entry.bag) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // A language, then a skin; after a NUL a second document may follow.
  const size_t nul = bytes.find('\0');
  const std::string first = bytes.substr(0, nul);
  const std::string second = nul == std::string::npos ? std::string() : bytes.substr(nul + 1);
  check_scan(first);
  check_scan(second);
  CSkinManager skin(nullptr);
  skin.LoadLanguageFromBuffer(first);
  skin.LoadSkinFromBuffer(first);
  skin.LoadLanguageFromBuffer(second);
  skin.LoadSkinFromBuffer(second);
  check_registry(skin, skin.windows(), true);
  check_registry(skin, skin.shared_elements(), false);
  check_round_trip(skin.GetBindings());
  return 0;
}

}  // namespace pls

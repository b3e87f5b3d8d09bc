/*
 * Writes menu descriptions for tests: key 3 holds the entry count and key 4 a serialized table
 * with eight keys for each entry.
 */
#include "console/skin/menu/menu_testutil.h"

namespace pls::testing {
namespace {

// Empty strings and a missing sub-menu leave their keys out, while id and flags are written even
// when zero.
void put_entry(CParamBag& table, int base, const menu_entry& e) {
  table.Set(CParamValue(base + 1, e.id));
  if (!e.text.empty()) table.Set(CParamValue(base + 2, e.text));
  if (!e.command.empty()) table.Set(CParamValue(base + 3, e.command));
  if (!e.picture.empty()) table.Set(CParamValue(base + 4, e.picture));
  if (!e.checked_picture.empty()) table.Set(CParamValue(base + 5, e.checked_picture));
  if (!e.disabled_picture.empty()) table.Set(CParamValue(base + 6, e.disabled_picture));
  table.Set(CParamValue(base + 7, e.flags));
  if (e.sub) table.Set(CParamValue(base + 8, e.sub->Serialize()));
}

}  // namespace

CParamBag menu_description(const std::vector<menu_entry>& entries, int code) {
  CParamBag table(-1);
  // Entry i fills the keys after 8 * i, so the second entry takes 9 to 16.
  for (size_t i = 0; i < entries.size(); ++i) put_entry(table, static_cast<int>(8 * i), entries[i]);
  CParamBag bag(code);
  bag.Set(CParamValue(1, std::wstring(L"menu")));
  bag.Set(CParamValue(3, static_cast<int32_t>(entries.size())));
  bag.Set(CParamValue(4, table.Serialize()));
  return bag;
}

CParamBag menu_entry_bag(const menu_entry& entry) {
  CParamBag bag(-1);
  put_entry(bag, 0, entry);
  return bag;
}

}  // namespace pls::testing

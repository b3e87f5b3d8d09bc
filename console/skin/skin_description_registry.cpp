/*
 * Keeps one store of entries behind an id index and a name index; insertion asks both, and a find
 * hands out a pointer into the store.
 */
#include "console/skin/skin_description_registry.h"

#include "console/skin/skin_case.h"

namespace pls {

bool IsLessNoCase::operator()(const std::wstring& a, const std::wstring& b) const {
  return ascii_lower(a) < ascii_lower(b);
}

std::pair<CSkinDescriptionRegistry::const_iterator, bool> CSkinDescriptionRegistry::Insert(
    const CSkinDescriptionEntry& entry) {
  auto& ids = entries_.get<by_id>();
  if (auto it = ids.find(entry.id); it != ids.end()) return {it, false};
  auto& names = entries_.get<by_name>();
  // project turns the name position into the id index's iterator, the type callers get.
  if (auto it = names.find(entry.name); it != names.end()) return {entries_.project<by_id>(it), false};
  return ids.insert(entry);
}

// The pointer stays good until that entry is erased or the registry is cleared or assigned.
const CSkinDescriptionEntry* CSkinDescriptionRegistry::FindByName(const std::wstring& name) const {
  const auto& names = entries_.get<by_name>();
  auto it = names.find(name);
  return it == names.end() ? nullptr : &*it;
}

const CSkinDescriptionEntry* CSkinDescriptionRegistry::FindById(int32_t id) const {
  const auto& ids = entries_.get<by_id>();
  auto it = ids.find(id);
  return it == ids.end() ? nullptr : &*it;
}

size_t CSkinDescriptionRegistry::EraseByName(const std::wstring& name) { return entries_.get<by_name>().erase(name); }

}  // namespace pls

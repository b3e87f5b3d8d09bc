#include "console/toolkit/testing/description_builder.h"

namespace pls::testing {

CParamBag list_of(const std::vector<CParamBag>& entries) {
  CParamBag list;
  int key = 1;
  for (const CParamBag& e : entries) list.Set(CParamValue(key++, e.Serialize()));
  return list;
}

CParamBag layout_state(const std::wstring& name, const std::vector<CParamBag>& items,
                       const std::wstring& default_button) {
  CParamBag state;
  state.Set(CParamValue(toolkit_keys::state_name, name));
  if (!default_button.empty()) state.Set(CParamValue(toolkit_keys::state_default_button, default_button));
  state.Set(CParamValue(toolkit_keys::state_items, list_of(items).Serialize()));
  return state;
}

desc state_item(const std::wstring& element, uint32_t state) {
  desc item(202, element);
  item.state(state);
  return item;
}

CParamBag level_of(const std::wstring& name, const std::vector<std::wstring>& paths, uint32_t align, rect32 offsets,
                   uint32_t state) {
  std::vector<CParamBag> pictures;
  for (const auto& p : paths) pictures.push_back(desc(element_picture, L"").path(p));
  return desc(element_level, name)
      .align(align)
      .offsets(offsets.left, offsets.top, offsets.right, offsets.bottom)
      .state(state)
      .set(toolkit_keys::level_pictures, list_of(pictures));
}

}  // namespace pls::testing

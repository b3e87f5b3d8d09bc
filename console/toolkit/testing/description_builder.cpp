/*
 * Builds the nested param bags that tests use as window descriptions. A bag placed inside another
 * is stored in serialized form under a key. Helpers that take several entries pass them through
 * list_of, so vector order becomes key order.
 */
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
  // Without a default button the key is left out altogether, not stored as an empty string.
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

CParamBag picture_at(const std::wstring& name, const std::wstring& path, int x, int y) {
  return desc(element_picture, name).align(0x3).offsets(x, y, -1, -1).state(0x8).path(path);
}

// Keys count up from first_key: caption +0, tooltip +1, faces +2 to +5, so with first_key 10 the
// third face goes to 14. An empty caption or tooltip writes no key, an empty face is still written
// as an empty list, and faces after the fourth are ignored.
desc& button_side(desc& button, int first_key, const CParamBag& caption, const CParamBag& tooltip,
                  const std::vector<std::vector<CParamBag>>& faces) {
  if (caption.GetCount() > 0) button.set(first_key, caption);
  if (tooltip.GetCount() > 0) button.set(first_key + 1, tooltip);
  for (size_t i = 0; i < faces.size() && i < 4; ++i) button.set(first_key + 2 + static_cast<int>(i), list_of(faces[i]));
  return button;
}

}  // namespace pls::testing

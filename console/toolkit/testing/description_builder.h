#pragma once
// Builds window descriptions in tests: one element with its common and own keys, lists of children, layout
// states and their items, in the format the skin reader writes.
#include <string>
#include <vector>

#include "console/gui/base/win_types.h"
#include "console/shell/param_bag.h"
#include "console/toolkit/core/description_keys.h"

namespace pls::testing {

// A list bag: entries under keys 1 to n.
CParamBag list_of(const std::vector<CParamBag>& entries);

class desc {
 public:
  desc(int type, const std::wstring& name) : bag_(type) {
    if (!name.empty()) bag_.Set(CParamValue(toolkit_keys::name, name));
  }
  desc& align(uint32_t a) { return set(toolkit_keys::align, a); }
  desc& offsets(int l, int t, int r, int b) {
    bag_.Set(CParamValue(toolkit_keys::offsets, rect32{l, t, r, b}));
    return *this;
  }
  desc& state(uint32_t s) { return set(toolkit_keys::state, s); }
  desc& depend(const std::wstring& name, int side) {
    bag_.Set(CParamValue(toolkit_keys::depend_id, name));
    return set(toolkit_keys::depend_align, static_cast<uint32_t>(side));
  }
  desc& id(int control_id) { return set(toolkit_keys::control_id, static_cast<uint32_t>(control_id)); }
  desc& set(int key, uint32_t value) {
    bag_.Set(CParamValue(key, value));
    return *this;
  }
  desc& set(int key, const std::wstring& value) {
    bag_.Set(CParamValue(key, value));
    return *this;
  }
  desc& set(int key, const CParamBag& nested) {
    bag_.Set(CParamValue(key, nested.Serialize()));
    return *this;
  }
  desc& size(int key, int x, int y) {
    bag_.Set(CParamValue(key, point32{x, y}));
    return *this;
  }
  desc& children(const std::vector<CParamBag>& list) { return set(toolkit_keys::children, list_of(list)); }
  desc& states(const std::vector<CParamBag>& list) { return set(toolkit_keys::layout_states, list_of(list)); }
  // Text element keys.
  desc& text(const std::wstring& t) { return set(toolkit_keys::text, t); }
  desc& format(uint32_t f) { return set(toolkit_keys::text_format, f); }
  desc& colours(COLORREF text, uint32_t background) {
    set(toolkit_keys::text_colour, static_cast<uint32_t>(text));
    return set(toolkit_keys::text_background, background);
  }
  desc& font(const std::wstring& face, int size, uint32_t flags) {
    set(toolkit_keys::font_face, face);
    set(toolkit_keys::font_size, static_cast<uint32_t>(size));
    return set(toolkit_keys::font_flags, flags);
  }
  // Picture keys.
  desc& path(const std::wstring& p) { return set(toolkit_keys::picture_path, p); }

  operator CParamBag() const { return bag_; }
  const CParamBag& bag() const { return bag_; }

 private:
  CParamBag bag_;
};

// A layout state: its name, default-button name and items.
CParamBag layout_state(const std::wstring& name, const std::vector<CParamBag>& items,
                       const std::wstring& default_button = L"");
// A layout-state item for the named element (code 202).
desc state_item(const std::wstring& element, uint32_t state);

// A picture description (code 2) of the named skin picture, aligned left-top at (x, y) in its own size.
CParamBag picture_at(const std::wstring& name, const std::wstring& path, int x, int y);
// A button side from `first_key`: caption, tooltip and the normal, over, pressed and disabled faces.
desc& button_side(desc& button, int first_key, const CParamBag& caption, const CParamBag& tooltip,
                  const std::vector<std::vector<CParamBag>>& faces);

// A level element of the given pictures.
CParamBag level_of(const std::wstring& name, const std::vector<std::wstring>& paths, uint32_t align, rect32 offsets,
                   uint32_t state);

}  // namespace pls::testing

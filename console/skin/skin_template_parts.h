#pragma once
// Pieces of the window descriptions that the skin manager builds in code: nodes with their common keys,
// the keys of statics, pictures and tooltips, buttons with both sides alike, and the window node. Free
// functions that keep nothing; any thread.
#include <cstdint>
#include <string>

#include "console/shell/param_bag.h"
#include "console/skin/skin_description_registry.h"

namespace pls::skin_template {

// A node of `code` with keys 1 to 6 and 8.
CParamBag node(int code, const std::wstring& name, uint32_t align, rect32 offsets, uint32_t flags,
               int32_t depend_align = 1);

struct static_look {
  std::wstring text;
  uint32_t txtflags = 4;
  uint32_t color = 0;
  uint32_t bgcolor = 0xFFFFFF;
  std::wstring font = L"Tahoma";
  int32_t fontsize = 9;
  uint32_t fontflags = 0;
};
void set_static(CParamBag& node, const static_look& look);
// A fill rectangle named "bg" over the whole parent: no control number, no style.
CParamBag fill(uint32_t bgcolor);
void set_picture(CParamBag& node, const std::wstring& path);
// The tooltip of a control, showing `text` as it is given.
CParamBag tooltip(const std::wstring& text);
// A button whose two sides share the caption and tooltip; each side's four picture lists are `pictures`
// (an empty list when not given).
CParamBag button(const std::wstring& name, uint32_t align, rect32 offsets, uint32_t flags, const CParamBag& caption,
                 const CParamBag& tip, const CParamBag* pictures = nullptr);
// A dialog window of one size for minimum, maximum and default, with no layout states and an empty menu.
CParamBag window(const std::wstring& name, const CParamBag& children, const std::wstring& text, point32 size);
// Stores the node under the list's next key.
void append(CParamBag& list, const CParamBag& node);
// Replaces every description of that name with the new one.
void replace(CSkinDescriptionRegistry& registry, int32_t id, const std::wstring& name, const CParamBag& bag);

}  // namespace pls::skin_template

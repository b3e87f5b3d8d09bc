// The window descriptions every skin load builds in code: the question and message dialog "simple_dlg"
// and the popup notification "popup_dlg". A skin may restyle their pictures but not their layout.
#include "console/skin/description_format.h"
#include "console/skin/skin_manager.h"
#include "console/skin/skin_node_util.h"
#include "console/skin/skin_template_parts.h"

namespace pls {

using skin_detail::bag_value;
using skin_detail::int_value;
namespace tpl = skin_template;

namespace {
// Repeats one line three times with two breaks between, so "a" becomes "a", "a", "a" on separate
// lines with no break at the end.
const std::wstring three_lines(const wchar_t* line) {
  const std::wstring one = line;
  return one + L"\n" + one + L"\n" + one;
}
}  // namespace

// Adds ten children in a fixed order, and append numbers them by it: the fill is 1, the icon 2,
// the message 3, the combo's text 4, the combo 5, the edit 6, the checkbox 7 and the buttons 8 to
// 10. Moving a block therefore changes the keys in the stored description. Language texts are
// looked up during the build and kept as they are then, so the language has to be loaded first.
bool CSkinManager::BuildSimpleDialogTemplate() {
  // An untouched item supplies the default flags, colours and font, so these nodes start from the
  // same defaults as a parsed element that sets none of them.
  const CSkinItemDesc item;
  CParamBag children;
  tpl::append(children, tpl::fill(0x00D8E9EC));

  CParamBag icon = tpl::node(desc::code_img, L"picture_icon", 129, {26, 0, 32, 32}, item.flags);
  tpl::set_picture(icon, L"");
  FinishNamedNode(icon);
  tpl::append(children, icon);

  // The common look of this dialog's texts. Each static that needs another text or other flags
  // changes its own copy, so this one stays as it is.
  const tpl::static_look text_look{L"", 4, item.color, item.bgcolor, item.font, item.fontsize, item.fontflags};
  CParamBag message = tpl::node(desc::code_static, L"multiline_text_sd", 3, {100, 10, 550, 45}, item.flags | 0x100);
  tpl::static_look message_look = text_look;
  message_look.text = three_lines(L"multiline_text");
  tpl::set_static(message, message_look);
  // Filled as a static, made a text with links.
  message.SetCode(desc::code_static_link);
  FinishNamedNode(message);
  tpl::append(children, message);

  CParamBag combo_text =
      tpl::node(desc::code_static, L"combo_edit_text_sd", 259, {70, 10, 200, 15}, item.flags | 0x100);
  tpl::set_static(combo_text, text_look);
  FinishNamedNode(combo_text);
  tpl::append(children, combo_text);

  CParamBag combo = tpl::node(desc::code_combo, L"combo_sd", 3, {70, 30, 200, 20}, item.flags);
  combo.Set(bag_value(desc::key_combo_tooltip, CParamBag(desc::code_tooltip)));
  combo.Set(bag_value(desc::key_combo_items, CParamBag()));
  FinishNamedNode(combo);
  tpl::append(children, combo);

  // Has the same alignment and offsets as combo_sd, so the two cover the same place if both are
  // shown.
  CParamBag edit = tpl::node(desc::code_edit, L"edit_sd", 3, {70, 30, 200, 20}, item.flags | 0x4);
  // The tip is stored as it stands: it names no language text.
  edit.Set(bag_value(desc::key_edit_tooltip, tpl::tooltip(L"edit_tooltip_simple_dialog")));
  // int_value casts to a signed 32-bit number, so the limit is stored as -1.
  edit.Set(int_value(desc::key_edit_limit, 0xFFFFFFFFu));
  FinishNamedNode(edit);
  tpl::append(children, edit);

  const CParamBag no_tip = tpl::tooltip(L"");
  CParamBag check_caption = tpl::node(desc::code_static, L"text", 385, {16, 0, 180, 20}, item.flags);
  tpl::set_static(check_caption, text_look);
  CParamBag checkbox = tpl::button(L"checkbox_sd", 322, {20, 35, 200, 20}, item.flags | 0x8300, check_caption, no_tip);
  FinishNamedNode(checkbox);
  tpl::append(children, checkbox);

  // The second and third buttons share their offsets as well. The third has no text id and gets an
  // empty caption; its null must be tested before GetText is called.
  struct {
    const wchar_t* name;
    rect32 offsets;
    const wchar_t* text_id;
  } const buttons[] = {{L"but1_sd", {-60, 35, 100, 25}, L"ok"},
                       {L"but2_sd", {60, 35, 100, 25}, L"cancel"},
                       {L"but3_sd", {60, 35, 100, 25}, nullptr}};
  for (const auto& b : buttons) {
    CParamBag caption = tpl::node(desc::code_static, L"text", 192, {0, 0, 100, 20}, item.flags);
    tpl::static_look look = text_look;
    look.text = b.text_id ? GetText(b.text_id) : L"";
    look.txtflags = 5;
    tpl::set_static(caption, look);
    CParamBag button = tpl::button(b.name, 72, b.offsets, item.flags | 0x100, caption, no_tip);
    FinishNamedNode(button);
    tpl::append(children, button);
  }

  // The zero size is only a start: the three Set calls below give the minimum, maximum and default
  // their own values.
  CParamBag window = tpl::window(L"simple_dlg", children, GetText(L"title"), {0, 0});
  window.Set(CParamValue(desc::key_window_min_size, point32{150, 50}));
  window.Set(CParamValue(desc::key_window_max_size, point32{600, 400}));
  window.Set(CParamValue(desc::key_window_default_size, point32{600, 100}));
  FinishNamedNode(window);
  // The name is written out in the window node, the number lookup and the registry entry, and all
  // three must agree for the dialog to be found by name and by number.
  tpl::replace(windows_, GetControlId(L"simple_dlg"), L"simple_dlg", window);
  return true;
}

// The values are matched to the members of popup_layout by position, so reordering those members
// changes what each number means here. The static is built on the first call, and the reference
// stays valid afterwards.
const CSkinManager::popup_layout& CSkinManager::base_popup_layout() {
  static const popup_layout layout{{{0, 0, 2, 6},
                                    {2, 0, 2, 6},
                                    {2, 0, 2, 6},
                                    {0, 6, 2, 2},
                                    {2, 6, 2, 2},
                                    {2, 6, 2, 2},
                                    {0, 2, 2, 2},
                                    {2, 2, 2, 2},
                                    {2, 2, 2, 2}},
                                   {10, 10, 10, 10, 10, 10, 10, 10, 10},
                                   18,
                                   {2, 6, 2, 19},
                                   {6, 6, 25, 19},
                                   {6, 29, 6, 6},
                                   4,
                                   {17, 10, 11, 11},
                                   {0, 0, 11, 11},
                                   false,
                                   {150, 100}};
  return layout;
}

bool CSkinManager::BuildPopupDialogTemplate() { return BuildPopupTemplate(base_popup_layout()); }

// Builds the popup from whatever layout it is given, always under the name popup_dlg, so a second
// call with another layout replaces the first result. The children are the fill as 1, the nine
// frame pieces as 2 to 10, the header as 11, then the caption, the message and the close button as
// 14.
bool CSkinManager::BuildPopupTemplate(const popup_layout& layout) {
  const CSkinItemDesc item;
  CParamBag children;
  tpl::append(children, tpl::fill(item.bgcolor));

  // Ordered row by row, like the frame offsets and flags of the layout; the loop uses one index
  // for all three.
  static const uint32_t frame_aligns[9] = {3, 18, 6, 33, 48, 36, 9, 24, 12};
  for (int i = 0; i < 9; ++i) {
    // Row and column, both counted from 1: for i = 5, 5 / 3 + 1 is 2 and 5 % 3 + 1 is 3, which
    // gives the node bg_popup_2_3 and the picture id popup_2_3.
    const std::wstring piece = std::to_wstring(i / 3 + 1) + L"_" + std::to_wstring(i % 3 + 1);
    CParamBag frame =
        tpl::node(desc::code_img, L"bg_popup_" + piece, frame_aligns[i], layout.frame[i], layout.frame_flags[i]);
    tpl::set_picture(frame, GetPicturePath(L"popup_" + piece));
    FinishNamedNode(frame);
    tpl::append(children, frame);
  }

  CParamBag header = tpl::node(desc::code_img, L"bg_up", layout.header_align, layout.header, item.flags);
  tpl::set_picture(header, GetPicturePath(L"popup_up"));
  FinishNamedNode(header);
  tpl::append(children, header);

  const tpl::static_look text_look{L"", 4, item.color, item.bgcolor, item.font, item.fontsize, item.fontflags};
  CParamBag caption = tpl::node(desc::code_static, L"caption_text_popup", 18, layout.caption, item.flags);
  tpl::static_look caption_look = text_look;
  caption_look.text = L"Caption";
  // Both flags are added to the common look, so the text flags become 4 | 0x8000 = 0x8004. The
  // message further down replaces its text flags with the layout's value instead.
  caption_look.fontflags |= 0x100;
  caption_look.txtflags |= 0x8000;  // a caption too long for its room ends in an ellipsis short of the close box
  tpl::set_static(caption, caption_look);
  FinishNamedNode(caption);
  tpl::append(children, caption);

  CParamBag message = tpl::node(desc::code_static, L"multiline_text_popup", 48, layout.message, item.flags | 0x100);
  tpl::static_look message_look = text_look;
  message_look.text = three_lines(L"multiline_text");
  message_look.txtflags = layout.message_txtflags;
  tpl::set_static(message, message_look);
  FinishNamedNode(message);
  tpl::append(children, message);

  // The rows must stay in the order normal, over, pressed, disabled, because tpl::button picks the
  // lists by index.
  struct {
    const wchar_t* name;
    const wchar_t* picture_id;
    const wchar_t* suffix;
  } const states[] = {{L"bg_close", L"popup_close", L""},
                      {L"bg_close_over", L"popup_close_over", L"#over"},
                      {L"bg_close_press", L"popup_close_press", L"#pres"},
                      {L"bg_close_disable", L"popup_close_disable", L"#disable"}};
  CParamBag pictures[4];
  for (int i = 0; i < 4; ++i) {
    CParamBag picture = tpl::node(desc::code_img, states[i].name, 3, layout.close_picture, item.flags);
    // With derived states, all four paths come from the one picture popup_close plus a suffix:
    // popup\close.png becomes popup\close.png#over. Otherwise each state looks up a picture id of
    // its own and the suffix is not used.
    tpl::set_picture(picture, layout.derived_close_states ? GetPicturePath(L"popup_close") + states[i].suffix
                                                          : GetPicturePath(states[i].picture_id));
    FinishNamedNode(picture);
    // A button takes a list for each state, not a bare picture, so each picture becomes the single
    // entry, key 1, of its own list.
    pictures[i].Set(bag_value(1, picture));
  }
  const CParamBag tip = tpl::tooltip(GetText(L"close"));
  CParamBag close_caption = tpl::node(desc::code_static, L"text", 192, rect32{}, item.flags);
  tpl::static_look close_look = text_look;
  close_look.text = GetText(L"");
  close_look.txtflags = 5;
  tpl::set_static(close_caption, close_look);
  FinishNamedNode(close_caption);
  CParamBag close =
      tpl::button(L"close_button_popup", 6, layout.close_button, item.flags | 0x4000, close_caption, tip, pictures);
  FinishNamedNode(close);
  tpl::append(children, close);

  // The layout's size serves as minimum, maximum and default alike.
  CParamBag window = tpl::window(L"popup_dlg", children, GetText(L""), layout.size);
  FinishNamedNode(window);
  tpl::replace(windows_, GetControlId(L"popup_dlg"), L"popup_dlg", window);
  return true;
}

}  // namespace pls

/*
 * Derives a message box's colours from the main window's skin description: the first static child
 * named bg supplies background and text, and the button edge is computed from the background.
 * Without such a child the plain look stays, with only the title replaced.
 */
#include "console/engine/message_box_look.h"

#include "console/skin/description_format.h"

namespace pls {

namespace {

COLORREF darkened(COLORREF c) {
  // Three fifths in whole numbers, rounded down: 255 gives 153 and 101 gives 60.
  auto part = [](int v) { return static_cast<BYTE>(v * 3 / 5); };
  return RGB(part(GetRValue(c)), part(GetGValue(c)), part(GetBValue(c)));
}

}  // namespace

gui::message_box_look message_box_look_of(const CParamBag& main_window, const std::wstring& title) {
  gui::message_box_look look = gui::plain_message_box_look();
  look.title = title;
  CParamBag children = main_window.Get(desc::key_window_children).GetBag();
  for (const auto& [key, value] : children.Values()) {
    CParamBag child = value.GetBag();
    if (child.GetCode() != desc::code_static || child.Get(desc::key_name).GetWString() != L"bg") continue;
    // Colours are 0x00BBGGRR; the background's top byte is no part of the colour.
    look.background = child.Get(desc::key_static_bgcolor).GetUInt() & 0xFFFFFF;
    look.text = child.Get(desc::key_static_color).GetUInt() & 0xFFFFFF;
    look.button_face = RGB(255, 255, 255);
    look.button_edge = darkened(look.background);
    break;
  }
  return look;
}

}  // namespace pls

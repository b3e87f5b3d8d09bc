/*
 * Builds three dialog templates and enters them in the resource table under the ids 101 to 103,
 * from where dialogs are created by id; the table gets pointers to function statics, so the
 * templates outlive the call.
 */
#include "console/gui/dialogs/console_templates.h"

#include "console/gui/dialogs/win_dialogs.h"

namespace pls::gui {
namespace {

constexpr WORD console_font_points = 8;
constexpr short console_cx = 186, console_cy = 123;
constexpr WORD browser_control_id = 1002;

dialog_template make(DWORD style, DWORD ex_style) {
  dialog_template t;
  t.style = style;
  t.ex_style = ex_style;
  t.cx = console_cx;
  t.cy = console_cy;
  t.font_face = L"Tahoma";
  t.font_points = console_font_points;
  return t;
}

}  // namespace

void register_console_dialog_templates() {
  static const dialog_template top = make(WS_OVERLAPPEDWINDOW | DS_SETFONT, 0);
  static const dialog_template child = make(WS_CHILD | DS_SETFONT, WS_EX_CONTROLPARENT);
  static const dialog_template browser = [] {
    dialog_template t = make(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | DS_SETFONT, WS_EX_CONTROLPARENT);
    // The control takes 170 by 122 dialog units inside a dialog of 186 by 123, and without
    // WS_VISIBLE it starts hidden.
    t.items.push_back(
        dialog_item{L"{8856F961-340A-11D0-A96B-00C04FD705A2}", L"", browser_control_id, WS_CHILD, 0, 0, 0, 170, 122});
    return t;
  }();
  static const resource_entry entries[] = {
      {RT_DIALOG, MAKEINTRESOURCEW(101), &top, sizeof top},
      {RT_DIALOG, MAKEINTRESOURCEW(102), &child, sizeof child},
      {RT_DIALOG, MAKEINTRESOURCEW(103), &browser, sizeof browser},
  };
  // The static's initializer runs once, so repeated calls register nothing twice.
  static const bool done = (register_resources(L"", entries, 3), true);
  (void)done;
}

}  // namespace pls::gui

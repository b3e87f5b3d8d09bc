#include "console/toolkit/core/dialog_styles.h"

#include "console/gui/dialogs/console_templates.h"
#include "console/gui/window/win_window.h"

namespace pls {

namespace {
// Caption, system menu, sizing frame, minimize and maximize boxes go when a dialog becomes popup or child.
constexpr DWORD frame_mask = 0xFF30FFFF;

void set_long(HWND window, int index, DWORD before, DWORD after) {
  if (before != after) ::SetWindowLongW(window, index, static_cast<LONG>(after));
}
}  // namespace

void ApplyDialogStyles(HWND window, DWORD state) {
  if (!::IsWindow(window)) return;
  const DWORD style_before = static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE));
  const DWORD ex_before = static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE));
  DWORD style = style_before, ex = ex_before;
  // A sizable dialog (0x100) keeps the sizing frame it has when it becomes popup or child: a popup with
  // caption and the sizable bit is to be sized by the user.
  const DWORD kept = (state & dialog_sizable) ? (style & WS_THICKFRAME) : 0;
  if (state & dialog_popup) style = (style & frame_mask) | WS_POPUP | kept;
  if (state & dialog_child) style = (style & frame_mask) | WS_CHILD | kept;
  if (state & 0x4) style |= WS_BORDER;
  if (state & dialog_caption) style |= WS_CAPTION | WS_SYSMENU;
  if (state & dialog_no_maximize) style &= ~WS_MAXIMIZEBOX;
  if (!(state & dialog_sizable)) {
    if (state & dialog_caption) ex |= WS_EX_DLGMODALFRAME;
    style &= ~WS_THICKFRAME;
  }
  if (state & dialog_tool_window) ex |= WS_EX_TOOLWINDOW;
  if (state & dialog_topmost) ex |= WS_EX_TOPMOST;
  set_long(window, GWL_STYLE, style_before, style);
  set_long(window, GWL_EXSTYLE, ex_before, ex);
}

void EnsureDialogTemplates() {
  static const bool done = [] {
    gui::register_console_dialog_templates();
    return true;
  }();
  (void)done;
}

}  // namespace pls

#pragma once
// The window styles a dialog's state bits stand for, and the dialog-template registration the toolkit's
// dialogs are made from. GUI thread only.
#include "console/gui/base/win_types.h"

namespace pls {

// Dialog state bits (on top of the common ones).
inline constexpr DWORD dialog_sizable = 0x100;
inline constexpr DWORD dialog_popup = 0x200;
inline constexpr DWORD dialog_child = 0x400;
inline constexpr DWORD dialog_caption = 0x800;
inline constexpr DWORD dialog_centre = 0x1000;
inline constexpr DWORD dialog_no_maximize = 0x2000;
inline constexpr DWORD dialog_tool_window = 0x4000;
inline constexpr DWORD dialog_topmost = 0x8000;

// Dialog templates.
inline constexpr int dialog_template_top = 101;
inline constexpr int dialog_template_child = 102;

// Toolkit messages a window container answers: its back-buffer DC, and its client rectangle into the RECT
// that lParam points at.
inline constexpr UINT WM_TS_GET_MEMDC = 1624;
inline constexpr UINT WM_TS_GET_CLIENT_RECT = 1625;
// The range of toolkit and console messages child dialogs pass up to their parent window.
inline constexpr UINT WM_TS_FORWARD_FIRST = 1524;
inline constexpr UINT WM_TS_FORWARD_LAST = 32766;

// Adds the styles of the state bits to the window (only the bits that are set act; a style word is
// written only when it changes; extended styles without a frame update).
void ApplyDialogStyles(HWND window, DWORD state);
// Registers the program's dialog templates once.
void EnsureDialogTemplates();

}  // namespace pls

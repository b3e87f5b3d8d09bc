#pragma once
// Dialogs: created from the structured templates of the resource table, the default dialog procedure,
// modal loops, keyboard navigation (Tab through WS_TABSTOP windows, into WS_EX_CONTROLPARENT children;
// Enter, Esc) and dialog units. The dialog's window class "#32770" runs DefDlgProcW, which calls the
// DLGPROC first. The standard controls are registered with it. GUI thread only.
#include "console/platform/base/resources.h"
#include "console/platform/controls/win_controls.h"
#include "console/platform/draw/window_dc.h"
#include "console/platform/window/win_window.h"

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define WC_DIALOG L"#32770"
constexpr int DWLP_DLGPROC = static_cast<int>(sizeof(LRESULT));
constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));
constexpr int DLGWINDOWEXTRA = DWLP_USER + static_cast<int>(sizeof(LONG_PTR));
constexpr WORD DC_HASDEFID = 0x534B;
constexpr UINT WM_NEXTDLGCTL = 0x0028;

HWND CreateDialogIndirectParamW(HINSTANCE instance, const pls::gui::dialog_template* tmpl, HWND parent,
                                DLGPROC proc, LPARAM param);
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const pls::gui::dialog_template* tmpl, HWND parent,
                                DLGPROC proc, LPARAM param);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT CALLBACK DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
BOOL MapDialogRect(HWND dialog, RECT* rect);
LONG GetDialogBaseUnits();
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR out, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL is_signed);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

namespace pls::gui {
// Registers "#32770" and the standard controls once (dialog creation does it too).
void register_dialog_classes();
// Whether a dialog procedure's answer to `msg` is the message's result itself (not DWLP_MSGRESULT).
bool dialog_answers_directly(UINT msg);
}  // namespace pls::gui

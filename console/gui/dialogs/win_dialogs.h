#pragma once
// Dialogs: created from the structured templates of the resource table, the default dialog procedure,
// modal loops, keyboard navigation (Tab through WS_TABSTOP windows, into WS_EX_CONTROLPARENT children;
// Enter, Esc) and dialog units. The dialog's window class "#32770" runs DefDlgProcW, which calls the
// DLGPROC first. The standard controls are registered with it. GUI thread only.
#include <functional>
#include <optional>

#include "console/gui/base/resources.h"
#include "console/gui/controls/win_controls.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/window/win_window.h"

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define WC_DIALOG L"#32770"
constexpr int DWLP_DLGPROC = static_cast<int>(sizeof(LRESULT));
constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));
constexpr int DLGWINDOWEXTRA = DWLP_USER + static_cast<int>(sizeof(LONG_PTR));
constexpr WORD DC_HASDEFID = 0x534B;
constexpr UINT WM_NEXTDLGCTL = 0x0028;

HWND CreateDialogIndirectParamW(HINSTANCE instance, const pls::gui::dialog_template* tmpl, HWND parent, DLGPROC proc,
                                LPARAM param);
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const pls::gui::dialog_template* tmpl, HWND parent, DLGPROC proc,
                                LPARAM param);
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

// The colour dialog.
typedef UINT_PTR(CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
constexpr DWORD CC_RGBINIT = 0x0001;
constexpr DWORD CC_FULLOPEN = 0x0002;
constexpr DWORD CC_PREVENTFULLOPEN = 0x0004;
constexpr DWORD CC_ENABLEHOOK = 0x0010;
constexpr DWORD CC_SOLIDCOLOR = 0x0080;
constexpr DWORD CC_ANYCOLOR = 0x0100;
struct CHOOSECOLORW {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;
  COLORREF* lpCustColors;
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
};
// Runs the colour dialog modally: TRUE with the colour in rgbResult, FALSE when cancelled or aborted
// (WM_COMMAND with IDABORT to the dialog window).
BOOL ChooseColorW(CHOOSECOLORW* cc);

// The folder chooser: a dialog over the file system with the folders under the current one; the item
// list it returns holds the chosen folder's path.
struct ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef int(CALLBACK* BFFCALLBACK)(HWND dialog, UINT msg, LPARAM lParam, LPARAM data);
struct BROWSEINFOW {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot;
  LPWSTR pszDisplayName;  // MAX_PATH characters: gets the chosen folder's name
  LPCWSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
};
constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
constexpr UINT BIF_STATUSTEXT = 0x0004;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_VALIDATE = 0x0020;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr UINT BIF_USENEWUI = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
constexpr UINT BIF_NONEWFOLDERBUTTON = 0x0200;
// Sent to the callback.
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;
constexpr UINT BFFM_VALIDATEFAILEDW = 4;
// Sent by the callback to the dialog.
constexpr UINT BFFM_ENABLEOK = WM_USER + 101;
constexpr UINT BFFM_SETSELECTIONW = WM_USER + 103;
constexpr UINT BFFM_SETSTATUSTEXTW = WM_USER + 104;
constexpr int MAX_PATH = 260;
// Runs the chooser modally: the chosen folder (free it with CoTaskMemFree), or nullptr when cancelled.
LPITEMIDLIST SHBrowseForFolderW(BROWSEINFOW* info);
// The folder path an item list holds, into MAX_PATH characters.
BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR path);
// An item list for a path (free it with CoTaskMemFree); nullptr when the path is empty.
LPITEMIDLIST ILCreateFromPathW(LPCWSTR path);
void CoTaskMemFree(void* p);

namespace pls::gui {
// Tests script the folder chooser: while a script is set, SHBrowseForFolderW asks it instead of
// showing the dialog (a path chooses it, nothing cancels). An empty function removes the script.
using folder_dialog_script = std::function<std::optional<std::wstring>(const BROWSEINFOW&)>;
void set_folder_dialog_script(folder_dialog_script script);

// Tests script the colour dialog: while a script is set, ChooseColorW asks it instead of showing the
// dialog (a colour chooses it, nothing cancels). An empty function removes the script.
using colour_dialog_script = std::function<std::optional<COLORREF>(const CHOOSECOLORW&)>;
void set_colour_dialog_script(colour_dialog_script script);

// Registers "#32770" and the standard controls once (dialog creation does it too).
void register_dialog_classes();
// Whether a dialog procedure's answer to `msg` is the message's result itself (not DWLP_MSGRESULT).
bool dialog_answers_directly(UINT msg);
}  // namespace pls::gui

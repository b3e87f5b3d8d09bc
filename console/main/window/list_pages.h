#pragma once
// What the remote access, operator list and ban list pages share: their private window message, and
// small steps on their controls by name that skip a control which is missing or of another class.
// GUI thread only.
#include <cstdint>
#include <string>

#include "console/main/window/main_dlg.h"

namespace pls::list_pages {

// Posted by the ban page to itself: recompute its buttons once a check box has taken its new state.
inline constexpr UINT UM_UPDATE_BAN_BUTTONS = 5428;

// The list view's window, or null.
HWND ListWindow(CMainDlg& dlg, const wchar_t* name);
// The same when the list is made already: for telling which list a notification came from.
HWND MadeListWindow(CMainDlg& dlg, const wchar_t* name);
// The first selected row from `after` + 1 on, or -1.
int NextSelected(HWND list, int after = -1);
int ItemCount(HWND list);
// Clears the selection of every row.
void DeselectAll(HWND list);

// A request bag for the room selected in the room tree (keys 1 session id, 2 room name); false without one.
bool RoomRequest(CMainDlg& dlg, int code, CParamBag& bag);
// Sends a request to the core module; the answer is in the same bag.
void SendRequest(CMainDlg& dlg, CParamBag& bag);
// The rows a list bag can describe: its count (key 3), never below 0, never past the entry that its
// highest key could belong to and never more than the bag's values, so that a count larger than the bag
// costs no more than the bag.
int BoundedCount(const CParamBag& bag, int first_key, int keys_per_entry);

bool IsChecked(CMainDlg& dlg, const wchar_t* name);
void SetChecked(CMainDlg& dlg, const wchar_t* name, bool checked);
// True when the control's enabled state changed while a layout of the settings bar draws it: only then is the
// bar's picture out of date.
bool EnableControl(CMainDlg& dlg, const wchar_t* name, bool enable);
bool IsControlEnabled(CMainDlg& dlg, const wchar_t* name);
std::wstring EditText(CMainDlg& dlg, const wchar_t* name);
void SetEditText(CMainDlg& dlg, const wchar_t* name, const std::wstring& text);
// -1 when the combo is missing or has no selection.
int ComboSelection(CMainDlg& dlg, const wchar_t* name);
bool HasCombo(CMainDlg& dlg, const wchar_t* name);
void SelectComboItem(CMainDlg& dlg, const wchar_t* name, int index);
// The address control's value; 0 when it is missing.
uint32_t AddressValue(CMainDlg& dlg, const wchar_t* name);
void SetAddressValue(CMainDlg& dlg, const wchar_t* name, uint32_t value);

}  // namespace pls::list_pages

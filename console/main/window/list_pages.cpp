/*
 * Small helpers through which list pages read and change the window's controls by name, and build
 * and send requests about the selected room. The control helpers look the control up anew on each
 * call and fall back to a neutral result when it is absent, so callers need no check of their own.
 * For a request, RoomRequest must succeed first; the caller can then add its values to the bag
 * before SendRequest passes it on.
 */
#include "console/main/window/list_pages.h"

#include <algorithm>

#include "console/gui/controls/win_commctrl.h"
#include "console/main/window/main_codes.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/ip_address.h"
#include "console/toolkit/views/list_view.h"

namespace pls::list_pages {

HWND ListWindow(CMainDlg& dlg, const wchar_t* name) {
  auto* list = dlg.Find<CListViewTS>(name);
  return list ? list->GetHwnd() : nullptr;
}

// Finds the list only if its page already exists, and gives null for a page that has not been made
// yet.
HWND MadeListWindow(CMainDlg& dlg, const wchar_t* name) {
  auto* list = dlg.FindMade<CListViewTS>(name);
  return list ? list->GetHwnd() : nullptr;
}

// Start with -1 and pass each result back in: with rows 1 and 4 selected the calls give 1, 4 and
// then -1.
int NextSelected(HWND list, int after) {
  if (!list) return -1;
  return static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(after), LVNI_SELECTED));
}

int ItemCount(HWND list) { return list ? static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0; }

// Item index -1 addresses every row at once, and the mask limits the change to the selected bit,
// so the focused row stays as it is.
void DeselectAll(HWND list) {
  if (!list) return;
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  item.state = 0;
  ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

// The bag is replaced only when a room is selected; on false it is left untouched and must not be
// sent as a request.
bool RoomRequest(CMainDlg& dlg, int code, CParamBag& bag) {
  CTreeRoomsItem room;
  if (!dlg.GetSelectedRoom(room)) return false;
  bag = CParamBag(code);
  bag.Set(CParamValue(1, room.session_id));
  bag.Set(CParamValue(2, room.name));
  return true;
}

// The request code travels in the bag itself; without an engine nothing is sent and the caller is
// not told.
void SendRequest(CMainDlg& dlg, CParamBag& bag) {
  if (IPLSEngine* engine = dlg.engine()) engine->SendMessage(bus_core_request, bag.GetCode(), &bag);
}

// Limits the count a bag claims under key 3 to what its keys and values can hold, so a loop over
// the entries stays bounded. With first_key 4, two keys per entry and 9 as the highest key, (9 -
// 4) / 2 + 1 gives at most 3 entries, even if the bag claims 1000. keys_per_entry must not be
// zero.
int BoundedCount(const CParamBag& bag, int first_key, int keys_per_entry) {
  const int64_t count = bag.Get(3).GetInt();
  if (count <= 0 || bag.Values().empty()) return 0;
  const int64_t highest = bag.Values().rbegin()->first;
  if (highest < first_key) return 0;
  const int64_t addressed = (highest - first_key) / keys_per_entry + 1;
  // Every entry a list bag really holds brings at least one value.
  const int64_t held = static_cast<int64_t>(bag.GetCount());
  return static_cast<int>(std::min({count, addressed, held}));
}

bool IsChecked(CMainDlg& dlg, const wchar_t* name) {
  auto* box = dlg.Find<CButtonTS>(name);
  return box && box->GetCheck();
}

void SetChecked(CMainDlg& dlg, const wchar_t* name, bool checked) {
  if (auto* box = dlg.Find<CButtonTS>(name)) box->SetCheck(checked ? TRUE : FALSE);
}

// True only if the enabled state really changed and the control is on view, not merely if the call
// was made.
bool EnableControl(CMainDlg& dlg, const wchar_t* name, bool enable) {
  IObjectTS* control = dlg.FindChild(name);
  if (!control) return false;
  const bool was = control->IsEnabled() != FALSE;
  control->Enable(enable ? TRUE : FALSE);
  // The state is read back from the control, since what counts is the state it ended up in, not
  // the one asked for.
  if (was == (control->IsEnabled() != FALSE)) return false;
  // On view as a layout of the settings bar draws it: shown, and so is every container between it and the bar
  // (the bar itself is drawn whether or not it is on view).
  IContainerTS* bar = dlg.GetSettingsBar();
  if (!control->GetShowFlag()) return false;
  for (IContainerTS* parent = control->GetParent(); parent && parent != bar; parent = parent->GetParent())
    if (!parent->GetShowFlag()) return false;
  return true;
}

bool IsControlEnabled(CMainDlg& dlg, const wchar_t* name) {
  IObjectTS* control = dlg.FindChild(name);
  return control && control->IsEnabled();
}

std::wstring EditText(CMainDlg& dlg, const wchar_t* name) {
  auto* edit = dlg.Find<CEditTS>(name);
  return edit ? edit->GetText() : std::wstring();
}

void SetEditText(CMainDlg& dlg, const wchar_t* name, const std::wstring& text) {
  if (auto* edit = dlg.Find<CEditTS>(name)) edit->SetText(text.c_str());
}

// -1 means either no selection or no combo; HasCombo tells the two apart.
int ComboSelection(CMainDlg& dlg, const wchar_t* name) {
  auto* combo = dlg.Find<CComboBoxTS>(name);
  if (!combo || !combo->GetHwnd()) return -1;
  return static_cast<int>(::SendMessageW(combo->GetHwnd(), CB_GETCURSEL, 0, 0));
}

bool HasCombo(CMainDlg& dlg, const wchar_t* name) { return dlg.Find<CComboBoxTS>(name) != nullptr; }

// An index of -1 clears the selection.
void SelectComboItem(CMainDlg& dlg, const wchar_t* name, int index) {
  auto* combo = dlg.Find<CComboBoxTS>(name);
  if (combo && combo->GetHwnd()) ::SendMessageW(combo->GetHwnd(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

uint32_t AddressValue(CMainDlg& dlg, const wchar_t* name) {
  auto* ip = dlg.Find<CIPAddressTS>(name);
  if (!ip || !ip->GetHwnd()) return 0;
  DWORD value = 0;
  ::SendMessageW(ip->GetHwnd(), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
  return static_cast<uint32_t>(value);
}

void SetAddressValue(CMainDlg& dlg, const wchar_t* name, uint32_t value) {
  auto* ip = dlg.Find<CIPAddressTS>(name);
  if (ip && ip->GetHwnd()) ::SendMessageW(ip->GetHwnd(), IPM_SETADDRESS, 0, static_cast<LPARAM>(value));
}

}  // namespace pls::list_pages

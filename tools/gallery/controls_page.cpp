/*
 * Builds a window with samples of standard and common Windows controls, each at a fixed place and
 * with fixed contents. create_controls_page registers the common controls, makes the page, then
 * adds the children and sets their state by messages, with separate functions to fill the tree and
 * the list view. The registration comes first because a window of an unregistered class cannot be
 * created. The page's window procedure paints the background and passes size changes on to the
 * status bar.
 */
#include "tools/gallery/controls_page.h"

#include <string>

#include "console/gui/controls/win_commctrl.h"
#include "tools/gallery/gallery.h"

namespace pls::gallery {
namespace {

LRESULT CALLBACK page_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(h, &r);
    FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
    // A nonzero result tells Windows that the background is already erased.
    return 1;
  }
  if (msg == WM_SIZE) {
    // On WM_SIZE a status bar moves itself to the bottom of its parent. It is looked up each time
    // because the page can get this message while it is being created, before the bar exists.
    if (HWND bar = GetDlgItem(h, status_id)) SendMessageW(bar, WM_SIZE, wParam, lParam);
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

// The static is set on the first call, so the class is registered once and later calls return the
// same name.
LPCWSTR page_class() {
  static const LPCWSTR name = register_gallery_class(L"pls_gallery_controls", page_proc, IDC_ARROW, 0);
  return name;
}

// For a child window the menu argument carries the control id, the number GetDlgItem searches for.
// The cast through INT_PTR widens the int to pointer size first.
HWND child(HWND page, LPCWSTR cls, LPCWSTR text, DWORD style, int id, int x, int y, int cx, int cy, DWORD ex = 0) {
  return CreateWindowExW(ex, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, page,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

void fill_tree(HWND tree) {
  auto add = [tree](HTREEITEM parent, const wchar_t* text) {
    TVINSERTSTRUCTW is{parent, TVI_LAST, {}};
    is.item.mask = TVIF_TEXT;
    is.item.pszText = const_cast<LPWSTR>(text);
    // The message returns the new item's handle, which the caller passes as the parent of the next
    // level.
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&is)));
  };
  HTREEITEM lobby = add(TVI_ROOT, L"Lobby");
  HTREEITEM music = add(lobby, L"Music");
  add(music, L"alice");
  add(music, L"bob");
  add(TVI_ROOT, L"Games");
  // Expanding comes after the inserts, since an item without children does not expand.
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(lobby));
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(music));
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(music));
}

void fill_list(HWND list) {
  // A mask of 0 applies all the styles given. The check box style brings the state images that the
  // tick below relies on.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
  const wchar_t* titles[] = {L"Address", L"Mask"};
  for (int c = 0; c < 2; ++c) {
    LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 90, const_cast<LPWSTR>(titles[c]), 0, c};
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
  }
  const wchar_t* rows[][2] = {
      {L"10.0.0.1", L"255.0.0.0"}, {L"192.168.1.20", L"255.255.255.0"}, {L"127.0.0.1", L"255.255.255.255"}};
  for (int i = 0; i < 3; ++i) {
    LVITEMW it{LVIF_TEXT, i, 0, 0, 0, const_cast<LPWSTR>(rows[i][0]), 0, 0, 0, 0};
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    // Inserting a row sets only its first column; the second is filled as subitem 1 of the row
    // that now exists.
    LVITEMW sub{LVIF_TEXT, i, 1, 0, 0, const_cast<LPWSTR>(rows[i][1]), 0, 0, 0, 0};
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
  }
  // State image 2 is the ticked box, 1 the empty one. The row is in WPARAM, so row 1 is ticked and
  // row 0 selected, and each state mask leaves the other bits alone.
  LVITEMW checked{LVIF_STATE, 0, 0, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK, nullptr, 0, 0, 0, 0};
  SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&checked));
  LVITEMW selected{LVIF_STATE, 0, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, nullptr, 0, 0, 0, 0};
  SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&selected));
}

}  // namespace

HWND create_controls_page(int x, int y) {
  gui::register_common_controls();
  // WS_CLIPCHILDREN keeps the page's background fill from painting over the controls.
  HWND page = CreateWindowExW(0, page_class(), L"Controls", WS_POPUP | WS_CAPTION | WS_VISIBLE | WS_CLIPCHILDREN, x, y,
                              520, 420, nullptr, nullptr, nullptr, nullptr);
  child(page, L"BUTTON", L"Push", BS_PUSHBUTTON, 1, 10, 10, 80, 24);
  HWND check = child(page, L"BUTTON", L"Check", BS_AUTOCHECKBOX | WS_GROUP, 2, 100, 10, 80, 24);
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  HWND radio = child(page, L"BUTTON", L"Radio", BS_AUTORADIOBUTTON | WS_GROUP, 3, 190, 10, 80, 24);
  SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
  child(page, L"BUTTON", L"Group", BS_GROUPBOX, 4, 280, 4, 230, 150);
  child(page, L"STATIC", L"Static text", SS_LEFT, 5, 10, 44, 100, 18);
  child(page, L"EDIT", L"Single line", WS_BORDER, 6, 10, 66, 120, 22);
  child(page, L"EDIT", L"Two\r\nlines", WS_BORDER | ES_MULTILINE, 7, 140, 44, 130, 44);
  // The height of 100 includes the list that drops down, not just the closed box.
  HWND combo = child(page, L"COMBOBOX", L"", CBS_DROPDOWNLIST, 8, 10, 96, 120, 100);
  for (const wchar_t* e : {L"Alpha", L"Beta"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  HWND list = child(page, L"LISTBOX", L"", WS_BORDER, 9, 140, 96, 130, 56);
  for (const wchar_t* e : {L"one", L"two", L"three"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  HWND slider = child(page, TRACKBAR_CLASSW, L"", 0, 10, 290, 24, 210, 30);
  SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 3));
  SendMessageW(slider, TBM_SETPOS, TRUE, 2);
  child(page, L"EDIT", L"", WS_BORDER | ES_NUMBER, 11, 290, 62, 60, 22);
  // UDS_AUTOBUDDY takes the previous window in z-order as its buddy, so this must directly follow
  // the number edit. UDS_SETBUDDYINT then writes the position into that edit.
  HWND spin = child(page, UPDOWN_CLASSW, L"", UDS_SETBUDDYINT | UDS_AUTOBUDDY, 12, 350, 62, 16, 22);
  // The low word is the upper limit and the high word the lower one, so this is 0 to 99; the
  // slider's range above has them the other way round.
  SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(99, 0));
  SendMessageW(spin, UDM_SETPOS, 0, 7);
  HWND ip = child(page, WC_IPADDRESSW, L"", WS_BORDER, 13, 290, 92, 150, 22);
  SendMessageW(ip, IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 1, 20));
  HWND progress = child(page, PROGRESS_CLASSW, L"", WS_BORDER, 14, 290, 122, 210, 16);
  // No range is set, so the default of 0 to 100 holds and the bar is 60 percent full.
  SendMessageW(progress, PBM_SETPOS, 60, 0);
  fill_tree(child(page, WC_TREEVIEWW, L"", WS_BORDER | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 15, 10,
                  160, 200, 200));
  fill_list(child(page, WC_LISTVIEWW, L"", WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, 16, 220, 160, 290, 200));
  HWND status = child(page, STATUSCLASSNAMEW, L"", 0, status_id, 0, 0, 0, 0);
  // Each number is a part's right edge: the first part ends at 200 and -1 runs the second to the
  // end of the bar.
  int parts[] = {200, -1};
  SendMessageW(status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
  SendMessageW(status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L"Connected"));
  SendMessageW(status, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(L"3 rooms"));
  return page;
}

}  // namespace pls::gallery

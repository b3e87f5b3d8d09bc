/*
 * Serves the op list and ban list requests of the fake core from two plain vectors, and drives and
 * reads the main window's controls for tests. The constructor starts the window, gives it a
 * session and registers the handlers; an add, remove or move request then edits ops or bans, and
 * the next list request is answered from those same vectors through op_bag or ban_bag. A test may
 * also edit the vectors itself and put them on the pages with load_ops or load_bans. The remaining
 * helpers look a control up by name and talk to it with window messages, so they need the window
 * to be up.
 */
#include "console/main/testing/list_pages_fixture_testutil.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "console/gui/controls/win_commctrl.h"
#include "console/main/trees/room_tree.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/ip_address.h"

namespace pls::testing {

namespace {

// Folds one wchar_t at a time under the current C locale; the length never changes.
std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// The four boxes of an address control, left to right.
std::vector<HWND> address_boxes(CMainDlg* dlg, const wchar_t* name) {
  std::vector<HWND> boxes;
  auto* ip = dlg->Find<CIPAddressTS>(name);
  // An empty result stands for a missing control or one without a window; click_address_box fails
  // on it, while shown_address turns it into an empty string.
  if (!ip || !ip->GetHwnd()) return boxes;
  for (HWND box = ::GetWindow(ip->GetHwnd(), GW_CHILD); box; box = ::GetWindow(box, GW_HWNDNEXT)) boxes.push_back(box);
  return boxes;
}

}  // namespace

list_pages_fixture::list_pages_fixture() {
  // The start comes first because give_session needs the window. EXPECT is used since gtest's
  // fatal asserts cannot stand in a constructor; without a window give_session records a failure
  // of its own.
  EXPECT_TRUE(start());
  give_session(session_id, session_kind_local);
  core.answer(REQ_GET_OPLIST, [this](CParamBag& bag) {
    const CParamBag answer = op_bag();
    // The values are merged into the request's own bag, so keys the answer does not set stay as
    // the caller sent them.
    for (const auto& [key, value] : answer.Values()) bag.Set(value);
  });
  core.answer(REQ_OPLIST_ADD, [this](CParamBag& bag) {
    // The control client hands nicknames out lower-cased and keeps one entry per nickname.
    const std::wstring nick = lower(bag.Get(3).GetWString());
    // Only the incoming nickname is folded. An entry a test puts into ops as "Bob" is not matched
    // by an add of "Bob", which looks for "bob" and appends a second entry.
    auto it = std::find_if(ops.begin(), ops.end(), [&](const op_entry& e) { return e.nick == nick; });
    if (it != ops.end())
      it->role = bag.Get(4).GetInt();
    else
      ops.push_back({nick, bag.Get(4).GetInt()});
    // Edits report 0 under key 255 whatever list_result holds; that field affects the list answers
    // alone.
    bag.Set(CParamValue(255, int32_t{0}));
  });
  core.answer(REQ_OPLIST_REMOVE, [this](CParamBag& bag) {
    const std::wstring nick = lower(bag.Get(3).GetWString());
    // Removing an unknown nickname changes nothing and still reports 0.
    std::erase_if(ops, [&](const op_entry& e) { return e.nick == nick; });
    bag.Set(CParamValue(255, int32_t{0}));
  });
  core.answer(REQ_GET_BANLIST, [this](CParamBag& bag) {
    const CParamBag answer = ban_bag();
    for (const auto& [key, value] : answer.Values()) bag.Set(value);
  });
  core.answer(REQ_BANLIST_ADD, [this](CParamBag& bag) {
    ban_entry e;
    e.id = bag.Get(3).GetInt64();
    e.nick = lower(bag.Get(4).GetWString());
    e.action = bag.Get(5).GetByte();
    e.period = bag.Get(6).GetInt();
    // The expiry is a constant, not counted from the clock, so runs repeat exactly. A negative
    // period, such as the default -1, gets 0.
    e.expiry = e.period >= 0 ? 1'800'000'000 : 0;
    e.address = bag.Get(7).GetWString();
    e.mask = bag.Get(8).GetWString();
    auto it = std::find_if(bans.begin(), bans.end(), [&](const ban_entry& b) { return b.id == e.id; });
    // An id of -1 or one not in the list appends under a fresh id; a known id is overwritten in
    // place and keeps its row. With bans 100 and 101 and next_ban_id 102, id 100 replaces the
    // first row, while -1 or 555 becomes 102.
    if (e.id == -1 || it == bans.end()) {
      e.id = next_ban_id++;
      bans.push_back(e);
    } else {
      *it = e;
    }
    bag.Set(CParamValue(255, int32_t{0}));
  });
  core.answer(REQ_BANLIST_REMOVE, [this](CParamBag& bag) {
    const int64_t id = bag.Get(3).GetInt64();
    // The freed id is not handed out again, as next_ban_id only grows.
    std::erase_if(bans, [&](const ban_entry& b) { return b.id == id; });
    bag.Set(CParamValue(255, int32_t{0}));
  });
  core.answer(REQ_BANLIST_MOVE, [this](CParamBag& bag) {
    const int64_t id = bag.Get(3).GetInt64();
    const int step = bag.Get(4).GetInt();
    auto it = std::find_if(bans.begin(), bans.end(), [&](const ban_entry& b) { return b.id == id; });
    if (it != bans.end()) {
      const long at = it - bans.begin();
      const long to = at + step;
      // A move past either end is ignored but still reports 0: with three bans, row 2 and step 1
      // give 3, which is out of range. The two rows are exchanged, so a step of 2 leaves the row
      // between them where it is.
      if (to >= 0 && to < static_cast<long>(bans.size()))
        std::swap(bans[static_cast<size_t>(at)], bans[static_cast<size_t>(to)]);
    }
    bag.Set(CParamValue(255, int32_t{0}));
  });
}

// Hides the base fixture's select_room of four arguments. Unlike that one it shows no page, and it
// relies on the session the constructor has given.
void list_pages_fixture::select_room(const std::wstring& name, bool online) {
  room = name;
  add_room(session_kind_local, name, online ? room_state_online : room_state_offline, session_id);
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, name));
  gui.pump();
}

CParamBag list_pages_fixture::op_bag() const {
  CParamBag bag(REQ_GET_OPLIST);
  bag.Set(CParamValue(3, static_cast<int32_t>(ops.size())));
  for (size_t k = 0; k < ops.size(); ++k) {
    // Key 3 holds the count and each entry takes two keys from 4 on, so entry 1 sits at 6 and 7.
    // Up to 125 entries fit below the result at 255.
    bag.Set(CParamValue(static_cast<int>(4 + 2 * k), ops[k].nick));
    bag.Set(CParamValue(static_cast<int>(5 + 2 * k), ops[k].role));
  }
  bag.Set(CParamValue(255, list_result));
  return bag;
}

CParamBag list_pages_fixture::ban_bag() const {
  CParamBag bag(REQ_GET_BANLIST);
  bag.Set(CParamValue(3, static_cast<int32_t>(bans.size())));
  for (size_t k = 0; k < bans.size(); ++k) {
    // Seven keys per ban: entry 0 takes 4 to 10, entry 1 takes 11 to 17. Up to 35 bans fit below
    // the result at 255.
    const int key = static_cast<int>(4 + 7 * k);
    const ban_entry& b = bans[k];
    bag.Set(CParamValue(key, b.id));
    bag.Set(CParamValue(key + 1, b.nick));
    bag.Set(CParamValue(key + 2, b.action));
    bag.Set(CParamValue(key + 3, b.period));
    bag.Set(CParamValue(key + 4, b.expiry));
    bag.Set(CParamValue(key + 5, b.address));
    bag.Set(CParamValue(key + 6, b.mask));
  }
  bag.Set(CParamValue(255, list_result));
  return bag;
}

void list_pages_fixture::load_ops() {
  CParamBag bag = op_bag();
  // Fills the page by a direct call, so the REQ_GET_OPLIST handler takes no part in it.
  dlg()->FillOperatorList(&bag, nullptr, 1);
  gui.pump();
}

void list_pages_fixture::load_bans() {
  CParamBag bag = ban_bag();
  dlg()->FillBanList(&bag, -1, 1);
  gui.pump();
}

int list_pages_fixture::selected(const wchar_t* list) {
  HWND h = child_window(list);
  // Starting at -1 makes the search include row 0. The -2 for a missing list keeps it apart from
  // the -1 of no selection.
  return h ? static_cast<int>(::SendMessageW(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)) : -2;
}

int list_pages_fixture::rows(const wchar_t* list) {
  HWND h = child_window(list);
  // 0 is an empty list, -1 a missing one.
  return h ? static_cast<int>(::SendMessageW(h, LVM_GETITEMCOUNT, 0, 0)) : -1;
}

void list_pages_fixture::select_row(const wchar_t* list, int row) {
  HWND h = child_window(list);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(dlg()->SelectListItem(h, row));
  gui.pump();
}

std::wstring list_pages_fixture::cell(const wchar_t* list, int row, int column) {
  HWND h = child_window(list);
  if (!h) return L"(no list)";
  // Longer texts come back cut to 299 characters; a cell that writes nothing reads as empty, since
  // the buffer starts zeroed.
  wchar_t buffer[300] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 300;
  ::SendMessageW(h, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

std::vector<std::wstring> list_pages_fixture::cut_cells(const wchar_t* list) {
  constexpr int padding = 4;  // the list view's on each side of a cell's text
  std::vector<std::wstring> cut;
  HWND h = child_window(list);
  if (!h) return {L"(no list)"};
  HDC dc = ::GetDC(h);
  // A fresh DC has the system font, so the list's own must be selected for the widths to match
  // what is drawn. The old font goes back before the DC is released.
  HGDIOBJ old_font = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(h, WM_GETFONT, 0, 0)));
  const auto width_of = [&](const std::wstring& text) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
  RECT client{};
  ::GetClientRect(h, &client);
  // The rows' area ends at the vertical bar while the rows need one, else at the list's edge.
  if (rows(list) > static_cast<int>(::SendMessageW(h, LVM_GETCOUNTPERPAGE, 0, 0)))
    client.right -= ::GetSystemMetrics(SM_CXVSCROLL);
  // Running right edge of the columns so far: widths of 200 and 120 in a view of 300 reach 320, so
  // the second column is reported.
  int right = 0;
  for (int column = 0;; ++column) {
    wchar_t title[100] = {};
    LVCOLUMNW lc{};
    lc.mask = LVCF_WIDTH | LVCF_TEXT;
    lc.pszText = title;
    lc.cchTextMax = 100;
    // The column count is never asked for; the loop ends at the first index the list view refuses.
    if (!::SendMessageW(h, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&lc))) break;
    right += lc.cx;
    const std::wstring where = L"column " + std::to_wstring(column) + L" (" + std::to_wstring(lc.cx) + L" px): ";
    if (right > client.right)
      cut.push_back(where + L"ends at " + std::to_wstring(right) + L" in a view of " + std::to_wstring(client.right));
    // In a column of 100 px a title of 92 px just fits (92 + 8), while one of 93 px is reported.
    if (width_of(title) + 2 * padding > lc.cx) cut.push_back(where + L"title " + title);
    for (int row = 0; row < rows(list); ++row)
      if (const std::wstring text = cell(list, row, column); width_of(text) + 2 * padding > lc.cx)
        cut.push_back(where + text);
  }
  ::SelectObject(dc, old_font);
  ::ReleaseDC(h, dc);
  return cut;
}

bool list_pages_fixture::enabled(const wchar_t* name) {
  IObjectTS* c = child(name);
  // A missing control is a test failure as well as a false result, so a misspelt name cannot pass
  // for a disabled control.
  EXPECT_NE(c, nullptr) << "no control";
  return c && c->IsEnabled();
}

bool list_pages_fixture::checked(const wchar_t* name) {
  auto* box = dlg()->Find<CButtonTS>(name);
  EXPECT_NE(box, nullptr) << "no check box";
  return box && box->GetCheck();
}

// The command goes straight to the main window without asking whether the control is enabled or
// visible, so a disabled button is pressed too.
void list_pages_fixture::press(const wchar_t* name) {
  IObjectTS* c = child(name);
  ASSERT_NE(c, nullptr);
  ::SendMessageW(window(), WM_COMMAND, MAKEWPARAM(c->GetCtrlId(), BN_CLICKED), reinterpret_cast<LPARAM>(c->GetHwnd()));
  gui.pump();
}

void list_pages_fixture::type(const wchar_t* name, const std::wstring& text) {
  auto* edit = dlg()->Find<CEditTS>(name);
  ASSERT_NE(edit, nullptr);
  // The text replaces the old one whole, followed by a single EN_CHANGE from here, not one per
  // character.
  edit->SetText(text.c_str());
  ::SendMessageW(window(), WM_COMMAND, MAKEWPARAM(edit->GetCtrlId(), EN_CHANGE),
                 reinterpret_cast<LPARAM>(edit->GetHwnd()));
  gui.pump();
}

int list_pages_fixture::combo_selection(const wchar_t* name) {
  auto* combo = dlg()->Find<CComboBoxTS>(name);
  // -2 means no combo box, while CB_GETCURSEL itself gives -1 for no selection.
  return combo && combo->GetHwnd() ? static_cast<int>(::SendMessageW(combo->GetHwnd(), CB_GETCURSEL, 0, 0)) : -2;
}

// CB_SETCURSEL sends the parent no CBN_SELCHANGE, so the window is not told of the new choice.
void list_pages_fixture::select_combo(const wchar_t* name, int index) {
  auto* combo = dlg()->Find<CComboBoxTS>(name);
  ASSERT_TRUE(combo && combo->GetHwnd());
  ::SendMessageW(combo->GetHwnd(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

uint32_t list_pages_fixture::address(const wchar_t* name) {
  auto* ip = dlg()->Find<CIPAddressTS>(name);
  DWORD value = 0;
  if (ip && ip->GetHwnd()) ::SendMessageW(ip->GetHwnd(), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
  return value;
}

void list_pages_fixture::set_address(const wchar_t* name, uint32_t value) {
  auto* ip = dlg()->Find<CIPAddressTS>(name);
  ASSERT_TRUE(ip && ip->GetHwnd());
  ::SendMessageW(ip->GetHwnd(), IPM_SETADDRESS, 0, static_cast<LPARAM>(value));
}

void list_pages_fixture::click_address_box(const wchar_t* name, int box) {
  const std::vector<HWND> boxes = address_boxes(dlg(), name);
  ASSERT_EQ(boxes.size(), 4u);
  HWND h = boxes[static_cast<size_t>(box)];
  // Mouse input passes over hidden and disabled windows, so the click would land on something
  // else.
  ASSERT_TRUE(::IsWindowVisible(h) && ::IsWindowEnabled(h));
  RECT r{};
  ::GetClientRect(h, &r);
  gui.click(h, 1, r.bottom / 2);
}

std::wstring list_pages_fixture::shown_address(const wchar_t* name) {
  std::wstring out;
  for (HWND box : address_boxes(dlg(), name)) {
    wchar_t text[8]{};
    ::GetWindowTextW(box, text, 8);
    out += (out.empty() ? L"" : L".") + std::wstring(text);
  }
  return out;
}

}  // namespace pls::testing

// The operator list page (room settings page 17): a virtual list of the room's op list with its
// nickname and role fields. The page never edits its rows: every command edits the core module's
// working copy, then the whole list is fetched again and the view refilled, keeping the selection by
// nickname.
#include <string>

#include "console/gui/controls/win_commctrl.h"
#include "console/main/window/list_pages.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/engine.h"
#include "console/shell/request_codes.h"
#include "console/skin/console/skin_engine.h"

namespace pls {

namespace {

using namespace list_pages;

constexpr const wchar_t* op_list = L"settings_operator_list_list";
constexpr const wchar_t* nick_static = L"settings_operator_list_nickname_static";
constexpr const wchar_t* nick_edit = L"settings_operator_list_nickname_edit";
constexpr const wchar_t* role_static = L"settings_operator_list_role_static";
constexpr const wchar_t* role_combo = L"settings_operator_list_role_combo";
constexpr const wchar_t* add_button = L"settings_operator_list_add_button";
constexpr const wchar_t* update_button = L"settings_operator_list_update_button";
constexpr const wchar_t* remove_button = L"settings_operator_list_remove_button";

constexpr int first_entry_key = 4;
constexpr int keys_per_entry = 2;
constexpr int key_result = 255;

// The language text of a role of the list (1 friend .. 4 owner); null for any other number.
const wchar_t* RoleTextId(int role) {
  switch (role) {
    case 1: return L"role_friend";
    case 2: return L"role_operator";
    case 3: return L"role_operator+";
    case 4: return L"role_owner";
    default: return nullptr;
  }
}

// The role combo's item of a role: friend for anything it does not list.
int RoleIndex(int role) { return role >= 2 && role <= 4 ? role - 1 : 0; }

bool SelectedRoomOnline(CMainDlg& dlg) {
  CTreeRoomsItem room;
  return dlg.GetSelectedRoom(room) && room.IsOnline();
}

// Copies `text` into the view's buffer, cut to its size.
void PutCellText(LVITEMW& item, const std::wstring& text) {
  if (!item.pszText || item.cchTextMax <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
  text.copy(item.pszText, n);
  item.pszText[n] = L'\0';
}

}  // namespace

void CMainDlg::FillOperatorList(CParamBag* bag, const wchar_t* select_nick, int refresh) {
  HWND list = ListWindow(*this, op_list);
  std::wstring keep;
  bool keeping = false;
  if (select_nick && *select_nick) {
    keep = select_nick;
    keeping = true;
  } else if (const int row = NextSelected(list); row >= 0 && row < static_cast<int>(operator_rows_.size())) {
    keep = operator_rows_[static_cast<size_t>(row)].nick;
    keeping = true;
  }
  DeselectAll(list);

  const CParamBag empty;
  const CParamBag& source = bag ? *bag : empty;
  const int result = bag ? source.Get(key_result).GetInt() : 2;
  const int count = BoundedCount(source, first_entry_key, keys_per_entry);
  operator_rows_.clear();
  operator_rows_.reserve(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    OperatorListRow row;
    row.nick = source.Get(first_entry_key + keys_per_entry * k).GetWString();
    row.role = source.Get(first_entry_key + keys_per_entry * k + 1).GetInt();
    operator_rows_.push_back(std::move(row));
  }

  if (list) {
    ::SendMessageW(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), 0);
    if (keeping) {
      for (int k = count - 1; k >= 0; --k) {
        if (operator_rows_[static_cast<size_t>(k)].nick != keep) continue;
        SelectListItem(list, k);
        break;
      }
    }
  }
  operator_list_usable_ = result == 0;
  if (refresh)
    EnableListPageControls(PAGE_ROOM_OPLIST, operator_list_usable_);
  else
    UpdateOperatorButtons();
}

bool CMainDlg::UpdateOperatorButtons() {
  const bool usable = operator_list_usable_ && SelectedRoomOnline(*this);
  const bool selected = NextSelected(ListWindow(*this, op_list)) >= 0;
  bool shown_change = EnableControl(*this, add_button, usable && !EditText(*this, nick_edit).empty());
  for (const wchar_t* name : {update_button, remove_button})
    shown_change |= EnableControl(*this, name, usable && selected);
  return shown_change;
}

void CMainDlg::AddOperator() {
  // A row without a nickname names nobody.
  const std::wstring nick = EditText(*this, nick_edit);
  if (nick.empty()) return;
  CParamBag request;
  if (!RoomRequest(*this, REQ_OPLIST_ADD, request)) return;
  const int selection = ComboSelection(*this, role_combo);
  const int role = HasCombo(*this, role_combo) ? selection + 1 : 1;
  request.Set(CParamValue(3, nick));
  request.Set(CParamValue(4, static_cast<int32_t>(role)));
  SendRequest(*this, request);

  CParamBag reload;
  RoomRequest(*this, REQ_GET_OPLIST, reload);
  SendRequest(*this, reload);
  FillOperatorList(&reload, nullptr, 1);
}

void CMainDlg::RemoveOperator() {
  HWND list = ListWindow(*this, op_list);
  const int row = NextSelected(list);
  const int count = static_cast<int>(operator_rows_.size());
  if (row < 0 || row >= count) return;
  const std::wstring nick = operator_rows_[static_cast<size_t>(row)].nick;
  if (nick.empty()) return;
  std::wstring neighbour;
  if (row + 1 < count)
    neighbour = operator_rows_[static_cast<size_t>(row + 1)].nick;
  else if (row > 0)
    neighbour = operator_rows_[static_cast<size_t>(row - 1)].nick;

  CParamBag request;
  if (!RoomRequest(*this, REQ_OPLIST_REMOVE, request)) return;
  request.Set(CParamValue(3, nick));
  SendRequest(*this, request);

  CParamBag reload;
  RoomRequest(*this, REQ_GET_OPLIST, reload);
  SendRequest(*this, reload);
  FillOperatorList(&reload, neighbour.empty() ? nullptr : neighbour.c_str(), 1);
}

void CMainDlg::EnableListPageControls(int page, bool enable) {
  bool shown_change = false;
  if (page == PAGE_ROOM_OPLIST) {
    operator_list_usable_ = enable;
    const bool usable = enable && SelectedRoomOnline(*this);
    const bool selected = NextSelected(ListWindow(*this, op_list)) >= 0;
    shown_change |= EnableControl(*this, op_list, true);
    for (const wchar_t* name : {nick_static, nick_edit, role_static, role_combo})
      shown_change |= EnableControl(*this, name, usable);
    if (!usable || !selected) {
      SetEditText(*this, nick_edit, L"");
      SelectComboItem(*this, role_combo, 0);
    }
    shown_change |= UpdateOperatorButtons();
  } else if (page == PAGE_ROOM_BANLIST) {
    shown_change = EnableBanPageControls(enable);
  } else {
    return;
  }
  // The whole bar is drawn again only for a control on view whose state changed: a list refilled with the
  // same states, or a page not on view (its showing lays the bar out), leaves the picture as it is.
  if (!shown_change) return;
  if (IContainerTS* bar = GetSettingsBar()) bar->Relayout();
}

bool CMainDlg::SelectListItem(HWND list, int index) {
  if (!list) return false;
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  if (!::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)))
    return false;
  ::SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
  return true;
}

// Display texts and selection changes of the virtual lists of pages 17 and 18 and of the remote access
// page's address list.
LRESULT CMainDlg::OnListPageNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  handled = FALSE;
  if (!header || !header->hwndFrom) return 0;
  const HWND from = header->hwndFrom;

  if (from == MadeListWindow(*this, op_list)) {
    if (header->code == LVN_GETDISPINFOW) {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
      LVITEMW& item = info->item;
      if (!(item.mask & LVIF_TEXT)) return 0;
      handled = TRUE;
      std::wstring text;
      if (item.iItem >= 0 && item.iItem < static_cast<int>(operator_rows_.size())) {
        const OperatorListRow& row = operator_rows_[static_cast<size_t>(item.iItem)];
        if (item.iSubItem == 0) {
          text = row.nick;
        } else if (item.iSubItem == 1) {
          if (const wchar_t* id = RoleTextId(row.role)) {
            ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
            if (const std::wstring* found = skin ? skin->FindString(id) : nullptr) text = *found;
          }
        }
      }
      PutCellText(item, text);
      return 0;
    }
    if (header->code == LVN_ITEMCHANGED) {
      const auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
      if (!(change->uChanged & LVIF_STATE)) return 0;
      // A row that loses its selection leaves the fields as they are; the row that takes it fills them.
      if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED)) {
        const int row = change->iItem;
        const bool known = row >= 0 && row < static_cast<int>(operator_rows_.size());
        SetEditText(*this, nick_edit, known ? operator_rows_[static_cast<size_t>(row)].nick : std::wstring());
        SelectComboItem(*this, role_combo, known ? RoleIndex(operator_rows_[static_cast<size_t>(row)].role) : 0);
      }
      EnableControl(*this, remove_button, SelectedRoomOnline(*this) && NextSelected(from) >= 0);
      return 0;
    }
    return 0;
  }
  if (from == MadeListWindow(*this, L"settings_ban_list_pro_list")) return OnBanListNotify(lParam, handled);
  if (from == MadeListWindow(*this, L"remote_access_allow_ip_list_list")) return OnAllowedIpNotify(lParam, handled);
  return 0;
}

LRESULT CMainDlg::OnOperatorNickChange(WORD, WORD, HWND, BOOL& handled) {
  UpdateOperatorButtons();
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnAddOperatorButton(WORD, WORD, HWND, BOOL&) {
  AddOperator();
  return 0;
}

LRESULT CMainDlg::OnRemoveOperatorButton(WORD, WORD, HWND, BOOL&) {
  RemoveOperator();
  return 0;
}

}  // namespace pls

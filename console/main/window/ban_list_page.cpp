// The ban list page (room settings page 18): a virtual list of the room's ban rules (action, nickname,
// address, mask, expiry) with their editing fields. Like the operator list, every command edits the core
// module's working copy and the page fetches the whole list again, keeping the selection by entry id.
#include <string>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/win_window.h"
#include "console/main/window/ban_list_page_names.h"
#include "console/main/window/list_pages.h"
#include "console/main/window/list_texts.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/engine.h"
#include "console/shell/request_codes.h"
#include "console/skin/console/skin_engine.h"

namespace pls {

namespace {

using namespace list_pages;
using namespace ban_list_names;

// Layout of the list reply: entry k takes seven keys from 4 + 7k, holding id, nickname, action,
// period, expiry time, address and mask in that order. Entry 2 therefore starts at key 18 and ends
// at key 24.
constexpr int first_entry_key = 4;
constexpr int keys_per_entry = 7;
constexpr int key_result = 255;
// The action combo's items: deny first, allow second.
constexpr int action_deny_index = 0;
constexpr int action_allow_index = 1;

void PutCellText(LVITEMW& item, const std::wstring& text) {
  // Without this check a zero cchTextMax would give -1, which turns into a huge size_t and lifts
  // the limit on the copy.
  if (!item.pszText || item.cchTextMax <= 0) return;
  // One place is kept for the terminator: a buffer of 260 characters takes at most 259 of text,
  // and the rest is cut off.
  const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
  text.copy(item.pszText, n);
  item.pszText[n] = L'\0';
}

// The nickname edit's text or a checked address box: what a rule needs before it can be added.
bool RuleHasSubject(CMainDlg& dlg) { return !EditText(dlg, nick_edit).empty() || IsChecked(dlg, address_check); }

// Shows one rule in the editing fields.
void ShowRule(CMainDlg& dlg, const BanListRow& row) {
  SetEditText(dlg, nick_edit, row.nick);
  // Rows store nonzero for deny and zero for allow, while the combo lists deny at index 0, so the
  // value is mapped and never used as an index. AddOrUpdateProBan maps it back.
  SelectComboItem(dlg, action_combo, row.action != 0 ? action_deny_index : action_allow_index);
  const bool has_address = !row.address.empty();
  const bool has_mask = !row.mask.empty();
  SetChecked(dlg, address_check, has_address);
  EnableControl(dlg, address_field, has_address);
  SetAddressValue(dlg, address_field, ParseIPv4Text(row.address));
  EnableControl(dlg, mask_check, has_address);
  SetChecked(dlg, mask_check, has_mask);
  EnableControl(dlg, mask_field, has_mask);
  SetAddressValue(dlg, mask_field, ParseIPv4Text(row.mask));
  // A negative period means that the rule does not expire; from zero up the value is the index in
  // the period combo.
  const bool has_period = row.period >= 0;
  SetChecked(dlg, period_check, has_period);
  EnableControl(dlg, period_combo, has_period);
  SelectComboItem(dlg, period_combo, has_period ? row.period : 0);
}

}  // namespace

// Rebuilds ban_rows_ from a list reply and restores the selection by entry id, since row numbers
// can shift between fetches. A select_id of -1 means the first row selected now. A null bag is
// read as an empty one with result 2, so a refresh then turns the page controls off.
void CMainDlg::FillBanList(CParamBag* bag, int64_t select_id, int refresh) {
  HWND list = ListWindow(*this, ban_list_names::list);
  const int selected = NextSelected(list);
  // The id has to be taken here, before ban_rows_ is cleared below.
  if (select_id == -1 && selected >= 0 && selected < static_cast<int>(ban_rows_.size()))
    select_id = ban_rows_[static_cast<size_t>(selected)].id;
  // Dropping the old selection first lets the SelectListItem below count as a new selection, the
  // change on which OnBanListNotify fills the editing fields again.
  if (selected >= 0) DeselectAll(list);

  const CParamBag empty;
  const CParamBag& source = bag ? *bag : empty;
  const int result = bag ? source.Get(key_result).GetInt() : 2;
  const int count = BoundedCount(source, first_entry_key, keys_per_entry);
  ban_rows_.clear();
  ban_rows_.reserve(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    const int key = first_entry_key + keys_per_entry * k;
    BanListRow row;
    row.id = source.Get(key).GetInt64();
    row.nick = source.Get(key + 1).GetWString();
    row.action = source.Get(key + 2).GetByte();
    row.period = source.Get(key + 3).GetInt();
    if (row.period >= 0) row.expiration = FormatLocalTime(static_cast<int64_t>(source.Get(key + 4).GetInt()), L"%x %X");
    row.address = source.Get(key + 5).GetWString();
    row.mask = source.Get(key + 6).GetWString();
    ban_rows_.push_back(std::move(row));
  }

  // The rows must be complete before the count is set, because the control stores no texts and
  // asks for them by index through LVN_GETDISPINFOW.
  if (list) {
    ::SendMessageW(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), 0);
    if (select_id != -1) {
      // The search runs from the end, so the last row wins if an id occurs twice. If the id is no
      // longer in the list, nothing is selected.
      for (int k = count - 1; k >= 0; --k) {
        if (ban_rows_[static_cast<size_t>(k)].id != select_id) continue;
        SelectListItem(list, k);
        break;
      }
    }
  }
  if (refresh) EnableListPageControls(PAGE_ROOM_BANLIST, result == 0);
}

// Sends the editing fields as one rule: id -1 adds a new one, another id updates that entry. The
// list is then fetched into a second bag, which carries the request out and the reply back.
void CMainDlg::AddOrUpdateProBan(int64_t id) {
  CParamBag request;
  if (!RoomRequest(*this, REQ_BANLIST_ADD, request)) return;
  const std::wstring nick = EditText(*this, nick_edit);
  // The reverse of the mapping in ShowRule: combo index 1 is sent as 0 (allow), and everything
  // else as 1 (deny).
  const uint8_t action = ComboSelection(*this, action_combo) == action_allow_index ? 0 : 1;
  // An unchecked box leaves its string empty, which ShowRule later shows as an unchecked box. The
  // mask is read only together with an address.
  std::wstring address, mask;
  if (IsChecked(*this, address_check)) {
    address = FormatIPv4Text(AddressValue(*this, address_field));
    if (IsChecked(*this, mask_check)) mask = FormatIPv4Text(AddressValue(*this, mask_field));
  }
  const int32_t period = IsChecked(*this, period_check) ? ComboSelection(*this, period_combo) : -1;
  request.Set(CParamValue(3, id));
  request.Set(CParamValue(4, nick));
  request.Set(CParamValue(5, action));
  request.Set(CParamValue(6, period));
  request.Set(CParamValue(7, address));
  request.Set(CParamValue(8, mask));
  SendRequest(*this, request);

  CParamBag reload;
  RoomRequest(*this, REQ_GET_BANLIST, reload);
  SendRequest(*this, reload);
  // With -1 the rule that was selected stays selected, so a newly added rule does not take the
  // selection.
  FillBanList(&reload, -1, 1);
}

void CMainDlg::RemoveBans() {
  HWND list = ListWindow(*this, ban_list_names::list);
  const int count = static_cast<int>(ban_rows_.size());
  std::vector<int64_t> ids;
  int last = -1;
  // All ids are collected before the first request, because the row numbers are valid only for the
  // list as it stands now.
  for (int row = NextSelected(list); row >= 0; row = NextSelected(list, row)) {
    if (row >= count) break;
    ids.push_back(ban_rows_[static_cast<size_t>(row)].id);
    last = row;
  }
  // The selection passes to the row after the last removed one, or to the row before it at the end
  // of the list. Of five rows, removing row 2 selects the former row 3, and removing row 4 selects
  // row 3.
  int64_t neighbour = -1;
  if (last >= 0) {
    if (last + 1 < count)
      neighbour = ban_rows_[static_cast<size_t>(last + 1)].id;
    else if (last > 0)
      neighbour = ban_rows_[static_cast<size_t>(last - 1)].id;
  }
  for (int64_t id : ids) {
    // The id -1 marks "no entry" on this page, so there is nothing to remove for it.
    if (id == -1) continue;
    CParamBag request;
    if (!RoomRequest(*this, REQ_BANLIST_REMOVE, request)) return;
    request.Set(CParamValue(3, id));
    SendRequest(*this, request);
  }
  CParamBag reload;
  if (!RoomRequest(*this, REQ_GET_BANLIST, reload)) return;
  SendRequest(*this, reload);
  FillBanList(&reload, neighbour, 1);
}

// Moves the first selected rule by step rows, -1 up and 1 down. The target row is not checked
// here: UpdateProBanButtons keeps the up button off on the first row and the down button off on
// the last.
void CMainDlg::MoveProBan(int step) {
  HWND list = ListWindow(*this, ban_list_names::list);
  const int row = NextSelected(list);
  if (row < 0 || row >= static_cast<int>(ban_rows_.size())) return;
  const int64_t id = ban_rows_[static_cast<size_t>(row)].id;
  CParamBag request;
  if (!RoomRequest(*this, REQ_BANLIST_MOVE, request)) return;
  SelectListItem(list, row + step);
  request.Set(CParamValue(3, id));
  request.Set(CParamValue(4, static_cast<int32_t>(step)));
  SendRequest(*this, request);
  // Read after the send, so the id found under key 3 at that point decides which row is selected
  // once the list is reloaded.
  const int64_t moved = request.Get(3).GetInt64();

  CParamBag reload;
  RoomRequest(*this, REQ_GET_BANLIST, reload);
  SendRequest(*this, reload);
  FillBanList(&reload, moved, 1);
}

// With three rows, row 0 can only go down, row 1 both ways and row 2 only up. The results are
// joined with |= because a short-circuiting || would skip the remaining EnableControl calls after
// the first change.
bool CMainDlg::UpdateProBanButtons(int count, int selected, bool enabled) {
  bool shown_change = EnableControl(*this, up_button, enabled && count > 1 && selected > 0);
  shown_change |= EnableControl(*this, down_button, enabled && count > 1 && selected >= 0 && selected < count - 1);
  shown_change |= UpdateProBanAddButton(enabled);
  shown_change |= EnableControl(*this, update_button, enabled && selected >= 0 && RuleHasSubject(*this));
  shown_change |= EnableControl(*this, remove_button, enabled && selected >= 0);
  return shown_change;
}

bool CMainDlg::UpdateProBanAddButton(bool enabled) {
  // Adding needs no selected row, unlike updating, only a nickname or a checked address box.
  return EnableControl(*this, add_button, enabled && RuleHasSubject(*this));
}

bool CMainDlg::EnableBanPageControls(bool enable) {
  HWND list = ListWindow(*this, ban_list_names::list);
  const int selected = NextSelected(list);
  // With a selected row the fields show that rule and must survive. Without one, or when the page
  // is turned off, action, nickname and period go back to their defaults.
  const bool keep = enable && selected >= 0;
  bool shown_change = false;
  for (const wchar_t* name : {action_static, action_combo, nick_static, nick_edit})
    shown_change |= EnableControl(*this, name, enable);
  if (!keep) {
    SelectComboItem(*this, action_combo, 0);
    SetEditText(*this, nick_edit, L"");
  }
  shown_change |= EnableControl(*this, period_check, enable);
  shown_change |= EnableControl(*this, period_combo, enable && IsChecked(*this, period_check));
  if (!keep) SelectComboItem(*this, period_combo, 0);
  shown_change |= EnableControl(*this, address_check, enable);
  const bool by_address = enable && IsChecked(*this, address_check);
  shown_change |= EnableControl(*this, address_field, by_address);
  shown_change |= EnableControl(*this, mask_check, by_address);
  // This has to come before the next line, which reads the mask box to decide on the mask field.
  if (!by_address) SetChecked(*this, mask_check, false);
  shown_change |= EnableControl(*this, mask_field, IsChecked(*this, mask_check));
  shown_change |= UpdateProBanButtons(ItemCount(list), selected, enable);
  return shown_change;
}

LRESULT CMainDlg::OnBanListNotify(LPARAM lParam, BOOL& handled) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header->code == LVN_GETDISPINFOW) {
    LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(lParam)->item;
    if (!(item.mask & LVIF_TEXT)) return 0;
    handled = TRUE;
    std::wstring text;
    // A row outside ban_rows_ still gets an empty text written, so its cell is blank and does not
    // show what the buffer held before.
    if (item.iItem >= 0 && item.iItem < static_cast<int>(ban_rows_.size())) {
      const BanListRow& row = ban_rows_[static_cast<size_t>(item.iItem)];
      switch (item.iSubItem) {
        case 0: {
          ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
          const std::wstring* found =
              skin ? skin->FindString(row.action != 0 ? L"action_deny" : L"action_allow") : nullptr;
          if (found) text = *found;
          break;
        }
        case 1: text = row.nick; break;
        case 2: text = row.address; break;
        case 3: text = row.mask; break;
        case 4: text = row.expiration; break;
        default: break;
      }
    }
    PutCellText(item, text);
    return 0;
  }
  if (header->code == LVN_ITEMCHANGED) {
    const auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
    if (!(change->uChanged & LVIF_STATE)) return 0;
    HWND list = header->hwndFrom;
    // The row that takes the selection fills the fields; one that only loses it changes no field, and the
    // buttons follow the selection that is left.
    if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED)) {
      const int row = change->iItem;
      const bool known = row >= 0 && row < static_cast<int>(ban_rows_.size());
      ShowRule(*this, known ? ban_rows_[static_cast<size_t>(row)] : BanListRow{});
      UpdateProBanButtons(ItemCount(list), row, true);
    } else if (!(change->uNewState & LVIS_SELECTED) && (change->uOldState & LVIS_SELECTED)) {
      // The selection is asked for again because iItem names the row that lost it, or is -1 when
      // the change covers all rows, while other rows may still be selected.
      UpdateProBanButtons(ItemCount(list), NextSelected(list), true);
    }
  }
  return 0;
}

LRESULT CMainDlg::OnUpdateBanButtons(UINT, WPARAM, LPARAM, BOOL&) {
  HWND list = ListWindow(*this, ban_list_names::list);
  // The nickname edit stands for the whole page here: EnableBanPageControls gives it exactly the
  // page's enabled state.
  UpdateProBanButtons(ItemCount(list), NextSelected(list), IsControlEnabled(*this, nick_edit));
  return 0;
}

LRESULT CMainDlg::OnBanNickChange(WORD, WORD, HWND, BOOL& handled) {
  HWND list = ListWindow(*this, ban_list_names::list);
  // Typing or clearing a nickname can change the answer of RuleHasSubject, on which the add and
  // update buttons depend.
  UpdateProBanButtons(ItemCount(list), NextSelected(list), IsControlEnabled(*this, nick_edit));
  handled = FALSE;
  return 0;
}

// The check boxes take their new state after this window has handled the click: each handler works with
// the state the click is about to give, and the buttons that depend on the boxes follow in the posted
// message.
LRESULT CMainDlg::OnBanIncludePeriodCheck(WORD, WORD, HWND, BOOL& handled) {
  EnableControl(*this, period_combo, !IsChecked(*this, period_check));
  if (m_hWnd) ::PostMessageW(m_hWnd, UM_UPDATE_BAN_BUTTONS, 0, 0);
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnBanAddressCheck(WORD, WORD, HWND, BOOL& handled) {
  const bool checked = !IsChecked(*this, address_check);
  EnableControl(*this, address_field, checked);
  EnableControl(*this, mask_check, checked);
  // The mask box is cleared in both directions, so a newly checked address always starts without a
  // mask and the mask field stays off.
  SetChecked(*this, mask_check, false);
  EnableControl(*this, mask_field, false);
  // RuleHasSubject reads the address box itself, so a direct call here would still see the state
  // before the click.
  if (m_hWnd) ::PostMessageW(m_hWnd, UM_UPDATE_BAN_BUTTONS, 0, 0);
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnBanMaskCheck(WORD, WORD, HWND, BOOL& handled) {
  // No message is posted here, since none of the buttons depends on the mask box.
  EnableControl(*this, mask_field, !IsChecked(*this, mask_check));
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnBanUpButton(WORD, WORD, HWND, BOOL&) {
  MoveProBan(-1);
  return 0;
}

LRESULT CMainDlg::OnBanDownButton(WORD, WORD, HWND, BOOL&) {
  MoveProBan(1);
  return 0;
}

LRESULT CMainDlg::OnBanAddButton(WORD, WORD, HWND, BOOL&) {
  AddOrUpdateProBan(-1);
  return 0;
}

LRESULT CMainDlg::OnBanUpdateButton(WORD, WORD, HWND, BOOL&) {
  const int row = NextSelected(ListWindow(*this, ban_list_names::list));
  const bool known = row >= 0 && row < static_cast<int>(ban_rows_.size());
  // The id comes from the row, while the new values come from the editing fields, which may have
  // been changed since ShowRule filled them.
  AddOrUpdateProBan(known ? ban_rows_[static_cast<size_t>(row)].id : -1);
  return 0;
}

LRESULT CMainDlg::OnBanRemoveButton(WORD, WORD, HWND, BOOL&) {
  RemoveBans();
  return 0;
}

}  // namespace pls

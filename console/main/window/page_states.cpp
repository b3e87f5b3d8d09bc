// The main window's page-state table, the one-time preparation of the pages' input controls and the
// password-strength indicators.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/gui/controls/win_commctrl.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/list_texts.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/engine.h"
#include "console/shell/input_filters.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/text_utils.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/ip_address.h"
#include "console/toolkit/controls/picture.h"
#include "console/toolkit/controls/slider.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/views/list_view.h"

namespace pls {

namespace {

// Pages that keep a state of their own; the synchronizing pages have none.
constexpr int stateful_pages[] = {1, 2, 3, 4, 6, 7, 8, 10, 11, 14, 15, 16, 17, 18, 19};

struct edit_rule {
  const wchar_t* name;
  int limit;
  InputFilterTS filter;
};

// A list column: as wide as its title and the widest of its values; the fill column takes what the others
// leave of the list's width.
struct column {
  const wchar_t* title_id;
  std::vector<std::wstring> widest;
  bool fill = false;
  int fixed = 0;  // a width of its own instead
};

// The cell's padding on both sides (the list view's 4 pixels each) and a little air.
constexpr int column_margin = 12;
// A column's width before the list has a size or a font to measure with.
constexpr int unmeasured_width = 100;

}  // namespace

void CMainDlg::InitPageStates() {
  for (int page : stateful_pages) page_states_.try_emplace(page, CPageState(page));
}

// A page without an entry gets one of id 0.
CPageState& CMainDlg::GetPageState(int page) { return page_states_.try_emplace(page, CPageState(0)).first->second; }

void CMainDlg::SetPageBusy(int page, bool busy) { GetPageState(page).SetBusy(busy); }

void CMainDlg::SetPageMessage(int page, const std::wstring& text_id) { GetPageState(page).SetMessage(text_id); }

void CMainDlg::SetPageState(int page, const std::wstring& text_id, bool busy) {
  SetPageMessage(page, text_id);
  SetPageBusy(page, busy);
}

namespace {

void limit_edits(CMainDlg& window, std::initializer_list<edit_rule> rules) {
  for (const edit_rule& rule : rules) {
    auto* edit = window.FindToPrepare<CEditTS>(rule.name);
    if (!edit || !edit->GetHwnd()) continue;
    ::SendMessageW(edit->GetHwnd(), EM_LIMITTEXT, static_cast<WPARAM>(rule.limit), 0);
    if (rule.filter) edit->input_filter = rule.filter;
  }
}

int text_width(HDC dc, const std::wstring& text) {
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return static_cast<int>(size.cx);
}

void set_columns(CMainDlg& window, const wchar_t* list_name, const std::vector<column>& columns, ISkinEngine* skin) {
  auto* list = window.FindToPrepare<CListViewTS>(list_name);
  if (!list || !list->GetHwnd()) return;
  HWND h = list->GetHwnd();
  for (size_t i = 0; i < columns.size(); ++i) ::SendMessageW(h, LVM_DELETECOLUMN, 0, 0);
  std::vector<std::wstring> titles;
  std::vector<int> widths;
  HDC dc = ::GetDC(h);
  HGDIOBJ old_font = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(h, WM_GETFONT, 0, 0)));
  for (const column& c : columns) {
    const std::wstring* found = skin ? skin->FindString(c.title_id) : nullptr;
    titles.push_back(found ? *found : std::wstring());
    int widest = text_width(dc, titles.back());
    for (const std::wstring& value : c.widest) widest = std::max(widest, text_width(dc, value));
    widths.push_back(c.fixed ? c.fixed : widest > 0 ? widest + column_margin : unmeasured_width);
  }
  ::SelectObject(dc, old_font);
  ::ReleaseDC(h, dc);
  for (size_t i = 0; i < columns.size(); ++i) {
    LVCOLUMNW lc{};
    lc.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    lc.fmt = 0;  // left-aligned
    lc.cx = widths[i];
    lc.pszText = titles[i].data();
    lc.iSubItem = static_cast<int>(i);
    ::SendMessageW(h, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&lc));
  }
  // The fill column gets the rest of the width, now and whenever the list is sized.
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].fill) list->SetFillColumn(static_cast<int>(i), widths[i]);
}

// The widest expiry the list may show in the user's date and time format: late in the year and the day,
// once in each half of the day for a twelve-hour clock.
std::vector<std::wstring> widest_expiries() {
  constexpr int64_t late = 1861656528;  // 2028-12-28 22:48:48 UTC
  std::vector<std::wstring> out;
  for (int64_t shift : {0, -12 * 3600, -24 * 3600}) out.push_back(FormatLocalTime(late + shift, L"%x %X"));
  return out;
}

void set_address(CMainDlg& window, const wchar_t* name, DWORD address) {
  auto* ip = window.FindToPrepare<CIPAddressTS>(name);
  if (ip && ip->GetHwnd()) ::SendMessageW(ip->GetHwnd(), IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
}

}  // namespace

void CMainDlg::PrepareServerOptionsControls() {
  if (auto* combo = FindToPrepare<CComboBoxTS>(L"manage_remote_server_fill_data_server_address_edit")) {
    if (combo->GetHwnd()) ::SendMessageW(combo->GetHwnd(), CB_LIMITTEXT, 200, 0);
    combo->SetInputFilter(&FilterHostChars);
  }
  limit_edits(*this, {
                         {L"manage_remote_server_fill_data_login_edit", 39, &FilterNickChars},
                         {L"manage_remote_server_fill_data_password_edit", 19, &FilterPrintableAscii},
                         {L"server_settings_server_listening_edit", 5, nullptr},
                         {L"server_settings_tcp_range_min", 5, nullptr},
                         {L"server_settings_tcp_range_max", 5, nullptr},
                         {L"server_settings_udp_range_min", 5, nullptr},
                         {L"server_settings_udp_range_max", 5, nullptr},
                     });
  if (auto* slider = FindToPrepare<CSliderTS>(L"server_settings_level_logging_slider"); slider && slider->GetHwnd())
    ::SendMessageW(slider->GetHwnd(), TBM_SETRANGE, TRUE, MAKELPARAM(0, 3));
  limit_edits(*this, {
                         {L"remote_access_user_name_edit", 39, &FilterNickChars},
                         {L"remote_access_password_web_interface_edit", 19, &FilterPrintableAscii},
                         {L"remote_access_retype_password_web_interface_edit", 19, &FilterPrintableAscii},
                     });
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  // One column: it spans the list, as wide as the longest address at the least.
  set_columns(*this, L"remote_access_allow_ip_list_list",
              {column{L"list_title_ip_addresses", {L"255.255.255.255"}, true}}, skin);
  set_address(*this, L"remote_access_ip_address_web_interface_ipaddress", 0);
  limit_edits(*this, {{L"web_interface_port_edit", 5, nullptr}});
}

void CMainDlg::LimitAddRoomEdits() {
  limit_edits(*this, {
                         {L"create_new_room_fill_data_room_name_edit", 39, &FilterNickChars},
                         {L"create_new_room_fill_data_room_password_edit", 19, &FilterPrintableAscii},
                         {L"create_new_room_fill_data_administrator_e_mail_edit", 79, &FilterEmailChars},
                         {L"create_new_room_fill_data_homepage_edit", 99, nullptr},
                         {L"create_new_room_fill_data_discribe_your_video_chat_room_edit", 1023, nullptr},
                         {L"add_room_fill_data_room_name_edit", 39, &FilterNickChars},
                         {L"add_room_fill_data_password_edit", 19, &FilterPrintableAscii},
                         {L"add_remote_room_fill_data_room_address_edit", 200, &FilterHostChars},
                         {L"add_remote_room_fill_data_room_name_edit", 39, &FilterNickChars},
                         {L"add_remote_room_fill_data_password_edit", 19, &FilterPrintableAscii},
                     });
}

void CMainDlg::PrepareRoomPageControls() {
  limit_edits(
      *this,
      {
          {L"states_offline_password_edit", 19, &FilterPrintableAscii},
          {L"remote_states_offline_room_address_edit", 200, &FilterHostChars},
          {L"remote_states_offline_password_edit", 19, &FilterPrintableAscii},
          {L"settings_general_common_maximum_users_edit", 4, nullptr},
          {L"settings_general_common_block_mic_time_edit", 5, nullptr},
          {L"settings_general_common_punish_expire_time_edit", 6, nullptr},
          {L"settings_general_password_protect_password_edit", 19, &FilterPrintableAscii},
          {L"settings_general_password_protect_retype_password_edit", 19, &FilterPrintableAscii},
          {L"settings_general_password_protect_owners_management_password_edit", 19, &FilterPrintableAscii},
          {L"settings_general_password_protect_owners_management_retype_password_edit", 19, &FilterPrintableAscii},
          {L"settings_general_password_protect_remote_access_password_edit", 19, &FilterPrintableAscii},
          {L"settings_general_password_protect_remote_access_retype_password_edit", 19, &FilterPrintableAscii},
          {L"settings_general_password_protect_override_port_number_override_room_port_edit", 5, nullptr},
          {L"settings_profile_common_homepage_edit", 99, nullptr},
          {L"settings_profile_comments_edit", 1023, nullptr},
          {L"settings_profile_change_email_password_old_password_edit", 19, &FilterPrintableAscii},
          {L"settings_profile_change_email_password_new_password_edit", 19, &FilterPrintableAscii},
          {L"settings_profile_change_email_password_confirm_password_edit", 19, &FilterPrintableAscii},
          {L"settings_profile_change_email_password_new_email_edit", 79, &FilterEmailChars},
      });
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  const auto texts = [&](std::initializer_list<const wchar_t*> ids) {
    std::vector<std::wstring> out;
    for (const wchar_t* id : ids) out.push_back(Text(id));
    return out;
  };
  set_columns(
      *this, L"settings_operator_list_list",
      {column{L"oplist_title_nickname_text", {}, true},
       column{L"oplist_title_role_text", texts({L"role_friend", L"role_operator", L"role_operator+", L"role_owner"})}},
      skin);
  limit_edits(*this, {{L"settings_operator_list_nickname_edit", 39, &FilterNickChars}});
  const std::wstring widest_address = L"255.255.255.255";
  set_columns(
      *this, L"settings_ban_list_pro_list",
      {column{L"banlist_title_action_text", texts({L"action_allow", L"action_deny"})},
       column{L"banlist_title_nickname_text", {}, true}, column{L"banlist_title_ip_address_text", {widest_address}},
       column{L"banlist_title_ip_mask_text", {widest_address}},
       column{L"banlist_title_expiration_text", widest_expiries()}},
      skin);
  limit_edits(*this, {{L"settings_ban_list_pro_nickname_edit", 39, &FilterNickChars}});
  set_address(*this, L"settings_ban_list_pro_ip_address_ipaddress", 0);
  set_address(*this, L"settings_ban_list_pro_ip_mask_ipaddress", 0xFFFFFFFFu);
  limit_edits(*this, {{L"settings_massage_of_the_day_edit", 16000, nullptr}});
}

void CMainDlg::UpdatePasswordStrength(const std::wstring& edit_name, const std::wstring& level_name,
                                      const std::wstring& text_name, IContainerTS* relayout, bool force) {
  auto* edit = Find<CEditTS>(edit_name);
  if (!edit) return;
  const std::wstring password = edit->GetText();
  CTreeRoomsItem row;
  GetSelectedRoom(row);
  int score = engine_ ? engine_->RatePasswordStrength(password, row.name) : 0;
  if (score < 0 || score > 4) score = 0;

  auto* level = Find<CLevelTS>(level_name);
  if (!level) return;
  if (!force && level->GetLevel() == static_cast<unsigned>(score)) return;
  level->SetLevel(static_cast<unsigned>(score));
  if (auto* text = Find<CTextTS>(text_name)) {
    const std::wstring level_text = Text(L"password_strength_level_" + std::to_wstring(score) + L"_text");
    // Language files are the user's: only the console's own formatter reads their templates.
    text->SetText(FormatWide(Text(L"password_strength_text"), std::wstring_view(level_text)));
  }
  if (relayout) relayout->Relayout();
}

}  // namespace pls

// What the room settings pages share with the server options pages: the page containers, the marks of
// refused controls, the collection of bound controls into a request, and the change tracker every command
// of the window passes first.
#include <algorithm>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/win_window.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/room_page_names.h"
#include "console/toolkit/controls/control_wnd.h"

namespace pls {

namespace {

namespace rn = room_names;

// Notification codes the tracker looks at.
constexpr WORD code_click = 0;
constexpr WORD code_edit_change = EN_CHANGE;
constexpr WORD code_combo_confirmed = 9;
// A selection stepped with the arrow keys in a closed list comes only as a selection change.
constexpr WORD code_combo_changed = CBN_SELCHANGE;

constexpr const wchar_t* clicks_that_change[] = {
    L"settings_general_common_automatic_filte_chek",
    L"settings_general_common_do_not_allow_user_without_webcams_chek",
    L"settings_general_common_disable_microphon_chek",
    L"settings_general_common_do_not_allow_pelorin_bots_chek",
    L"settings_general_common_chat_commands_chek",
    L"settings_general_common_only_allow_teens_chek",
    L"settings_general_common_only_allow_owners_to_set_topics_chek",
    L"settings_general_common_show_popup_notifications_chek",
    L"settings_general_common_disable_hyperlinks_chek",
    rn::protected_check,
    rn::override_check,
    L"settings_operator_list_add_button",
    L"settings_operator_list_remove_button",
    L"settings_ban_list_pro_up_button",
    L"settings_ban_list_pro_down_button",
    L"settings_ban_list_pro_add_button",
    L"settings_ban_list_pro_update_button",
    L"settings_ban_list_pro_remove_button",
    L"settings_massage_of_the_day_agreement_message_chek",
    L"settings_massage_of_the_day_bold_font_button",
    L"settings_massage_of_the_day_italic_font_button",
    L"settings_massage_of_the_day_url_font_button",
};

constexpr const wchar_t* edits_that_change[] = {
    L"settings_general_common_maximum_users_edit",
    rn::block_mic,
    rn::punish_expire,
    rn::room_password,
    rn::room_retype,
    rn::owners_password,
    rn::owners_retype,
    rn::remote_password,
    rn::remote_retype,
    rn::port_edit,
    rn::profile_homepage,
    rn::profile_email,
    rn::comments,
    rn::account_old,
    rn::account_new,
    rn::account_confirm,
    rn::account_email,
    rn::motd,
};

constexpr const wchar_t* combos_that_change[] = {
    L"settings_general_common_talk_time_combo",
    L"settings_general_common_default_ban_combo",
    L"settings_general_common_maximum_line_combo",
    rn::profile_type,
    rn::profile_video,
    rn::profile_country,
};

// The windows that show a control: its own, or for a windowless pane (a port range) those of the windowed
// elements inside it. A windowless element reports its host's window, and marking that would colour the
// whole page.
void CollectOwnWindows(IObjectTS* control, std::vector<HWND>& out) {
  if (!control) return;
  if (control->HasWindow()) {
    if (HWND window = control->GetHwnd()) out.push_back(window);
    return;
  }
  if (!control->IsContainer()) return;
  auto* pane = dynamic_cast<IContainerTS*>(control);
  if (!pane) return;
  for (int i = 0; i < pane->GetChildCount(); ++i)
    if (IObjectTS* child = pane->GetChildAt(i); child && child != control) CollectOwnWindows(child, out);
}

template <size_t N>
bool Listed(const wchar_t* const (&names)[N], const std::wstring& name) {
  return std::any_of(std::begin(names), std::end(names), [&](const wchar_t* n) { return name == n; });
}

// The other edit of a password pair whose marks go together; null for the others.
const wchar_t* PairedEdit(const std::wstring& name) {
  if (name == rn::room_password) return rn::room_retype;
  if (name == rn::room_retype) return rn::room_password;
  if (name == rn::owners_password) return rn::owners_retype;
  if (name == rn::owners_retype) return rn::owners_password;
  return nullptr;
}

constexpr const wchar_t* remote_access_password = L"remote_access_password_web_interface_edit";
constexpr const wchar_t* remote_access_retype = L"remote_access_retype_password_web_interface_edit";

// The other edit of a pair marked because the two differed, whose mark goes once they match again.
const wchar_t* MatchingEdit(const std::wstring& name) {
  if (name == rn::remote_password) return rn::remote_retype;
  if (name == rn::remote_retype) return rn::remote_password;
  if (name == remote_access_password) return remote_access_retype;
  if (name == remote_access_retype) return remote_access_password;
  return nullptr;
}

}  // namespace

std::wstring CMainDlg::GetPageBarName(int page) {
  switch (page) {
    case PAGE_SERVER_SETTINGS: return L"server_settings_bar";
    case PAGE_REMOTE_ACCESS: return L"remote_access_bar";
    default: break;
  }
  if (!IsRoomPage(page)) return {};
  CTreeRoomsItem row;
  if (!GetSelectedRoom(row)) return {};
  switch (page) {
    case PAGE_ROOM_COMMON: return L"settings_general_common_bar";
    case PAGE_ROOM_PASSWORD_PROTECT: return L"settings_general_password_protect_bar";
    case PAGE_ROOM_PROFILE: return L"settings_profile_common_bar";
    case PAGE_ROOM_PROFILE_COMMENTS: return L"settings_profile_comments_bar";
    case PAGE_ROOM_ACCOUNT: return L"settings_profile_change_email_password_bar";
    case PAGE_ROOM_OPLIST: return L"settings_operator_list_bar";
    case PAGE_ROOM_BANLIST: return L"settings_ban_list_pro_bar";
    case PAGE_ROOM_MOTD: return rn::motd_bar;
    default: return {};
  }
}

void CMainDlg::EnableContainerChildren(const std::wstring& container, bool enable) {
  auto* bar = Find<IContainerTS>(container);
  if (!bar) return;
  for (int i = 0; i < bar->GetChildCount(); ++i)
    if (IObjectTS* child = bar->GetChildAt(i)) child->Enable(enable ? TRUE : FALSE);
}

std::vector<HWND> CMainDlg::OwnWindows(IObjectTS* control) {
  std::vector<HWND> windows;
  CollectOwnWindows(control, windows);
  return windows;
}

std::wstring CMainDlg::BoundParameter(const std::wstring& control) const {
  for (const auto& [c, p] : bindings_)
    if (c == control) return p;
  return {};
}

std::wstring CMainDlg::BoundControl(const std::wstring& parameter) const {
  for (const auto& [c, p] : bindings_)
    if (p == parameter) return c;
  return {};
}

void CMainDlg::MarkInvalidControls(const std::vector<std::wstring>& names) {
  for (const std::wstring& name : names) {
    IObjectTS* control = name.empty() ? nullptr : FindChild(name);
    if (!control) continue;
    for (HWND window : OwnWindows(control))
      if (std::find(marked_controls_.begin(), marked_controls_.end(), window) == marked_controls_.end())
        marked_controls_.push_back(window);
  }
}

void CMainDlg::ClearInvalidMarks() {
  std::list<HWND> unmarked;
  unmarked.swap(marked_controls_);
  RepaintMarks(unmarked);
}

void CMainDlg::RepaintMarks() { RepaintMarks(marked_controls_); }

// A mark colours its window and the windows inside it, nothing else: those are all that change. A page
// loads its values with the marks cleared, and drawing the whole window again for each load is most of
// what the load costs.
void CMainDlg::RepaintMarks(const std::list<HWND>& windows) {
  for (HWND window : windows)
    if (window && ::IsWindow(window))
      ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void CMainDlg::FocusFirstMark() {
  if (!marked_controls_.empty() && ::IsWindow(marked_controls_.front())) ::SetFocus(marked_controls_.front());
}

void CMainDlg::CollectPageParams(const std::wstring& container, CParamBag& bag, int& next_key, bool with_values) {
  auto* bar = Find<IContainerTS>(container);
  if (!bar) return;
  for (int i = 0; i < bar->GetChildCount(); ++i) {
    IObjectTS* child = bar->GetChildAt(i);
    if (!child) continue;
    const std::wstring name = child->GetName();
    if (const std::wstring parameter = BoundParameter(name); !parameter.empty()) {
      if (!with_values) {
        bag.Set(CParamValue(next_key++, parameter));
      } else if (auto* value = dynamic_cast<ISettingsParamTS*>(child);
                 value && child->IsVisible() && child->IsEnabled()) {
        bag.Set(CParamValue(next_key++, parameter));
        bag.Set(CParamValue(next_key++, value->GetValue()));
      }
    }
    // Group boxes and panes hold the page's controls; a container lying inside itself would never end.
    if (child->IsContainer() && child != static_cast<IObjectTS*>(bar) && !name.empty() && name != container)
      CollectPageParams(name, bag, next_key, with_values);
  }
}

void CMainDlg::UnmarkMatchedPartner(const std::wstring& name) {
  const wchar_t* partner = MatchingEdit(name);
  if (!partner) return;
  auto* edited = dynamic_cast<ISettingsParamTS*>(FindChild(name));
  IObjectTS* other = FindChild(partner);
  auto* other_value = dynamic_cast<ISettingsParamTS*>(other);
  if (!edited || !other_value || edited->GetValue() != other_value->GetValue()) return;
  // A password still missing keeps its mark: that cause is not gone.
  if (partner == remote_access_password && RemoteAccessPasswordMissing()) return;
  std::list<HWND> unmarked;
  for (HWND window : OwnWindows(other))
    if (std::find(marked_controls_.begin(), marked_controls_.end(), window) != marked_controls_.end()) {
      marked_controls_.remove(window);
      unmarked.push_back(window);
    }
  RepaintMarks(unmarked);
}

void CMainDlg::OnCommandPreview(WORD code, WORD id, HWND control) {
  if (!m_hWnd || !::IsWindowVisible(m_hWnd) || !not_busy_) return;
  if (code != code_click && code != code_edit_change && code != code_combo_confirmed && code != code_combo_changed)
    return;

  IObjectTS* sender = control ? FindChildByHwnd(control) : nullptr;
  if (!sender && id != 0) sender = FindChildById(id);
  const std::wstring name = sender ? sender->GetName() : std::wstring();
  // Other controls' code 1 means something else.
  if (code == code_combo_changed && !Listed(combos_that_change, name)) return;

  if (!marked_controls_.empty() && control) {
    auto found = std::find(marked_controls_.begin(), marked_controls_.end(), control);
    if (found == marked_controls_.end()) {
      // A combo box reports through its own window, an edit inside a composite through its parent.
      HWND parent = ::GetParent(control);
      found = std::find(marked_controls_.begin(), marked_controls_.end(), parent);
    }
    if (found != marked_controls_.end()) {
      std::list<HWND> unmarked{*found};
      marked_controls_.erase(found);
      std::vector<HWND> partners;
      if (const wchar_t* other = PairedEdit(name))
        if (IObjectTS* partner = FindChild(other)) partners.push_back(partner->GetHwnd());
      // The bounds of a range are one value: correcting one of them clears the mark of both.
      if (IContainerTS* pane = sender ? sender->GetParent() : nullptr;
          pane && !pane->HasWindow() && !BoundParameter(pane->GetName()).empty())
        partners = OwnWindows(pane);
      for (HWND paired : partners)
        if (std::find(marked_controls_.begin(), marked_controls_.end(), paired) != marked_controls_.end()) {
          marked_controls_.remove(paired);
          unmarked.push_back(paired);
        }
      RepaintMarks(unmarked);
    }
  }
  if (code == code_edit_change && !marked_controls_.empty()) UnmarkMatchedPartner(name);

  TrackServerOptionsCommand(code, id, control);

  const bool changes =
      (code == code_click && Listed(clicks_that_change, name)) ||
      (code == code_edit_change && Listed(edits_that_change, name)) ||
      ((code == code_combo_confirmed || code == code_combo_changed) && Listed(combos_that_change, name));
  if (changes) SetSettingsModified(true);
}

}  // namespace pls

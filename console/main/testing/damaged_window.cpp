#include "console/main/testing/damaged_window.h"

#include <iterator>
#include <optional>
#include <random>
#include <vector>

#include "console/gui/window/gui_layer.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_codes.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/bus_codes.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/panels/panel_keys.h"
#include "console/toolkit/selectors/selector_keys.h"
#include "console/toolkit/views/view_types.h"

namespace pls::testing {

// One entry of a children list: an element (a bag with values) or any other value, kept as it is.
struct damage_walk::entry {
  CParamValue value;
  bool element = false;
  bool named = false;
  std::shared_ptr<const node> inner;  // for an element
};

struct damage_walk::list {
  int code = -1;
  std::vector<entry> entries;
};

// An element as described, with the lists its children lie in: a container's list under the children
// key, or each of a splitter's panes' lists. Other keys (a text's text, a button's sides) stay as they are.
struct damage_walk::node {
  CParamBag bag;
  struct pane {
    int key = 0;
    CParamBag bag;
    list children;
  };
  std::vector<pane> panes;
  std::optional<list> children;
};

namespace {

// The kinds whose children list sits under the children key, as the skin writes them.
bool holds_children(int code) {
  switch (code) {
    case element_pane:
    case element_child_dialog:
    case element_radio_group:
    case element_composite_combo:
    case element_progress_bar_ex:
    case element_item_list:
    case element_menu_bar:
    case element_tab_control: return true;
    default: return false;
  }
}

}  // namespace

damage_walk::list damage_walk::read_list(const CParamBag& bag) {
  list out;
  out.code = bag.GetCode();
  for (const auto& [index, value] : bag.Values()) {
    entry e;
    e.value = value;
    const CParamBag child = value.GetBag();
    if (child.GetCount() != 0) {
      e.element = true;
      e.named = !child.Get(toolkit_keys::name).GetWString().empty();
      e.inner = std::make_shared<const node>(read_node(child));
    }
    out.entries.push_back(std::move(e));
  }
  return out;
}

damage_walk::node damage_walk::read_node(const CParamBag& bag) {
  node out;
  out.bag = bag;
  if (bag.GetCode() == element_splitter) {
    for (int key :
         {toolkit_keys::splitter_pane_lt, toolkit_keys::splitter_pane_center, toolkit_keys::splitter_pane_rb}) {
      if (bag.Get(key).GetKey() == -1) continue;
      CParamBag pane = bag.Get(key).GetBag();
      const CParamValue children = pane.Get(toolkit_keys::pane_children);
      if (children.GetKey() == -1) continue;
      out.panes.push_back(node::pane{key, pane, read_list(children.GetBag())});
    }
  } else if (holds_children(bag.GetCode())) {
    const CParamValue children = bag.Get(toolkit_keys::children);
    if (children.GetKey() != -1) out.children = read_list(children.GetBag());
  }
  return out;
}

namespace {

// Has every nested bag below write out its bytes now. The damaged descriptions share them with this one:
// bytes a window asked for would otherwise be kept from then on, as memory that window's run left behind.
void write_out_nested(const CParamBag& bag) {
  for (const auto& [key, value] : bag.Values()) {
    value.GetLength();
    CParamBag scratch;
    if (const CParamBag& inner = value.ReadBag(scratch); &inner != &scratch) write_out_nested(inner);
  }
}

}  // namespace

damage_walk::damage_walk(const CParamBag& description) : top_(std::make_shared<node>()) {
  write_out_nested(description);
  top_->bag = description;
  const CParamValue children = description.Get(toolkit_keys::children);
  if (children.GetKey() != -1) top_->children = read_list(children.GetBag());
}

// Every named entry is asked for its damage and walked into, whatever its own damage: an element's byte
// stays at its place in the input when an element before it is removed. Lists are nested as bags, as the
// skin makes them: the window reads them back without parsing. Nothing when no element in the list changed.
std::optional<CParamBag> damage_walk::damaged_list(const list& l, const damage_choice& choose) {
  // Made at the first change, with the entries before it: most lists of a damage change nothing, and
  // building each anyway cost a copy of every entry per input.
  std::optional<CParamBag> kept;
  int key = 1;
  const auto start_kept = [&](size_t upto) {
    kept.emplace(l.code);
    for (size_t i = 0; i < upto; ++i) kept->Set(l.entries[i].value.WithKey(key++));
  };
  for (size_t i = 0; i < l.entries.size(); ++i) {
    const entry& e = l.entries[i];
    if (!e.element) {
      if (kept) kept->Set(e.value.WithKey(key++));
      continue;
    }
    const element_damage d = e.named ? choose() : element_damage{};
    std::optional<CParamBag> walked = damaged_node(*e.inner, choose);
    if (!kept && (d.action != element_damage::what::keep || walked)) start_kept(i);
    if (d.action == element_damage::what::remove) continue;
    if (d.action == element_damage::what::rekind) {
      CParamBag other = walked ? std::move(*walked) : e.inner->bag;
      other.SetCode(d.kind);
      kept->Set(CParamValue(key++, std::move(other)));
    } else if (walked) {
      kept->Set(CParamValue(key++, std::move(*walked)));
    } else if (kept) {
      kept->Set(e.value.WithKey(key++));
    }
  }
  return kept;
}

std::optional<CParamBag> damage_walk::damaged_node(const node& n, const damage_choice& choose) {
  std::optional<CParamBag> out;
  for (const node::pane& p : n.panes) {
    std::optional<CParamBag> children = damaged_list(p.children, choose);
    if (!children) continue;
    if (!out) out = n.bag;
    CParamBag pane = p.bag;
    pane.Set(CParamValue(toolkit_keys::pane_children, std::move(*children)));
    out->Set(CParamValue(p.key, std::move(pane)));
  }
  if (n.children) {
    std::optional<CParamBag> children = damaged_list(*n.children, choose);
    if (children) {
      if (!out) out = n.bag;
      out->Set(CParamValue(toolkit_keys::children, std::move(*children)));
    }
  }
  return out;
}

CParamBag damage_walk::apply(const damage_choice& choose) const {
  if (!top_->children) return top_->bag;
  std::optional<CParamBag> children = damaged_list(*top_->children, choose);
  if (!children) return top_->bag;
  CParamBag out = top_->bag;
  out.Set(CParamValue(toolkit_keys::children, std::move(*children)));
  return out;
}

CParamBag damage_description(const CParamBag& node, const damage_choice& choose) {
  return damage_walk(node).apply(choose);
}

damage_choice seeded_damage(unsigned seed, double chance) {
  auto random = std::make_shared<std::mt19937>(seed);
  return [random, chance] {
    std::uniform_real_distribution<double> roll(0.0, 1.0);
    if (roll(*random) >= chance) return element_damage{};
    if (roll(*random) < 0.5) return element_damage{element_damage::what::remove};
    return element_damage{element_damage::what::rekind, damaged_kinds[(*random)() % std::size(damaged_kinds)]};
  };
}

damage_choice byte_damage(const uint8_t* data, size_t size) {
  auto at = std::make_shared<size_t>(0);
  return [data, size, at] {
    if (*at >= size) return element_damage{};
    const int n = data[(*at)++] % 16;
    if (n == 0) return element_damage{element_damage::what::remove};
    if (n <= static_cast<int>(std::size(damaged_kinds)))
      return element_damage{element_damage::what::rekind, damaged_kinds[n - 1]};
    return element_damage{};
  };
}

namespace {

constexpr const wchar_t* strength_triples[][3] = {
    {L"create_new_room_fill_data_room_password_edit", L"create_new_room_fill_data_room_password_strength_images",
     L"create_new_room_fill_data_room_password_strength_static"},
    {L"settings_profile_change_email_password_new_password_edit",
     L"settings_profile_change_email_password_password_strength_images",
     L"settings_profile_change_email_password_password_strength_static"},
    {L"settings_general_password_protect_password_edit", L"settings_general_password_protect_password_strength_images",
     L"settings_general_password_protect_password_strength_static"},
};

constexpr int all_pages[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19};

// Where the key hook's keys come from: the frame and the elements whose Enter or Delete the hook maps.
constexpr const wchar_t* key_sources[] = {
    L"main_servers_tree",
    L"server_settings_server_listening_edit",
    L"remote_access_user_name_edit",
    L"add_room_fill_data_room_name_edit",
    L"add_remote_room_fill_data_room_name_edit",
    L"create_new_room_fill_data_room_name_edit",
    L"create_new_room_fill_data_discribe_your_video_chat_room_edit",
    L"settings_massage_of_the_day_edit",
    L"settings_profile_comments_edit",
    L"settings_operator_list_list",
    L"settings_ban_list_pro_list",
};

using nav_handler = LRESULT (CMainDlg::*)(WORD, WORD, HWND, BOOL&);
constexpr nav_handler nav_handlers[] = {
    &CMainDlg::OnServerOptionsTab,         &CMainDlg::OnAddCreateRoomTab,     &CMainDlg::OnRoomListTab,
    &CMainDlg::OnServerInfoButton,         &CMainDlg::OnServerSettingsButton, &CMainDlg::OnRemoteAccessButton,
    &CMainDlg::OnManageRemoteServerButton,
};

// Every navigation step, tried by handler and by command id.
void drive_navigation(CMainDlg* dlg, HWND h, const window_pumps& pumps) {
  for (nav_handler handler : nav_handlers) {
    BOOL handled = TRUE;
    (dlg->*handler)(BN_CLICKED, 0, nullptr, handled);
    pumps.loop();
  }
  for (int id = 1397; id <= 1404; ++id) {
    ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    pumps.loop();
  }
}

// The synchronizing state entered and left.
void drive_synchronizing(CMainDlg* dlg, const window_pumps& pumps) {
  dlg->SetSynchronizing(1, 1);
  dlg->SetSynchronizing(1, 0);
  dlg->SetSynchronizing(0, 1);
  pumps.queue();
}

// The page shown, and the hook's keys (Ctrl+Tab, Enter, Delete) sent on it from the frame and from the
// elements they concern; the commands the hook posts are run too. Keys come only from elements made by
// then: a page not yet shown has no windows to send from, and looking its elements up would make it.
void drive_page_keys(CMainDlg* dlg, HWND h, int page, const window_pumps& pumps) {
  dlg->ShowPage(page, 1);
  std::vector<HWND> sources{h};
  for (const wchar_t* name : key_sources)
    if (IObjectTS* c = dlg->FindMadeChild(name); c && c->GetHwnd()) sources.push_back(c->GetHwnd());
  for (int vk : {VK_TAB, VK_RETURN, VK_DELETE}) {
    const bool ctrl = vk == VK_TAB;
    if (ctrl) gui::input_key(VK_CONTROL, true);
    for (HWND from : sources) {
      if (!::IsWindow(from)) continue;
      MSG msg{};
      msg.hwnd = from;
      msg.message = WM_KEYDOWN;
      msg.wParam = static_cast<WPARAM>(vk);
      dlg->PreTranslateKey(&msg);
    }
    if (ctrl) gui::input_key(VK_CONTROL, false);
    pumps.loop();
  }
}

void drive_pages_navigation_and_keys(CMainDlg* dlg, HWND h, const window_pumps& pumps) {
  drive_navigation(dlg, h, pumps);
  drive_synchronizing(dlg, pumps);
  for (int page : all_pages) drive_page_keys(dlg, h, page, pumps);
}

void drive_strength(CMainDlg* dlg) {
  for (const auto& t : strength_triples) {
    dlg->UpdatePasswordStrength(t[0], t[1], t[2], dlg->GetRightBar(), true);
    dlg->UpdatePasswordStrength(t[0], t[1], t[2], nullptr, false);
  }
}

// The window gets a local session and, where the skin has the tree, an online room row.
void add_session(CMainDlg* dlg, const window_pumps& pumps) {
  dlg->connection().kind = session_kind_local;
  dlg->connection().session_id = 7;
  if (CTreeRoomsTS* tree = dlg->GetRoomTree()) {
    RoomInfoValues room;
    room.session_id = 7;
    room.session_kind = session_kind_local;
    room.name = L"Lobby";
    room.state = room_state_online;
    tree->AddRoom(room);
    pumps.queue();
  }
}

// Each part: one page with its keys, the navigation, or the strength indicators with the synchronizing
// state; even parts without a session, odd ones with it.
constexpr int part_steps = static_cast<int>(std::size(all_pages)) + 2;

void drive_part(CMainDlg* dlg, HWND h, int part, const window_pumps& pumps) {
  if (part % 2 != 0) add_session(dlg, pumps);
  const int step = part / 2;
  if (step < static_cast<int>(std::size(all_pages))) {
    drive_page_keys(dlg, h, all_pages[step], pumps);
  } else if (step == part_steps - 2) {
    drive_navigation(dlg, h, pumps);
  } else {
    drive_strength(dlg);
    drive_synchronizing(dlg, pumps);
  }
}

}  // namespace

const int damaged_window_parts = 2 * part_steps;

bool drive_damaged_window(const CParamBag& description, IPLSEngine& shell, const window_pumps& pumps, int& saved_x,
                          int part) {
  auto* dlg = new CMainDlg(description, &shell);
  HWND h = dlg->CreateDialogWindow(nullptr, 0);
  if (!h || !::IsWindow(h)) {
    pumps.queue();
    pumps.delete_closed();
    return false;
  }
  ::ShowWindow(h, SW_SHOWNORMAL);
  pumps.queue();
  if (part < 0) {
    drive_strength(dlg);
    for (int page : all_pages) dlg->ShowPage(page, 1);
    // Without a session, then with one and a room row in the tree (a skin without the tree: the session alone).
    drive_pages_navigation_and_keys(dlg, h, pumps);
    add_session(dlg, pumps);
    drive_pages_navigation_and_keys(dlg, h, pumps);
  } else {
    drive_part(dlg, h, part % damaged_window_parts, pumps);
  }
  dlg->PrepareServerOptionsControls();
  dlg->PrepareRoomPageControls();
  dlg->OnCloseBanner();
  dlg->OnBannerLink();
  ::SetWindowPos(h, nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  for (int code : {QUERY_MAIN_WINDOW, QUERY_SELECTION, QUERY_ROOM_INFO}) {
    CParamBag q(code);
    q.Set(CParamValue(2, static_cast<uint8_t>(2)));
    q.Set(CParamValue(3, L"Lobby"));
    dlg->OnEngineMessage(code, &q);
  }
  CParamBag state;
  dlg->SaveWindowState(state);
  saved_x = state.Get(1).GetInt();
  ::SendMessageW(h, WM_CLOSE, 0, 0);
  pumps.loop();
  ::DestroyWindow(h);
  pumps.queue();
  pumps.delete_closed();
  return true;
}

}  // namespace pls::testing

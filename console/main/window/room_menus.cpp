// The room tree's and the user tree's context menus, their commands and questions, and the kick and
// ban request. A menu copies its row or user when it opens; the commands act on that copy when they
// arrive, after the menu loop has ended.
#include <memory>
#include <string>
#include <vector>

#include "console/gui/menus/win_menus.h"
#include "console/main/trees/room_tree.h"
#include "console/main/trees/user_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/room_actions.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/request_codes.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/menu/skin_popup_menu.h"
#include "console/skin/text_utils.h"
#include "console/toolkit/controls/edit.h"

namespace pls {

namespace {

namespace bars = room_bar_names;
namespace commands = room_menu_commands;

// Ties a command to the skin ids of its text and picture.
struct menu_look {
  int command;
  const wchar_t* text_id;
  const wchar_t* picture_id;  // null: no picture
};

// A command needs a row here to be shown: ContextMenuDescription drops a line whose command it
// does not find in this table.
constexpr menu_look menu_looks[] = {
    {commands::sign_on, L"menu_room_signon", nullptr},
    {commands::sign_off, L"menu_room_signoff", L"menu_sign_out"},
    {commands::connect, L"menu_room_connect", nullptr},
    {commands::disconnect, L"menu_room_disconnect", L"menu_disconnect"},
    {commands::remove, L"menu_room_remove", L"menu_remove"},
    {commands::kick, L"menu_user_kick", L"menu_kick"},
    {commands::ban, L"menu_user_ban", L"menu_ban"},
};

// A missing edit counts as empty, so a command that depends on it is shown disabled.
bool EditEmpty(CMainDlg& dlg, const wchar_t* name) {
  auto* edit = dlg.Find<CEditTS>(name);
  return !edit || edit->GetText().empty();
}

// The screen point of a tree's context-menu message: key 2 of the bag its wParam points at.
bool PointOf(WPARAM wParam, POINT& out) {
  // The message carries a plain pointer, so the bag has to live until the sender's call returns. A
  // null pointer opens no menu.
  const auto* bag = reinterpret_cast<const CParamBag*>(wParam);
  if (!bag) return false;
  const point32 p = bag->Get(2).GetPoint();
  out = POINT{p.x, p.y};
  return true;
}

}  // namespace

// Lays the entries out in one flat bag, eight keys to an entry: command at base + 1, text at + 2,
// picture at + 4, menu flags at + 7. The second entry therefore uses keys 9, 10, 12 and 15.
// Without a skin the text id itself is shown and the picture is left out.
CParamBag ContextMenuDescription(IPLSEngine* engine, const std::vector<std::pair<int, bool>>& lines) {
  ISkinEngine* skin = engine ? engine->GetSkinEngine() : nullptr;
  CParamBag entries;
  int base = 0;
  for (const auto& [command, disabled] : lines) {
    const menu_look* look = nullptr;
    for (const menu_look& l : menu_looks)
      if (l.command == command) look = &l;
    // Skipping happens before base moves on, so an unknown command leaves no gap in the keys and
    // is not counted.
    if (!look) continue;
    entries.Set(CParamValue(base + 1, static_cast<int32_t>(command)));
    entries.Set(CParamValue(base + 2, skin ? skin->GetText(look->text_id) : std::wstring(look->text_id)));
    if (look->picture_id && skin) entries.Set(CParamValue(base + 4, skin->GetPicturePath(look->picture_id)));
    entries.Set(CParamValue(base + 7, static_cast<int32_t>(disabled ? MF_DISABLED : 0)));
    base += 8;
  }
  CParamBag description(menu_bag_popup);
  // base has grown by eight for each entry written, so two entries give 16 / 8 = 2.
  description.Set(CParamValue(3, static_cast<int32_t>(base / 8)));
  description.Set(CParamValue(4, entries.Serialize()));
  return description;
}

// The bool of a pair is true for a disabled line. Only offline is told apart from the other
// states, so a room that is still connecting already gets the line that ends its session.
std::vector<std::pair<int, bool>> CMainDlg::RoomMenuEntries(const CTreeRoomsItem& row) {
  std::vector<std::pair<int, bool>> out;
  if (row.IsRemoteRoom()) {
    if (row.IsOffline()) {
      // Connecting needs both the address and the password; one empty field is enough to disable
      // the line.
      out.emplace_back(commands::connect,
                       EditEmpty(*this, bars::remote_address) || EditEmpty(*this, bars::remote_password));
    } else {
      out.emplace_back(commands::disconnect, false);
    }
    out.emplace_back(commands::remove, false);
  } else if (row.IsOffline()) {
    out.emplace_back(commands::sign_on, EditEmpty(*this, bars::password));
    out.emplace_back(commands::remove, false);
  } else {
    out.emplace_back(commands::sign_off, false);
  }
  return out;
}

// With no row selected this returns early and menu_room_ keeps the row of the menu before.
void CMainDlg::ShowRoomMenu(POINT at) {
  CTreeRoomsItem row;
  if (!GetSelectedRoom(row)) return;
  menu_room_ = row;
  TrackContextMenu(ContextMenuDescription(engine_, RoomMenuEntries(row)), at);
}

void CMainDlg::ShowUserMenu(POINT at) {
  CTreeUsersTS* users = GetUsersTree();
  CUserItem user;
  if (!users || !users->GetSelectedUser(user)) return;
  menu_user_ = user;
  // Reset first, because the result of GetSelectedRoom is not checked: with no room selected the
  // user must not be paired with the room of an earlier menu.
  menu_user_room_ = CTreeRoomsItem{};
  GetSelectedRoom(menu_user_room_);
  TrackContextMenu(ContextMenuDescription(engine_, {{commands::kick, false}, {commands::ban, false}}), at);
}

// Only one menu is tracked at a time. A call made while popup_menu_ is set returns at once.
void CMainDlg::TrackContextMenu(const CParamBag& description, POINT at) {
  if (popup_menu_ || !m_hWnd) return;
  auto menu = std::make_unique<CSkinPopupMenu>(engine_, m_hWnd, description, true);
  // The field offers the menu the window's owner-draw and menu messages while it is tracked.
  popup_menu_ = menu.get();
  tracking_menu_ = true;
  // Returns only when the menu has closed, so the pointer and the flag set above hold for the
  // whole loop.
  menu->Track(TPM_RIGHTBUTTON, at.x, at.y, m_hWnd, nullptr);
  tracking_menu_ = false;
  popup_menu_ = nullptr;
  // The field is cleared before this, so that no window message is offered to a menu being torn
  // down. The unique_ptr frees it on return.
  menu->Destroy();
}

// Looks the room up again by kind and name and compares the session id. If the row has gone, or
// the room has since got another session, nothing is sent. A session id of -1 means there is no
// session.
void CMainDlg::KickOrBanUsers(const CTreeRoomsItem& room, const std::wstring& nick, int ban) {
  CTreeRoomsTS* tree = GetRoomTree();
  CTreeRoomsItem row;
  if (!tree || room.session_id == -1 || !tree->GetRoom(room.session_kind, room.name, row) ||
      row.session_id != room.session_id)
    return;
  CParamBag bag(REQ_KICK_BAN_USERS);
  bag.Set(CParamValue(1, static_cast<int32_t>(row.session_id)));
  bag.Set(CParamValue(2, row.name));
  bag.Set(CParamValue(3, nick));
  // A kick leaves key 4 out altogether instead of sending 0.
  if (ban) bag.Set(CParamValue(4, static_cast<uint8_t>(1)));
  // The result arrives as an operation result notification.
  if (engine_) engine_->SendMessage(bus_core_request, REQ_KICK_BAN_USERS, &bag);
}

void CMainDlg::AskUserQuestion(int dialog_id) {
  if (!engine_ || menu_user_.nick.empty()) return;
  // The room goes with the nick: the answer may come after another room was selected.
  CParamBag attached;
  attached.Set(CParamValue(1, menu_user_.nick));
  attached.Set(CParamValue(2, static_cast<int32_t>(menu_user_room_.session_id)));
  attached.Set(CParamValue(3, static_cast<int32_t>(menu_user_room_.session_kind)));
  attached.Set(CParamValue(4, menu_user_room_.name));
  // The nick appears twice: in the text for the reader and in the attached bag for the code that
  // handles the answer.
  engine_->ShowDialogWithBag(room_questions::question_type, dialog_id, m_hWnd,
                             FormatWide(Text(room_questions::TemplateOf(dialog_id)), menu_user_.nick), attached);
}

// ---- Messages and commands ----

LRESULT CMainDlg::OnRoomContextMenu(UINT, WPARAM wParam, LPARAM, BOOL&) {
  POINT at{};
  if (PointOf(wParam, at)) ShowRoomMenu(at);
  return 0;
}

LRESULT CMainDlg::OnUserContextMenu(UINT, WPARAM wParam, LPARAM, BOOL&) {
  POINT at{};
  if (PointOf(wParam, at)) ShowUserMenu(at);
  return 0;
}

namespace {

// Presses a bar's button as a click would, so that the button's own checks run.
void PressButton(CMainDlg& dlg, const wchar_t* name) {
  // A high word of 0 is BN_CLICKED. The message is sent, not posted, so the button's handler has
  // run when this returns.
  IObjectTS* button = dlg.FindChild(name);
  if (!button || !dlg.GetHwnd()) return;
  ::SendMessageW(dlg.GetHwnd(), WM_COMMAND, MAKEWPARAM(button->GetCtrlId(), 0),
                 reinterpret_cast<LPARAM>(button->GetHwnd()));
}

}  // namespace

// Sign on and connect press the bar's button and pass on nothing from menu_room_; the others ask
// about the copied room or user. Where SelectPageOrAsk is called, a result other than 0 drops the
// command, as when a question about unapplied settings comes first.
LRESULT CMainDlg::OnRoomMenuCommand(WORD, WORD id, HWND, BOOL&) {
  switch (id) {
    case commands::sign_on:
      if (SelectPageOrAsk(GetCurrentPage(), bars::sign_on) == 0) PressButton(*this, bars::sign_on);
      break;
    case commands::connect:
      if (SelectPageOrAsk(GetCurrentPage(), bars::remote_connect) == 0) PressButton(*this, bars::remote_connect);
      break;
    case commands::sign_off:
      if (SelectPageOrAsk(GetCurrentPage(), bars::sign_out) == 0) AskRoomQuestion(room_questions::sign_off, menu_room_);
      break;
    case commands::disconnect:
      if (SelectPageOrAsk(GetCurrentPage(), bars::disconnect) == 0)
        AskRoomQuestion(room_questions::disconnect, menu_room_);
      break;
    // An empty name means no menu has copied a room yet, and then there is nothing to ask about.
    case commands::remove:
      // Removing asks at once: the question itself is the confirmation.
      if (!menu_room_.name.empty())
        AskRoomQuestion(menu_room_.IsRemoteRoom() ? room_questions::remote_room_remove : room_questions::room_remove,
                        menu_room_);
      break;
    case commands::kick: AskUserQuestion(room_questions::user_kick); break;
    case commands::ban: AskUserQuestion(room_questions::user_ban); break;
    default: break;
  }
  return 0;
}

}  // namespace pls

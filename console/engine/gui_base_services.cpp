// The services CGUIBase offers the modules besides the bus and the dialogs (shell_dialogs.h): queries to the
// main window, paths and pictures, addresses, start with the session, the e-mail check, the main window's
// show-or-hide toggle, the password rating and the exit.
#include "console/core/room_messages.h"
#include "console/engine/autorun.h"
#include "console/engine/gui_base.h"
#include "console/engine/small_services.h"
#include "console/engine/url_opener.h"
#include "console/gui/base/handle_ids.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/draw/win_draw.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_layer.h"
#include "console/shell/bus_codes.h"
#include "console/shell/password_rating.h"
#include "console/shell/records/view_records.h"
#include "console/shell/request_codes.h"
#include "console/shell/standins/standin_modules.h"
#include "server/console_link/link_holder.h"

namespace pls {

namespace {

constexpr int about_dialog_type = 102;
constexpr int about_dialog_id = 1017;

int32_t handle_value(HWND window) { return static_cast<int32_t>(gui::id_from_handle(window)); }

}  // namespace

CParamBag* CGUIBase::GetBindings(CParamBag* out) {
  if (out && skin_) skin_->GetBindings(*out);
  return out;
}

void CGUIBase::GetStatusImagePath(std::wstring& out, int kind, int a, int b, int c) {
  out = StatusImagePath(skin_ ? skin_->GetText(L"statuses") : std::wstring(), kind, a, b, c);
}

bool CGUIBase::ShellOpen(const std::wstring& path) { return ShellOpenChecked(path, GetMainWindow()); }

bool CGUIBase::OpenUrl(const std::wstring& address) { return OpenUrlChecked(address, GetMainWindow()); }

std::wstring CGUIBase::GetUserDataFolder() { return UserDataFolder(); }

std::wstring CGUIBase::GetLocalServerFolder() {
  link_holder holder;
  if (!find_link_holder(holder) || holder.profile.empty()) return {};
  std::string folder = holder.profile;
  if (folder.back() != '/') folder.push_back('/');
  return wide_from_utf8(folder);
}

void CGUIBase::CloseSession(int32_t session_id) {
  CParamBag request(REQ_CLOSE_SESSION);
  request.Set(CParamValue(1, session_id));
  SendMessage(bus_core_request, REQ_CLOSE_SESSION, &request);
}

void CGUIBase::GetCurrentSelection(CServerConnection& out) {
  CParamBag query(QUERY_SELECTION);
  SendMessage(bus_query, QUERY_SELECTION, &query);
  // The main window answers its connection's header: session id, kind, name.
  out.session_id = query.Get(1).GetInt();
  out.kind = query.Get(2).GetByte();
  out.name = query.Get(3).GetWString();
}

int CGUIBase::QueryItemCount(CParamBag& bag) {
  SendMessage(bus_query, QUERY_ITEM_COUNT, &bag);
  return static_cast<int>(bag.GetCount());
}

void CGUIBase::FindTreeItem(uint8_t kind, const std::wstring& name, CTreeRoomsItem& out) {
  CParamBag query(QUERY_ROOM_INFO);
  query.Set(CParamValue(2, kind));
  query.Set(CParamValue(3, name));
  SendMessage(bus_query, QUERY_ROOM_INFO, &query);
  // The room-info keys of the answer; a tree without the row answers nothing but the question.
  if (query.Get(1).GetLength() == 0) {
    out = CTreeRoomsItem();
    out.session_id = -1;
    out.name = name;
    out.state = room_state_offline;
    out.port_state = port_state_none;
    out.session_kind = 0;
    return;
  }
  out = CTreeRoomsItem(RoomMsgReadRoomValues(query));
}

void CGUIBase::NotifySelectionName(const std::wstring& text) {
  CServerConnection selection;
  GetCurrentSelection(selection);
  CParamBag notice(MM_DISABLE_MAIN_WINDOW);
  notice.Set(CParamValue(1, text));
  notice.Set(CParamValue(2, selection.session_id));
  SendMessage(bus_module_message, MM_DISABLE_MAIN_WINDOW, &notice);
}

bool CGUIBase::IsAutorunEnabled() { return pls::IsAutorunEnabled(); }

void CGUIBase::SetAutorun(bool on) { pls::SetAutorun(on, utf8_from_wide_until_nul(program_path_)); }

int CGUIBase::GetServiceState(bool& starts_automatically) {
  starts_automatically = false;
  return server_ ? server_->GetServiceState(starts_automatically) : service_state_unknown;
}

HWND CGUIBase::GetMainDialogWindow() {
  CParamBag query(QUERY_MAIN_WINDOW);
  SendMessage(bus_query, QUERY_MAIN_WINDOW, &query);
  return gui::handle_from_id<HWND>(query.Get(1).GetUInt());
}

bool CGUIBase::IsValidEmail(const std::wstring& text) { return pls::IsValidEmail(text); }

void CGUIBase::BringToFront(HWND window) {
  ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

namespace {

bool owned_by(HWND h, HWND owner) {
  for (HWND up = ::GetWindow(h, GW_OWNER); up; up = ::GetWindow(up, GW_OWNER))
    if (up == owner) return true;
  return false;
}

// The part of `area` (screen coordinates) of the top-level window `top` that shows on the screen, not under
// the layer's windows above it other than those it owns; its kind of region.
int shown_part(HWND top, const RECT& area, RECT& box) {
  HRGN shown = CreateRectRgnIndirect(&area);
  HRGN screen = CreateRectRgn(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  CombineRgn(shown, shown, screen, RGN_AND);
  DeleteObject(screen);
  for (HWND above = ::GetWindow(top, GW_HWNDPREV); above; above = ::GetWindow(above, GW_HWNDPREV)) {
    if (!::IsWindowVisible(above) || owned_by(above, top)) continue;
    RECT r{};
    ::GetWindowRect(above, &r);
    HRGN cut = CreateRectRgnIndirect(&r);
    CombineRgn(shown, shown, cut, RGN_DIFF);
    DeleteObject(cut);
  }
  const int kind = GetRgnBox(shown, &box);
  DeleteObject(shown);
  return kind;
}

}  // namespace

void CGUIBase::ShowMainDialog() {
  HWND main = GetMainDialogWindow();
  if (!main || !::IsWindow(main)) return;
  // Without a notification area nothing could bring a hidden window back, and the toggle is reached
  // only by closing the window: that close asks whether to quit.
  if (!tray_shown_) {
    AskToQuit();
    return;
  }
  // The display knows what the layer cannot: a workspace not shown, another program's window over ours.
  if (!::IsWindowVisible(main) || ::IsIconic(main) || gui::kept_from_view_by_desktop(main)) {
    BringToFront(main);
    return;
  }
  // A window that waits on a box is the user's only once the box takes the keys: while another program has
  // them, the box looks answerable and is not, so the toggle first gives it the keyboard.
  if (HWND box = gui::box_waited_on(main); box && !gui::keyboard_on(box)) {
    BringToFront(main);
    return;
  }
  // What of the client area shows: the layer's other windows cut it, the screen's edge may too. The window's
  // own boxes (a question, About) do not: they hide and come back with it.
  RECT client{};
  ::GetClientRect(main, &client);
  POINT origin{0, 0};
  ::ClientToScreen(main, &origin);
  OffsetRect(&client, origin.x, origin.y);
  RECT visible{};
  const int kind = shown_part(main, client, visible);
  RECT window{};
  ::GetWindowRect(main, &window);
  bool inside_screen = window.left >= 0 && window.top >= 0 && window.right <= GetSystemMetrics(SM_CXSCREEN) &&
                       window.bottom <= GetSystemMetrics(SM_CYSCREEN);
  bool differs = !EqualRect(&visible, &client);
  if ((differs && (kind == NULLREGION || inside_screen)) || kind == COMPLEXREGION) {
    BringToFront(main);
    return;
  }
  ::ShowWindow(main, SW_MINIMIZE);
  ::ShowWindow(main, SW_HIDE);
}

int CGUIBase::RatePasswordStrength(const std::wstring& password, const std::wstring& user) {
  return pls::RatePasswordStrength(password, user);
}

void CGUIBase::RequestExit() {
  if (server_) server_->RequestExit(*this, skin_ ? skin_->GetText(L"sd_exit_for_service") : std::wstring());
}

void CGUIBase::ShowAboutDialog() {
  CParamBag request(MM_SHOW_SIMPLE_DIALOG);
  request.Set(CParamValue(1, static_cast<int32_t>(about_dialog_type)));
  request.Set(CParamValue(2, static_cast<int32_t>(about_dialog_id)));
  request.Set(CParamValue(3, handle_value(GetMainDialogWindow())));
  SendMessage(bus_module_message, MM_SHOW_SIMPLE_DIALOG, &request);
}

}  // namespace pls

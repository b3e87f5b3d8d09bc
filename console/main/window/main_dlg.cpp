#include "console/main/window/main_dlg.h"

#include <algorithm>

#include "console/gui/base/resources.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/gui/draw/win_draw.h"
#include "console/gui/menus/win_menus.h"
#include "console/gui/window/win_window.h"
#include "console/main/factories/control_factories.h"
#include "console/main/trees/room_tree.h"
#include "console/main/trees/user_tree.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/menu/skin_popup_menu.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/core/container_support.h"
#include "console/toolkit/panels/splitter.h"

namespace pls {

namespace codes = main_codes;
namespace names = main_names;

namespace {

// The window's keyboard shortcuts. Ctrl+A selects the focused edit's text; the other two have no map
// entry, so they reach only the change tracker and the base.
const ACCEL accelerators[] = {
    {FVIRTKEY | FALT, 'X', codes::command_alt_x},
    {FVIRTKEY | FCONTROL, 'S', codes::command_ctrl_s},
    {FVIRTKEY | FCONTROL, 'A', codes::command_ctrl_a},
};
// A table of structured entries: an embedded byte file would be read through a misaligned pointer.
const gui::resource_entry accelerator_entries[] = {
    {RT_ACCELERATOR, MAKEINTRESOURCEW(codes::accelerator_resource), accelerators, sizeof accelerators},
};
const gui::resource_registrar accelerator_registrar(L"", accelerator_entries, 1);

int int_of(const CParamBag& bag, int key) { return bag.Get(key).GetInt(); }

}  // namespace

CMainDlg::CMainDlg(const CParamBag& description, IPLSEngine* engine)
    : CBaseDlgTS(nullptr, engine, description, &CreateMainDialogControl), engine_(engine) {}

// Everything of the GUI layer went at WM_DESTROY and in ReleaseGuiResources; this runs on the action
// thread.
CMainDlg::~CMainDlg() = default;

void CMainDlg::Relayout() {
  ++layout_passes_;
  CBaseDlgTS::Relayout();
}

std::wstring CMainDlg::Text(const std::wstring& id) {
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  if (!skin) return id;
  const std::wstring* text = skin->FindString(id);
  return text ? *text : id;
}

CTreeRoomsTS* CMainDlg::GetRoomTree() { return Find<CTreeRoomsTS>(names::room_tree); }
CTreeUsersTS* CMainDlg::GetUsersTree() { return Find<CTreeUsersTS>(names::users_tree); }
IContainerTS* CMainDlg::GetRightBar() { return Find<IContainerTS>(names::right_bar); }
IContainerTS* CMainDlg::GetStatesBar() { return Find<IContainerTS>(names::states_bar); }
IContainerTS* CMainDlg::GetSettingsBar() { return Find<IContainerTS>(names::settings_bar); }

void CMainDlg::LayOutAndDrawAgain(IObjectTS& windowless) {
  IContainerTS* holder = windowless.GetParent();
  while (holder && !holder->HasWindow()) holder = holder->GetParent();
  if (holder) holder->Relayout();
  const HWND drawn_by = holder && holder->GetHwnd() ? holder->GetHwnd() : m_hWnd;
  if (drawn_by) ::RedrawWindow(drawn_by, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

bool CMainDlg::GetSelectedRoom(CTreeRoomsItem& out) {
  CTreeRoomsTS* tree = GetRoomTree();
  return tree && tree->GetSelectedRoom(out);
}

std::wstring CMainDlg::GetSelectedRoomName() {
  CTreeRoomsItem row;
  return GetSelectedRoom(row) ? row.name : std::wstring();
}

bool CMainDlg::FindRoom(int kind, const std::wstring& name, CTreeRoomsItem& out) {
  CTreeRoomsTS* tree = GetRoomTree();
  return tree && tree->GetRoom(kind, name, out);
}

bool CMainDlg::IsPopupEnabled(int kind, const std::wstring& room_name) {
  CParamBag bag(QUERY_POPUP_NOTIFICATION);
  bag.Set(CParamValue(1, static_cast<uint8_t>(kind)));
  bag.Set(CParamValue(2, room_name));
  if (engine_) engine_->SendMessage(bus_query, QUERY_POPUP_NOTIFICATION, &bag);
  return bag.Get(3).GetByte() != 0;
}

void CMainDlg::SetReconnect(int flag, int retries) {
  reconnect_local_ = flag;
  retries_ = retries;
}

void CMainDlg::SaveWindowState(CParamBag& bag) {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (::GetWindowPlacement(m_hWnd, &placement)) {
    const RECT& r = placement.rcNormalPosition;
    bag.Set(CParamValue(1, static_cast<int32_t>(r.left)));
    bag.Set(CParamValue(2, static_cast<int32_t>(r.top)));
    bag.Set(CParamValue(3, static_cast<int32_t>(r.right - r.left)));
    bag.Set(CParamValue(4, static_cast<int32_t>(r.bottom - r.top)));
  }
  if (auto* splitter = Find<CSplitterCtrlsTS>(names::splitter))
    bag.Set(CParamValue(5, static_cast<int32_t>(splitter->GetSplitterPos())));
}

void CMainDlg::AddBindings(const CParamBag& pairs) {
  for (int key = 1;; key += 2) {
    const CParamValue control = pairs.Get(key);
    const CParamValue parameter = pairs.Get(key + 1);
    if (control.GetKey() == -1 || parameter.GetKey() == -1) break;
    const std::wstring c = control.GetWString(), p = parameter.GetWString();
    const bool taken = std::any_of(bindings_.begin(), bindings_.end(),
                                   [&](const auto& pair) { return pair.first == c || pair.second == p; });
    if (!taken) bindings_.emplace(c, p);
  }
}

LRESULT CMainDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  HINSTANCE program = ::GetModuleHandleW(nullptr);
  const int big_cx = ::GetSystemMetrics(SM_CXICON), big_cy = ::GetSystemMetrics(SM_CYICON);
  const int small_cx = ::GetSystemMetrics(SM_CXSMICON), small_cy = ::GetSystemMetrics(SM_CYSMICON);
  big_icon_ =
      static_cast<HICON>(::LoadImageW(program, MAKEINTRESOURCEW(codes::icon_resource), IMAGE_ICON, big_cx, big_cy, 0));
  small_icon_ = static_cast<HICON>(
      ::LoadImageW(program, MAKEINTRESOURCEW(codes::icon_resource), IMAGE_ICON, small_cx, small_cy, 0));
  if (big_icon_) ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_));
  if (small_icon_) ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
  // The skin's header shows the program's title inside; the caption keeps it for the window manager only.
  WTA_OPTIONS caption{WTNCA_NODRAWCAPTION | WTNCA_NODRAWICON, WTNCA_NODRAWCAPTION | WTNCA_NODRAWICON};
  ::SetWindowThemeAttribute(m_hWnd, WTA_NONCLIENT, &caption, sizeof caption);
  SetAccelerators(::LoadAcceleratorsW(program, MAKEINTRESOURCEW(codes::accelerator_resource)));
  // The toolkit's own initialisation runs next and builds the window's content.
  handled = FALSE;
  return 0;
}

void CMainDlg::Create(const CParamBag& description, BOOL init_base) {
  // Building the window and the start-up messages queued before its first paint size and switch its
  // parts many times; each part is drawn once, with its final size, when the window is first painted.
  start_hold_ = std::make_unique<LayoutHold>();
  CBaseDlgTS::Create(description, init_base);
  if (!m_hWnd) {
    start_hold_.reset();
    return;
  }
  // A window that is never painted (mapped iconic, hidden at once) must not hold other windows' drawing.
  ::SetTimer(m_hWnd, main_codes::timer_start_hold, start_hold_limit_ms, nullptr);
  UpdateZOrder(HWND_TOP);

  if (engine_) {
    CParamBag pairs;
    engine_->GetBindings(&pairs);
    AddBindings(pairs);
  }

  RestoreGeometry();

  SetTreeItemHeights();
  PrepareServerOptionsControls();
  LimitAddRoomEdits();
  PrepareRoomPageControls();
  InitPageStates();
  FillCountryCombo();

  ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);

  CParamBag banner(QUERY_HIDE_BANNER);
  if (engine_) engine_->SendMessage(bus_query, QUERY_HIDE_BANNER, &banner);
  SetLayoutState(banner.Get(1).GetInt() == 1 ? main_states::no_banner : main_states::banner_with_close, TRUE, TRUE);
  LayoutSplitter();

  CheckSavePasswordBoxes();

  CreateSynchronizingOverlay();
  AddWindowMenuEntries();
}

void CMainDlg::CheckSavePasswordBoxes() {
  for (const wchar_t* name :
       {L"add_room_fill_data_save_password_chek", L"add_remote_room_fill_data_save_password_chek"})
    if (auto* box = FindToPrepare<CButtonTS>(name)) box->SetCheck(TRUE);
}

void CMainDlg::SetTreeItemHeights() {
  auto* rooms = FindToPrepare<CTreeRoomsTS>(names::room_tree);
  auto* users = FindToPrepare<CTreeUsersTS>(names::users_tree);
  for (HWND tree : {rooms ? rooms->GetHwnd() : nullptr, users ? users->GetHwnd() : nullptr})
    if (tree) ::SendMessageW(tree, TVM_SETITEMHEIGHT, codes::tree_item_height, 0);
}

void CMainDlg::OnOwedChildrenMade(IContainerTS* container) {
  if (!m_hWnd || window_gone_) return;
  IContainerTS* const outer = preparing_;
  preparing_ = container;
  SetTreeItemHeights();
  PrepareServerOptionsControls();
  LimitAddRoomEdits();
  PrepareRoomPageControls();
  CheckSavePasswordBoxes();
  preparing_ = outer;
}

void CMainDlg::AddWindowMenuEntries() {
  HMENU menu = ::GetSystemMenu(m_hWnd, FALSE);
  if (!menu) return;
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING, codes::window_menu_about, Text(L"str_menu_about").c_str());
  ::AppendMenuW(menu, MF_STRING, codes::window_menu_exit, Text(L"str_menu_exit").c_str());
}

void CMainDlg::RestoreGeometry() {
  CParamBag stored(QUERY_WINDOW_GEOMETRY);
  if (engine_) engine_->SendMessage(bus_query, QUERY_WINDOW_GEOMETRY, &stored);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int width = int_of(stored, 3), height = int_of(stored, 4);
  if (width != 0 && height != 0) {
    // A settings file is the user's: the size stays within the window's limits and the window on the
    // work area.
    const SIZE least = GetMinTrackSize(), most = GetMaxTrackSize();
    const int64_t w = std::clamp<int64_t>(width, least.cx, std::max(least.cx, most.cx));
    const int64_t h = std::clamp<int64_t>(height, least.cy, std::max(least.cy, most.cy));
    const int64_t left =
        std::clamp<int64_t>(int_of(stored, 1), work.left, std::max<int64_t>(work.left, work.right - w));
    const int64_t top = std::clamp<int64_t>(int_of(stored, 2), work.top, std::max<int64_t>(work.top, work.bottom - h));
    ::SetWindowPos(m_hWnd, nullptr, static_cast<int>(left), static_cast<int>(top), static_cast<int>(w),
                   static_cast<int>(h), SWP_NOZORDER | SWP_NOACTIVATE);
    if (auto* splitter = Find<CSplitterCtrlsTS>(names::splitter)) splitter->SetSplitterPos(int_of(stored, 5), true);
    return;
  }
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  ::SetWindowPos(m_hWnd, nullptr, work.right - (window.right - window.left), work.top, 0, 0,
                 SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CMainDlg::LayoutSplitter() {
  if (!overlay_) return;
  HWND overlay = overlay_->GetHwnd();
  if (!overlay || !::IsWindow(overlay)) return;
  RECT target{0, 0, 0, 0};
  auto* splitter = Find<CSplitterCtrlsTS>(names::splitter);
  if (splitter && splitter->GetHwnd() && ::IsWindow(splitter->GetHwnd())) {
    RECT window{}, pane{};
    ::GetWindowRect(splitter->GetHwnd(), &window);
    if (splitter->GetPaneRect(0, &pane))
      target =
          RECT{window.left, window.top, window.left + (pane.right - pane.left), window.top + (pane.bottom - pane.top)};
  }
  ::SetWindowPos(overlay, nullptr, target.left, target.top, target.right - target.left, target.bottom - target.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::RedrawWindow(overlay, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

LRESULT CMainDlg::OnMoveOrSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  LayoutSplitter();
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  // The shell hides the window to the notification area, or without one asks whether to quit; only the
  // module destroys the window, on quit.
  if (engine_) engine_->ShowMainDialog();
  return 0;
}

LRESULT CMainDlg::OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // Carried out by the shell's hidden window as the tray menu's entries are, after this message.
  int command = 0;
  if ((wParam & 0xFFF0) == codes::window_menu_about) command = codes::shell_command_about;
  if ((wParam & 0xFFF0) == codes::window_menu_exit) command = codes::shell_command_exit;
  HWND shell = engine_ ? engine_->GetMainWindow() : nullptr;
  if (!command || !shell) {
    handled = FALSE;
    return 0;
  }
  ::PostMessageW(shell, WM_COMMAND, static_cast<WPARAM>(command), 0);
  return 0;
}

LRESULT CMainDlg::OnNcHitTest(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  const LRESULT hit = ::DefWindowProcW(m_hWnd, message, wParam, lParam);
  if (hit != HTCLIENT) return hit;
  // Only this window's own surface gets here: a control lying on the header takes its point itself.
  IObjectTS* header = FindChild(names::header);
  if (!header || !header->GetShowFlag()) return hit;
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(m_hWnd, &p);
  const RECT area = header->GetPlacedRect();
  return ::PtInRect(&area, p) ? HTCAPTION : hit;
}

void CMainDlg::OnCloseBanner() {
  CParamBag bag(QUERY_SET_HIDE_BANNER);
  bag.Set(CParamValue(1, static_cast<int32_t>(1)));
  if (engine_) engine_->SendMessage(bus_query, QUERY_SET_HIDE_BANNER, &bag);
  SetLayoutState(main_states::no_banner, TRUE, TRUE);
  LayoutSplitter();
}

void CMainDlg::OnBannerLink() {
  if (engine_) engine_->OpenUrl(Text(L"link_banner_more"));
}

LRESULT CMainDlg::OnCloseBannerCommand(WORD, WORD, HWND, BOOL&) {
  OnCloseBanner();
  return 0;
}

LRESULT CMainDlg::OnBannerLinkCommand(WORD, WORD, HWND, BOOL&) {
  OnBannerLink();
  return 0;
}

LRESULT CMainDlg::OnSelectAllCommand(WORD, WORD, HWND, BOOL& handled) {
  // The accelerator takes the key before the edit sees it, so the edit's own select-all is done here.
  // An edit says so by its dialog code (the window classes of the skin's edits are superclasses).
  HWND focus = ::GetFocus();
  if (!focus || !m_hWnd || !::IsChild(m_hWnd, focus) ||
      !(::SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)) {
    handled = FALSE;
    return 0;
  }
  // The edit's own Ctrl+A character: it selects all and offers the text as the primary selection.
  ::SendMessageW(focus, WM_CHAR, 1, 0);
  return 0;
}

void CMainDlg::DestroyOverlay() {
  CBaseDlgTS* overlay = overlay_;
  overlay_ = nullptr;
  if (!overlay) return;
  if (HWND h = overlay->GetHwnd(); h && ::IsWindow(h)) ::DestroyWindow(h);
  delete overlay;
}

LRESULT CMainDlg::OnFirstPaint(UINT, WPARAM, LPARAM, BOOL& handled) {
  EndStartHold();
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnStartHoldTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != main_codes::timer_start_hold) {
    handled = FALSE;
    return 0;
  }
  EndStartHold();
  return 0;
}

void CMainDlg::EndStartHold() {
  if (!start_hold_) return;
  start_hold_.reset();
  if (m_hWnd) ::KillTimer(m_hWnd, main_codes::timer_start_hold);
  // Controls painted while the hold was open saw backgrounds not yet drawn.
  if (m_hWnd) ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

LRESULT CMainDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  start_hold_.reset();
  DestroyOverlay();
  // A menu still in its loop belongs to the call tracking it, which frees it when the loop ends.
  if (!tracking_menu_) delete popup_menu_;
  popup_menu_ = nullptr;
  handled = FALSE;
  return 0;
}

void CMainDlg::ReleaseGuiResources() {
  DestroyOverlay();
  // A menu still in its loop belongs to the call tracking it, which frees it when the loop ends.
  if (!tracking_menu_) delete popup_menu_;
  popup_menu_ = nullptr;
  ReleaseGuiLayer();
  if (big_icon_) ::DestroyIcon(big_icon_);
  if (small_icon_) ::DestroyIcon(small_icon_);
  big_icon_ = small_icon_ = nullptr;
}

// The window may have gone from inside a child's handler: the children go on the loop's next turn.
void CMainDlg::OnFinalMessage(HWND) {
  window_gone_ = true;
  ReleaseOnNextTurn(this);
}

void CMainDlg::HandOver() {
  if (engine_)
    engine_->PostAction(this);
  else
    delete this;
}

}  // namespace pls

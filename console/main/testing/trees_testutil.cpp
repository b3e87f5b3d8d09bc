/*
 * Builds trees in a real parent window and supplies the texts, pictures and bags they work with.
 * tree_host ties the parts together: its shell answers from the skin table and the test image
 * engine, and its parent window reflects notifications and records the trees' reports. Tests make
 * a tree, feed it bags from the builders below, then read reports, child rows or painted pictures.
 * add_pictures must run before a test expects the listed pictures to be drawn.
 */
#include "console/main/testing/trees_testutil.h"

#include "console/core/room_messages.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/views/view_types.h"

namespace pls::testing {

tree_test_shell::tree_test_shell(IImageEngine* images) : fake_engine(images) {
  skin.texts = {{L"server_none", L"Server"},
                {L"disconnected", L"Disconnected"},
                {L"connecting", L"Connecting..."},
                {L"no_rooms", L"No rooms"},
                {L"remote_rooms", L"Remote rooms"},
                {L"no_remote_rooms", L"No remote rooms"},
                {L"local_server", L"Local server"},
                {L"remote_server", L"Remote Server (%s)"},
                {L"prephix_animation_stap", L"animation_stap"},
                {L"status_bot", L"Status : Bot"},
                {L"tooltip_ul1", L"Nickname : %s\nSex : %s\nCamera : %s\nStatus : %s\nAge : %d\nPro user : %s"},
                {L"tooltip_ul2", L"Nickname : %s\nSex : %s\nCamera : %s\nStatus : %s\nPro user : %s"},
                {L"virtual_gifts", L"Virtual Gifts : %d points"},
                {L"yes", L"Yes"},
                {L"no", L"No"},
                {L"male", L"Male"},
                {L"female", L"Female"},
                {L"user", L"User"},
                {L"owner", L"Owner"},
                {L"friend", L"Friend"},
                {L"operator", L"Operator"}};
}

void tree_test_shell::GetStatusImagePath(std::wstring& out, int kind, int a, int b, int c) {
  // Kind 2 with 0, 1, 1 gives "status:2011". add_pictures builds the same names, so a change of
  // format has to be made in both places.
  out = L"status:" + std::to_wstring(kind) + std::to_wstring(a) + std::to_wstring(b) + std::to_wstring(c);
}

recording_parent::recording_parent(int width, int height) {
  hwnd_ = gui::testing::create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, width, height);
  // The handler captures this, so the object has to stay at one address while the window lives;
  // that is why copying is deleted.
  gui::testing::set_behaviour(hwnd_, [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg == WM_NOTIFY) {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      // The tree's own answer is returned to the control, which needs it for notifications whose
      // result matters, such as custom draw.
      return SendMessageW(hdr->hwndFrom, OCM_NOTIFY, wParam, lParam);
    }
    // Messages outside the TRM_ range are not recorded.
    if (msg < TRM_USER_HOVER || msg > TRM_ROOMS_CHANGED) return std::nullopt;
    tree_report r{msg, wParam, lParam, {}, std::nullopt, std::nullopt};
    // These three carry a name pointer in wParam and a row pointer in lParam. Both are copied
    // here, since the sender's data need not outlive the call.
    if (msg == TRM_ROOM_MOVING || msg == TRM_ROOM_CAME_ONLINE || msg == TRM_ROOM_MOVED) {
      r.text = reinterpret_cast<const wchar_t*>(wParam);
      r.row = *reinterpret_cast<const CTreeRoomsItem*>(lParam);
    }
    if (msg == TRM_ROOM_CONTEXTMENU || msg == TRM_USER_NOTIFY) r.bag = *reinterpret_cast<const CParamBag*>(wParam);
    // Recorded before the veto is applied, so a refused selection change appears in the reports
    // too.
    reports_.push_back(r);
    // A zero lParam is a move to no row, which gets 0 whatever the veto says.
    if (msg == TRM_ROOM_SELCHANGING) return lParam ? veto : 0;
    return 0;
  });
}

// Members are destroyed after this body, so reports_ still exists for messages sent while the
// window is going.
recording_parent::~recording_parent() { DestroyWindow(hwnd_); }

std::vector<UINT> recording_parent::messages(std::initializer_list<UINT> kinds) const {
  std::vector<UINT> out;
  // An empty list of kinds selects every report; otherwise the order of arrival is kept and
  // repeats stay in.
  for (const tree_report& r : reports_)
    if (kinds.size() == 0 || std::find(kinds.begin(), kinds.end(), r.message) != kinds.end()) out.push_back(r.message);
  return out;
}

tree_host::tree_host() {
  container = std::make_unique<test_top_container>(&shell, desc(30, L"host").offsets(0, 0, 400, 400));
}

tree_host::~tree_host() = default;

namespace {
// The caller owns the tree, but it is built on a raw pointer to the host's container, so it must
// be destroyed before the host.
template <class Tree>
std::unique_ptr<Tree> host_tree(tree_host& host, const CParamBag& description, int width, int height) {
  auto tree = std::make_unique<Tree>(host.container.get(), description);
  tree->CreateCtrlWindow(host.parent.hwnd(), nullptr, nullptr, 0, 0, 300, nullptr);
  // Without a window the tree is still returned, and the caller can tell by its null m_hWnd.
  if (tree->m_hWnd) {
    SetWindowPos(tree->m_hWnd, nullptr, 0, 0, width, height, SWP_NOZORDER);
    // pictures_on works out rows from this same height of 18, so the two numbers must stay equal.
    tree->Tree().SendMessage(TVM_SETITEMHEIGHT, 18);
    tree->Show(TRUE);
  }
  return tree;
}
}  // namespace

std::unique_ptr<CTreeRoomsTS> tree_host::make_room_tree(int width, int height) {
  return host_tree<CTreeRoomsTS>(*this, room_tree_description(), width, height);
}

std::unique_ptr<CTreeUsersTS> tree_host::make_user_tree(int width, int height) {
  return host_tree<CTreeUsersTS>(*this, user_tree_description(), width, height);
}

std::vector<std::wstring> tree_host::pictures_on(HWND tree, int row) {
  constexpr int row_height = 18;
  // Old records go first, then UpdateWindow paints at once instead of waiting for the message
  // loop, so the records read below come from this paint.
  images.clear_records();
  InvalidateRect(tree, nullptr, FALSE);
  UpdateWindow(tree);
  std::vector<std::wstring> out;
  for (const auto& d : images.draws())
    if (d.y >= row * row_height && d.y < (row + 1) * row_height) out.push_back(d.name);
  return out;
}

void tree_host::add_pictures() {
  const wchar_t* sixteen[] = {L"room_pro",         L"room_pro_on",      L"server_on_16",     L"server_off_16",
                              L"server_lock",      L"server_error",     L"server_empty_16",  L"animation_stap1",
                              L"animation_stap2",  L"animation_stap3",  L"animation_stap4",  L"animation_stap5",
                              L"animation_stap6",  L"vgift_star_y_16",  L"vgift_star_b_16",  L"vgift_star_r_16",
                              L"vgift_cryst_y_16", L"vgift_cryst_b_16", L"vgift_cryst_r_16", L"vgift_cryst_g_16",
                              L"vgift_crown_16",   L"vgift_flame_16",   L"vgift_flame_16b",  L"vgift_flame_16g"};
  for (const wchar_t* id : sixteen) images.add(id, 10, 10, RGB(200, 30, 30), RGB(0, 0, 0));
  // Three kinds, three badges and two cameras give 18 names, from "status:1000" to "status:3041".
  // The second digit is 0 throughout, so a path with another value there has no picture.
  for (int kind = 1; kind <= 3; ++kind)
    for (int badge : {0, 1, 4})
      for (int camera : {0, 1})
        images.add(L"status:" + std::to_wstring(kind) + L"0" + std::to_wstring(badge) + std::to_wstring(camera), 14, 14,
                   RGB(30, 30, 200), RGB(0, 0, 0));
}

CParamBag room_tree_description() {
  return desc(element_tree_view, L"main_servers_tree")
      .id(300)
      .set(toolkit_keys::tree_background, 0xFFFFFFu)
      .set(toolkit_keys::tree_text_colour, 0x000000u)
      .set(toolkit_keys::tree_hover_colour, static_cast<uint32_t>(RGB(0xce, 0x61, 0x1d)));
}

CParamBag user_tree_description() {
  return desc(element_tree_view, L"states_online_users_tree")
      .id(301)
      .set(toolkit_keys::tree_background, 0xFFFFFFu)
      .set(toolkit_keys::tree_text_colour, 0x000000u)
      .set(toolkit_keys::tree_hover_colour, static_cast<uint32_t>(RGB(0xce, 0x61, 0x1d)))
      .set(user_tree_keys::special_text, static_cast<uint32_t>(RGB(0, 128, 0)))
      .set(user_tree_keys::special_hover_text, static_cast<uint32_t>(RGB(0, 200, 0)));
}

CParamBag room_info(int kind, const std::wstring& name, int state, int users, int32_t session, int32_t flags,
                    int32_t gifts, int32_t error) {
  room_info_message_w m;
  // kind and state are cut to one byte, so only 0 to 255 pass unchanged.
  m.session_id = session;
  m.kind = static_cast<uint8_t>(kind);
  m.name = name;
  m.flags = flags;
  m.gift_value = gifts;
  m.user_count = users;
  m.state = static_cast<uint8_t>(state);
  m.error_code = error;
  CParamBag bag;
  RoomMsgPutRoomInfoW(bag, m);
  return bag;
}

CParamBag user_change(const std::wstring& nick, uint32_t flags, uint32_t gifts, uint8_t age) {
  CParamBag bag;
  bag.Set(CParamValue(1, nick));
  // The age is written even when it is 0, so the key is present in every change.
  bag.Set(CParamValue(2, age));
  bag.Set(CParamValue(3, flags));
  bag.Set(CParamValue(4, gifts));
  return bag;
}

CParamBag user_list(const std::vector<CParamBag>& users) {
  CParamBag list(3215);
  list.Set(CParamValue(1, int32_t{7}));
  list.Set(CParamValue(2, uint8_t{2}));
  list.Set(CParamValue(3, L"Lobby"));
  list.Set(CParamValue(4, static_cast<int32_t>(users.size())));
  // Keys 1 to 4 are the head, with the count in key 4, and each user follows as a serialized bag.
  // Two users therefore fill keys 5 and 6.
  for (size_t i = 0; i < users.size(); ++i) list.Set(CParamValue(static_cast<int>(i) + 5, users[i].Serialize()));
  return list;
}

std::vector<std::pair<HTREEITEM, std::wstring>> children_of(HWND tree, HTREEITEM parent) {
  std::vector<std::pair<HTREEITEM, std::wstring>> out;
  CTreeViewCtrl control(tree);
  // Only direct children are walked; for deeper rows call again with a returned item.
  for (HTREEITEM i = control.GetNextItem(parent, TVGN_CHILD); i; i = control.GetNextItem(i, TVGN_NEXT)) {
    // The buffer is cleared for each row, so a failed read gives an empty text and not the
    // previous row's. Texts are cut at 255 characters.
    wchar_t buffer[256] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = i;
    item.pszText = buffer;
    item.cchTextMax = 256;
    control.GetItem(&item);
    out.emplace_back(i, buffer);
  }
  return out;
}

}  // namespace pls::testing

/*
 * Tests what the room tree paints and how it answers the pointer, the right button, the keyboard's
 * menu request, tips, timers and destruction. Input goes through the host's simulated user
 * interface or as window messages sent directly. Results are read from three places: the pictures
 * drawn on a line, the tree's own hover and selection state, and the messages recorded by the
 * parent. Lines are addressed by number from the top, so the positions in a test depend on how its
 * rows sort, online before offline within a group.
 */
#include <gtest/gtest.h>

#include "console/gui/window/gui_layer.h"
#include "console/main/testing/trees_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/trees/tree_checks.h"
#include "console/main/trees/tree_skin.h"

namespace pls {
namespace {

using testing::room_info;
using area = CTreeRoomsTS::line_area;

constexpr int local = session_kind_local, room = session_kind_remote_room;
constexpr int offline = 1, connecting = 2, online = 3;
constexpr int row_height = 18;

int mid(int row) { return row * row_height + row_height / 2; }

struct room_tree_view : ::testing::Test {
  room_tree_view() : tree(host.make_room_tree()) { host.add_pictures(); }

  HTREEITEM item_of(int kind, const std::wstring& name) {
    CTreeRoomsItem row;
    return tree->GetRoom(kind, name, row) ? reinterpret_cast<HTREEITEM>(row.tree_item) : nullptr;
  }
  std::vector<std::wstring> pictures_on(int row) { return host.pictures_on(tree->m_hWnd, row); }
  // WM_CONTEXTMENU carries screen coordinates, so client positions are converted. -1, -1 is how
  // the system reports a menu asked for by keyboard and has to arrive unchanged.
  void context_menu(int x, int y) {
    POINT p{x, y};
    if (x != -1) ClientToScreen(tree->m_hWnd, &p);
    SendMessageW(tree->m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree->m_hWnd), MAKELPARAM(p.x, p.y));
  }

  testing::tree_host host;
  std::unique_ptr<CTreeRoomsTS> tree;
};

TEST_F(room_tree_view, hit_areas_of_a_row_line) {
  tree->AddOrUpdateRoom(room_info(local, L"Lobby", online, 12));
  const HTREEITEM item = item_of(local, L"Lobby");
  // The values sit on both sides of each fixed border, such as 12 and 13, 37 and 38, or 57 and 58.
  // At 250 the short name has long ended.
  const struct {
    int x;
    area expected;
  } cases[] = {{1, area::none},  {2, area::none},    {12, area::none},   {13, area::kind}, {37, area::kind},
               {38, area::none}, {39, area::status}, {55, area::status}, {56, area::none}, {57, area::none},
               {58, area::name}, {70, area::name},   {250, area::none}};
  for (const auto& c : cases) EXPECT_EQ(tree->AreaAt(item, c.x), c.expected) << "x " << c.x;
  EXPECT_EQ(tree->AreaAt(tree->server_header(), 60), area::none) << "headers have no areas";
  EXPECT_EQ(tree->AreaAt(tree->remote_placeholder(), 45), area::none) << "nor placeholders";

  // The name area ends with the name (measured bold and underlined), cut at the line's right edge.
  tree->AddOrUpdateRoom(room_info(local, std::wstring(200, L'W'), offline));
  const HTREEITEM long_name = item_of(local, std::wstring(200, L'W'));
  RECT client{};
  GetClientRect(tree->m_hWnd, &client);
  // 200 letters W are wider than the window, so the name area is cut at the line's edge and the
  // last visible column still belongs to it.
  EXPECT_EQ(tree->AreaAt(long_name, client.right - 1), area::name);
}

TEST_F(room_tree_view, gift_pictures_by_value) {
  // Values are taken at the range borders: 10 and 11, 25 and 26, 650 and 651 and so on. The two
  // columns differ at 651 and 750 only, where a room gets the g picture and a user keeps the r
  // picture. 0 has no picture, and the largest 32-bit value still falls in the last range.
  const struct {
    uint32_t value;
    const wchar_t *room_picture, *user_picture;
  } cases[] = {{0, L"", L""},
               {1, L"vgift_star_y_16", L"vgift_star_y_16"},
               {10, L"vgift_star_y_16", L"vgift_star_y_16"},
               {11, L"vgift_star_b_16", L"vgift_star_b_16"},
               {25, L"vgift_star_b_16", L"vgift_star_b_16"},
               {26, L"vgift_star_r_16", L"vgift_star_r_16"},
               {101, L"vgift_cryst_y_16", L"vgift_cryst_y_16"},
               {251, L"vgift_cryst_b_16", L"vgift_cryst_b_16"},
               {650, L"vgift_cryst_r_16", L"vgift_cryst_r_16"},
               {651, L"vgift_cryst_g_16", L"vgift_cryst_r_16"},
               {750, L"vgift_cryst_g_16", L"vgift_cryst_r_16"},
               {751, L"vgift_crown_16", L"vgift_crown_16"},
               {1000, L"vgift_crown_16", L"vgift_crown_16"},
               {1001, L"vgift_flame_16", L"vgift_flame_16"},
               {7500, L"vgift_flame_16", L"vgift_flame_16"},
               {7501, L"vgift_flame_16b", L"vgift_flame_16b"},
               {10000, L"vgift_flame_16b", L"vgift_flame_16b"},
               {10001, L"vgift_flame_16g", L"vgift_flame_16g"},
               {0xFFFFFFFFu, L"vgift_flame_16g", L"vgift_flame_16g"}};
  for (const auto& c : cases) {
    EXPECT_EQ(RoomGiftPicture(c.value), c.room_picture) << c.value;
    EXPECT_EQ(UserGiftPicture(c.value), c.user_picture) << c.value;
  }
}

TEST_F(room_tree_view, line_pictures_and_texts_by_row) {
  // The last argument here is the gift value, 700, which falls in the range from 651 to 750. Safe
  // gets its lock from the argument before that, and Zed its error from the one after it.
  tree->AddOrUpdateRoom(room_info(local, L"Lobby", online, 12, 1, 0, 700));
  tree->AddOrUpdateRoom(room_info(local, L"Safe", offline, 5, 1, 1));
  tree->AddOrUpdateRoom(room_info(local, L"Zed", offline, 0, 1, 0, 0, 17));
  tree->AddOrUpdateRoom(room_info(room, L"Far", offline, 0, 2));
  tree->AddOrUpdateRoom(room_info(room, L"Near", online, 3, 3));
  // Rows: 0 header, 1 Lobby, 2 Safe, 3 Zed, 4 remote header, 5 Near, 6 Far.
  EXPECT_EQ(pictures_on(1), (std::vector<std::wstring>{L"vgift_cryst_g_16", L"room_pro", L"server_on_16"}));
  EXPECT_EQ(pictures_on(2), (std::vector<std::wstring>{L"room_pro", L"server_off_16", L"server_lock"}));
  EXPECT_EQ(pictures_on(3), (std::vector<std::wstring>{L"room_pro", L"server_off_16", L"server_error"}));
  EXPECT_EQ(pictures_on(0), std::vector<std::wstring>{}) << "headers have none";
  // Near was added after Far but is online, so it comes first in its group.
  EXPECT_EQ(pictures_on(5), (std::vector<std::wstring>{L"room_pro", L"server_on_16"}));
  EXPECT_EQ(pictures_on(6), std::vector<std::wstring>{L"server_off_16"}) << "an offline remote room has no kind";

  EXPECT_EQ(tree->LineText(item_of(local, L"Lobby")), L"Lobby (12)");
  EXPECT_EQ(tree->LineText(item_of(local, L"Safe")), L"Safe");
  EXPECT_EQ(tree->LineText(tree->remote_header()), L"Remote rooms");

  // Pictures sit where the line's areas are: gift at 2, kind at 13, status at 39, one below the line's top.
  pictures_on(1);
  for (const auto& d : host.images.draws()) {
    if (d.name == L"vgift_cryst_g_16") {
      EXPECT_EQ(d.x, 2);
    }
    // room_pro and server_on_16 are drawn on other lines too; y below 36 limits the check to the
    // first room's line.
    if (d.name == L"room_pro" && d.y < row_height * 2) {
      EXPECT_EQ(d.x, 13);
    }
    if (d.name == L"server_on_16" && d.y < row_height * 2) {
      EXPECT_EQ(d.x, 39);
      EXPECT_EQ(d.y, row_height + 1);
    }
  }

  tree->AddOrUpdateRoom(room_info(local, L"Lobby", offline, 12));
  EXPECT_EQ(tree->LineText(item_of(local, L"Lobby")), L"Lobby") << "no count while offline";

  tree->ResetServer();
  tree->SetServerState(2);
  EXPECT_EQ(pictures_on(1), std::vector<std::wstring>{L"server_empty_16"}) << "a placeholder";
}

TEST_F(room_tree_view, hover_over_the_kind_area_lights_the_kind_picture_of_server_rooms_only) {
  tree->AddOrUpdateRoom(room_info(local, L"Lobby", online, 12));
  tree->AddOrUpdateRoom(room_info(room, L"Near", online, 3, 3));
  // Column 20 lies in the kind area. The lines are 0 server header, 1 Lobby, 2 remote header and 3
  // Near.
  host.gui.move(tree->m_hWnd, 20, mid(1));
  EXPECT_EQ(tree->kind_hover_item(), item_of(local, L"Lobby"));
  EXPECT_EQ(tree->name_hover_item(), nullptr) << "the kind area does not light the name";
  EXPECT_EQ(pictures_on(1), (std::vector<std::wstring>{L"room_pro_on", L"server_on_16"}));
  // Near becomes the kind hover item, but painting leaves out remote rooms, so Lobby's picture
  // goes back and Near's does not change.
  host.gui.move(tree->m_hWnd, 20, mid(3));
  EXPECT_EQ(pictures_on(1), (std::vector<std::wstring>{L"room_pro", L"server_on_16"}));
  EXPECT_EQ(pictures_on(3), (std::vector<std::wstring>{L"room_pro", L"server_on_16"})) << "a remote room keeps it";

  host.gui.move(tree->m_hWnd, 60, mid(1));
  EXPECT_EQ(tree->name_hover_item(), item_of(local, L"Lobby"));
  EXPECT_EQ(gui::system_cursor_of(GetCursor()), reinterpret_cast<ULONG_PTR>(IDC_HAND));
  host.gui.move(tree->m_hWnd, 5, mid(1));
  EXPECT_EQ(tree->name_hover_item(), nullptr) << "the gift area is no hover area";
  EXPECT_EQ(gui::system_cursor_of(GetCursor()), reinterpret_cast<ULONG_PTR>(IDC_ARROW));

  host.gui.move(tree->m_hWnd, 45, mid(1));
  ASSERT_NE(tree->name_hover_item(), nullptr);
  gui::input_pointer_left();
  host.gui.pump();
  EXPECT_EQ(tree->name_hover_item(), nullptr) << "leaving the window clears the hover";
  EXPECT_EQ(tree->kind_hover_item(), nullptr);
}

TEST_F(room_tree_view, a_hovered_row_that_goes_is_forgotten) {
  tree->AddOrUpdateRoom(room_info(local, L"Lobby", online, 12));
  tree->AddOrUpdateRoom(room_info(local, L"Alpha", offline));
  host.gui.move(tree->m_hWnd, 60, mid(1));
  ASSERT_EQ(tree->name_hover_item(), item_of(local, L"Lobby"));
  tree->AddOrUpdateRoom(room_info(local, L"Lobby", offline, 12));  // moves after Alpha: a new item
  EXPECT_EQ(tree->name_hover_item(), nullptr);
  host.gui.move(tree->m_hWnd, 20, mid(2));
  ASSERT_NE(tree->kind_hover_item(), nullptr);
  tree->ResetServer();
  EXPECT_EQ(tree->kind_hover_item(), nullptr);
  EXPECT_EQ(CheckRoomTree(*tree), "");
  pictures_on(1);  // painting after the rows went reads no stale handle
}

TEST_F(room_tree_view, clicks_select_rows_only_on_status_and_name_and_never_headers) {
  tree->AddOrUpdateRoom(room_info(local, L"Lobby", online, 12));
  tree->AddOrUpdateRoom(room_info(local, L"Zed", offline));
  const HTREEITEM lobby = item_of(local, L"Lobby");
  for (int x : {5, 20, 56}) {
    host.gui.click(tree->m_hWnd, x, mid(1));
    EXPECT_EQ(tree->Tree().GetSelectedItem(), nullptr) << x;
  }
  host.parent.clear();
  host.gui.click(tree->m_hWnd, 45, mid(1));
  EXPECT_EQ(tree->Tree().GetSelectedItem(), lobby);
  EXPECT_EQ(host.parent.messages({TRM_ROOM_SELCHANGING, TRM_ROOM_SELCHANGED}),
            (std::vector<UINT>{TRM_ROOM_SELCHANGING, TRM_ROOM_SELCHANGED}));
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(host.parent.reports().back().lParam), lobby);
  EXPECT_EQ(host.parent.reports().back().wParam, 300u);

  host.parent.clear();
  // The control asks through TVN_SELCHANGINGW, which the tree answers itself for these lines; the
  // selection stays on Lobby.
  EXPECT_FALSE(tree->Tree().SelectItem(tree->server_header()));
  EXPECT_FALSE(tree->Tree().SelectItem(tree->remote_placeholder()));
  EXPECT_EQ(host.parent.messages(), std::vector<UINT>{}) << "headers and placeholders are refused unasked";
  EXPECT_EQ(tree->Tree().GetSelectedItem(), lobby);

  host.parent.veto = 1;
  host.gui.click(tree->m_hWnd, 60, mid(2));
  EXPECT_EQ(tree->Tree().GetSelectedItem(), lobby) << "the parent refused";
  EXPECT_EQ(host.parent.messages(), std::vector<UINT>{TRM_ROOM_SELCHANGING});
  host.parent.veto = 0;

  host.gui.press(tree->m_hWnd, 60, mid(0), WM_LBUTTONDBLCLK);
  EXPECT_TRUE(tree->Tree().GetItemState(tree->server_header(), TVIS_EXPANDED) & TVIS_EXPANDED)
      << "a double click does not collapse a header";
}

// A click in the tree takes the keyboard, also on the row already selected (which changes nothing else) and
// on the parts of a line that select nothing, so the keys for the selected row (Delete) reach the tree.
TEST_F(room_tree_view, a_click_takes_the_keyboard_also_on_the_row_already_selected) {
  tree->AddOrUpdateRoom(room_info(local, L"Lobby", offline));
  ASSERT_TRUE(tree->SelectRoom(local, L"Lobby"));
  for (int x : {60, 45, 20}) {
    SCOPED_TRACE(x);
    // The focus is moved away in each round, so each click has to bring it back on its own.
    SetFocus(host.parent.hwnd());
    host.parent.clear();
    host.gui.click(tree->m_hWnd, x, mid(1));
    EXPECT_EQ(GetFocus(), tree->m_hWnd);
    EXPECT_EQ(tree->Tree().GetSelectedItem(), item_of(local, L"Lobby"));
    EXPECT_EQ(host.parent.messages({TRM_ROOM_SELCHANGING, TRM_ROOM_SELCHANGED}), std::vector<UINT>{});
  }
}

TEST_F(room_tree_view, context_menu_only_for_rows_on_status_and_name) {
  tree->AddOrUpdateRoom(room_info(local, L"Lobby", online, 12));
  const HTREEITEM lobby = item_of(local, L"Lobby");
  context_menu(20, mid(1));
  context_menu(60, mid(0));
  context_menu(-1, -1);
  EXPECT_EQ(host.parent.messages({TRM_ROOM_CONTEXTMENU}), std::vector<UINT>{})
      << "kind area, header, keyboard without a selection";
  host.gui.press(tree->m_hWnd, 60, mid(1), WM_RBUTTONDOWN);
  EXPECT_EQ(tree->Tree().GetSelectedItem(), nullptr) << "the right button does not select";

  context_menu(60, mid(1));
  ASSERT_EQ(host.parent.messages({TRM_ROOM_CONTEXTMENU}).size(), 1u);
  EXPECT_EQ(tree->Tree().GetSelectedItem(), lobby) << "the row is selected before the menu";
  // Key 1 holds the tree's name and key 2 the point in screen coordinates, which is why the
  // expected point is converted too.
  const CParamBag& bag = *host.parent.reports().back().bag;
  EXPECT_EQ(bag.Get(1).GetWString(), L"main_servers_tree");
  POINT expected{60, mid(1)};
  ClientToScreen(tree->m_hWnd, &expected);
  EXPECT_EQ(bag.Get(2).GetPoint(), (point32{expected.x, expected.y}));

  host.parent.clear();
  // Lobby is still selected, so the keyboard menu opens now, at the top left corner of the row's
  // text, since there is no pointer position to use.
  context_menu(-1, -1);
  ASSERT_EQ(host.parent.messages({TRM_ROOM_CONTEXTMENU}).size(), 1u);
  RECT text{};
  TreeItemRect(tree->m_hWnd, lobby, text, true);
  POINT corner{text.left, text.top};
  ClientToScreen(tree->m_hWnd, &corner);
  EXPECT_EQ(host.parent.reports().back().bag->Get(2).GetPoint(), (point32{corner.x, corner.y}));
}

TEST_F(room_tree_view, no_context_menu_when_the_parent_refuses_the_row) {
  tree->AddOrUpdateRoom(room_info(local, L"Alpha", offline));
  tree->AddOrUpdateRoom(room_info(local, L"Beta", offline));
  ASSERT_TRUE(tree->SelectRoom(local, L"Alpha"));
  host.parent.clear();
  host.parent.veto = 1;
  context_menu(60, mid(2));
  EXPECT_EQ(tree->Tree().GetSelectedItem(), item_of(local, L"Alpha"));
  EXPECT_EQ(host.parent.messages(), std::vector<UINT>{TRM_ROOM_SELCHANGING}) << "no menu for the kept room";
}

TEST_F(room_tree_view, destroying_the_window_tells_the_parent_of_no_selection_change) {
  tree->AddOrUpdateRoom(room_info(local, L"Alpha", offline));
  ASSERT_TRUE(tree->SelectRoom(local, L"Alpha"));
  host.parent.clear();
  // Destroying the control also deletes its items, the selected one among them; the tree sets
  // destroying_ first and from then on passes no selection message to the parent.
  DestroyWindow(tree->m_hWnd);
  EXPECT_EQ(host.parent.messages({TRM_ROOM_SELCHANGING, TRM_ROOM_SELCHANGED}), std::vector<UINT>{});
}

TEST_F(room_tree_view, info_tips_name_rows_and_fit_the_buffer) {
  tree->AddOrUpdateRoom(room_info(local, std::wstring(3000, L'n'), online, 12));
  tree->AddOrUpdateRoom(room_info(local, L"Lobby", online, 12));
  // Asks for a tip as the control does, by a notification to the parent window. The buffer has
  // four extra characters marked #, which must survive, and starts with "-" as the text the
  // control would have put there; that text remains when the tree supplies none.
  auto tip = [&](HTREEITEM item, int size) {
    std::wstring buffer(static_cast<size_t>(size) + 4, L'#');
    buffer[0] = L'-';
    buffer[1] = 0;
    NMTVGETINFOTIPW nm{};
    nm.hdr = NMHDR{tree->m_hWnd, 300, TVN_GETINFOTIPW};
    nm.pszText = buffer.data();
    nm.cchTextMax = size;
    nm.hItem = item;
    SendMessageW(host.parent.hwnd(), WM_NOTIFY, 300, reinterpret_cast<LPARAM>(&nm));
    EXPECT_EQ(buffer.substr(static_cast<size_t>(size)), L"####") << "written past the buffer";
    return std::wstring(buffer.c_str());
  };
  EXPECT_EQ(tip(item_of(local, L"Lobby"), 1024), L"Lobby") << "the name without the count";
  EXPECT_EQ(tip(tree->server_header(), 1024), L"-") << "headers keep what the control put there";
  // The size includes the closing zero: 1024 leaves 1023 characters of the long name, and 3 leaves
  // "Lo".
  EXPECT_EQ(tip(item_of(local, std::wstring(3000, L'n')), 1024), std::wstring(1023, L'n'));
  EXPECT_EQ(tip(item_of(local, L"Lobby"), 3), L"Lo");
}

TEST_F(room_tree_view, connecting_rows_animate_every_150_ms_while_any_connects) {
  tree->AddOrUpdateRoom(room_info(local, L"Lobby", connecting));
  EXPECT_EQ(pictures_on(1), (std::vector<std::wstring>{L"room_pro", L"animation_stap1"}));
  // One millisecond short of the interval nothing has moved; the next one brings frame 2.
  host.gui.advance(149);
  EXPECT_EQ(tree->animation_frame(), 1);
  host.gui.advance(1);
  EXPECT_EQ(pictures_on(1), (std::vector<std::wstring>{L"room_pro", L"animation_stap2"}));
  // Frames 3, 4, 5, 6 and then 1 again.
  for (int i = 0; i < 5; ++i) host.gui.advance(150);
  EXPECT_EQ(tree->animation_frame(), 1) << "6 is followed by 1";
  host.gui.advance(150);
  tree->AddOrUpdateRoom(room_info(local, L"Lobby", online));
  // 600 ms would be four steps, but with no row connecting the frame stays at 2. The next
  // connecting row goes on from there to 3 and does not start over at 1.
  host.gui.advance(600);
  EXPECT_EQ(tree->animation_frame(), 2) << "the timer stops with the last connecting row";
  tree->AddOrUpdateRoom(room_info(local, L"Lobby", connecting));
  host.gui.advance(150);
  EXPECT_EQ(tree->animation_frame(), 3);
  gui::testing::message_spy spy;
  DestroyWindow(tree->m_hWnd);
  host.gui.advance(600);
  EXPECT_TRUE(spy.only({WM_TIMER}).empty()) << "the timer dies with the window";
}

TEST_F(room_tree_view, expanding_and_collapsing_sets_the_header_image) {
  NMTREEVIEWW nm{};
  nm.hdr = NMHDR{tree->m_hWnd, 300, TVN_ITEMEXPANDEDW};
  nm.action = TVE_COLLAPSE;
  nm.itemNew.hItem = tree->server_header();
  // The notification is made up and sent to the parent, from where the tree gets it back, so the
  // image depends on the action it names and not on the header's real state.
  SendMessageW(host.parent.hwnd(), WM_NOTIFY, 300, reinterpret_cast<LPARAM>(&nm));
  TVITEMW image{};
  image.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  image.hItem = tree->server_header();
  tree->Tree().GetItem(&image);
  EXPECT_EQ(image.iImage, 0);
  nm.action = TVE_EXPAND;
  SendMessageW(host.parent.hwnd(), WM_NOTIFY, 300, reinterpret_cast<LPARAM>(&nm));
  tree->Tree().GetItem(&image);
  EXPECT_EQ(image.iImage, 1);
  EXPECT_EQ(image.iSelectedImage, 1);
}

}  // namespace
}  // namespace pls

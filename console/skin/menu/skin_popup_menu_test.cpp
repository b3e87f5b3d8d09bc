/*
 * Exercises CSkinPopupMenu by building menus from small description bags and checking both its own
 * entries and the Win32 menu behind its handle. Most tests skip the real menu loop: they hand menu
 * messages straight to ProcessWindowMessage, opening the menu with WM_INITMENUPOPUP before they
 * ask it to measure or draw. The last two put the menu behind a real window and run Track, reading
 * or photographing the popup from a message posted while it is up. Pictures come from an in-memory
 * skin archive of plain colours, so one pixel tells which picture was drawn.
 */
#include "console/skin/menu/skin_popup_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/gui_layer.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/skin/image_engine.h"
#include "console/skin/menu/menu_testutil.h"
#include "console/skin/png_testutil.h"
#include "console/skin/zip_testutil.h"
#include "platform/testutil.h"

namespace pls {
namespace {

using gui::testing::canvas;
using gui::testing::gui_driver;
using testing::menu_description;
using testing::menu_entry;
using testing::menu_entry_bag;

// Pictures of plain colours, so a drawn entry shows which one it took.
std::string picture_archive() {
  // Red, green and blue stand for the normal, checked and disabled states and are compared as
  // exact pixels; the room and settings pictures serve the golden picture alone.
  return build_zip({{"skin.xml", "<skin/>"},
                    {"menu/normal.png", solid_png(16, 16, {255, 0, 0, 255}, false)},
                    {"menu/checked.png", solid_png(16, 16, {0, 255, 0, 255}, false)},
                    {"menu/disabled.png", solid_png(16, 16, {0, 0, 255, 255}, false)},
                    {"menu/room.png", solid_png(16, 16, {40, 160, 40, 200})},
                    {"menu/settings.png", solid_png(16, 16, {200, 120, 0, 255})}})
      .bytes;
}

struct menu_fixture : ::testing::Test {
  // Declared before the engine, which is given its address, so it is built first and destroyed
  // last.
  CImageEngine images{nullptr};
  testing::fake_engine engine{&images};
  void SetUp() override {
    std::string xml;
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // pictures.
    ASSERT_EQ(images.SetSkinArchive(picture_archive(), xml, 1), 1);
  }
  // The entry's item data, the way the menu loop passes it.
  static ULONG_PTR data_at(HMENU menu, UINT position) {
    // Zeroed, so an item that carries no data reads as 0, which is what the separator test
    // expects.
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    GetMenuItemInfoW(menu, position, TRUE, &info);
    return info.dwItemData;
  }
  // Plays the menu loop's opening message; false means the popup is not in this menu's tree.
  static bool open(CSkinPopupMenu& m, HMENU popup) {
    LRESULT r = -1;
    return m.ProcessWindowMessage(nullptr, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0, r);
  }
  // Gives the size the menu asks for, or nullopt when it declines the message, as it does while
  // closed.
  static std::optional<SIZE> measure(CSkinPopupMenu& m, HMENU menu, UINT position) {
    // GetMenuItemID gives -1 for an item that opens a sub-menu, so the item data has to identify
    // the entry.
    MEASUREITEMSTRUCT mi{ODT_MENU, 0, GetMenuItemID(menu, static_cast<int>(position)), 0, 0, data_at(menu, position)};
    LRESULT r = -1;
    if (!m.ProcessWindowMessage(nullptr, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mi), r)) return std::nullopt;
    return SIZE{static_cast<LONG>(mi.itemWidth), static_cast<LONG>(mi.itemHeight)};
  }
};

// Three descriptions each make a separator: id -1, flag 0x800 (the value of MF_SEPARATOR) and flag
// 0x10000. The text, command and picture given along with them have no say.
TEST_F(menu_fixture, separators_win_over_every_other_key) {
  CSkinPopupMenu m(&engine, nullptr,
                   menu_description({{-1, L"minus one", L"cmd", L"skin:menu/normal.png"},
                                     {7, L"flag 800", L"", L"", L"", L"", 0x800},
                                     {8, L"flag 10000", L"", L"", L"", L"", 0x10000},
                                     {9, L"plain"}}),
                   true);
  ASSERT_NE(m.handle(), nullptr);
  ASSERT_EQ(GetMenuItemCount(m.handle()), 4);
  for (UINT i = 0; i < 3; ++i) {
    EXPECT_TRUE(GetMenuState(m.handle(), i, MF_BYPOSITION) & MF_SEPARATOR) << i;
    // Ids 7 and 8 from the description are dropped: a separator's entry reports -1 however it was
    // asked for.
    EXPECT_EQ(m.entry(i)->id(), -1);
    EXPECT_EQ(data_at(m.handle(), i), 0u);  // no entry behind a separator
  }
  EXPECT_FALSE(GetMenuState(m.handle(), 3, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(GetMenuState(m.handle(), 3, MF_BYPOSITION) & MF_OWNERDRAW);
  EXPECT_EQ(m.entry(3)->command(), L"");
}

TEST_F(menu_fixture, descriptions_without_entries_make_no_menu) {
  CParamBag no_table(51);
  // The count promises two entries but there is no table under key 4, so not even an empty menu is
  // made.
  no_table.Set(CParamValue(3, int32_t{2}));
  EXPECT_EQ(CSkinPopupMenu(&engine, nullptr, no_table, true).handle(), nullptr);
  EXPECT_EQ(CSkinPopupMenu(&engine, nullptr, menu_description({}), true).handle(), nullptr);
  // A count far beyond the table makes only the entries the table holds.
  CParamBag huge = menu_description({{1, L"one"}, {2, L"two"}});
  huge.Set(CParamValue(3, int32_t{0x7FFFFFFF}));
  CSkinPopupMenu m(&engine, nullptr, huge, true);
  EXPECT_EQ(GetMenuItemCount(m.handle()), 2);
  // One key far out in the table would make millions of blank entries before it: the menu stops at its cap.
  CParamBag sparse = menu_description({{1, L"one"}});
  CParamBag table = sparse.Get(4).GetBag();
  // Entry i owns keys 8i + 1 to 8i + 8, so key 2147483632 is the last key of entry 268435453.
  table.Set(CParamValue(0x7FFFFFF0, std::wstring(L"far")));
  // The edited table has to go back under key 4 in serialised form before the menu can see the far
  // key.
  sparse.Set(CParamValue(4, table.Serialize()));
  sparse.Set(CParamValue(3, int32_t{0x7FFFFFFF}));
  CSkinPopupMenu capped(&engine, nullptr, sparse, true);
  // The described entry and 1023 blank ones make up the cap of 1024.
  EXPECT_EQ(GetMenuItemCount(capped.handle()), menu_max_entries);
}

// The high bits are the description's own: 0x20000 disables, 0x40000 checks and 0x80000 makes the
// text bold. MF_GRAYED is a plain Win32 bit and also takes effect when a menu is built, unlike in
// ModifyItem.
TEST_F(menu_fixture, flags_become_item_states_and_menu_bars_are_never_owner_drawn) {
  CSkinPopupMenu m(&engine, nullptr,
                   menu_description({{1, L"off", L"", L"", L"", L"", 0x20000},
                                     {2, L"on", L"", L"", L"", L"", 0x40000},
                                     {3, L"grey", L"", L"", L"", L"", MF_GRAYED},
                                     {4, L"bold", L"", L"", L"", L"", 0x80000}}),
                   true);
  EXPECT_TRUE(GetMenuState(m.handle(), 1, MF_BYCOMMAND) & MF_DISABLED);
  EXPECT_TRUE(m.IsItemChecked(2, MF_BYCOMMAND));
  EXPECT_TRUE(GetMenuState(m.handle(), 3, MF_BYCOMMAND) & MF_GRAYED);
  // Bold is read from the entry, as it is kept there for drawing.
  EXPECT_TRUE(m.entry(3)->bold());

  menu_entry with_sub{20, L"sub", L"", L"", L"", L"", 0, menu_description({{21, L"inner"}})};
  // Owner drawing is asked for, yet code 50 overrides it for the bar's own items; the popup below
  // the bar still gets it.
  CSkinPopupMenu bar(&engine, nullptr, menu_description({{10, L"File"}, with_sub}, 50), true);
  EXPECT_FALSE(GetMenuState(bar.handle(), 0, MF_BYPOSITION) & MF_OWNERDRAW);
  ASSERT_NE(bar.GetSubMenu(1), nullptr);
  // Null covers an entry without a sub-menu, the first index past the two entries, and a negative
  // index.
  EXPECT_EQ(bar.GetSubMenu(0), nullptr);
  EXPECT_EQ(bar.GetSubMenu(2), nullptr);
  EXPECT_EQ(bar.GetSubMenu(-1), nullptr);
  EXPECT_TRUE(GetMenuState(bar.GetSubMenu(1)->handle(), 0, MF_BYPOSITION) & MF_OWNERDRAW);
}

TEST_F(menu_fixture, measuring_gives_room_for_the_picture_and_a_sub_menu_arrow) {
  // All three entries share one text, so any difference in width comes from the arrow or the bold
  // font.
  menu_entry sub{30, L"Same", L"", L"", L"", L"", 0, menu_description({{31, L"inner"}})};
  CSkinPopupMenu m(&engine, nullptr, menu_description({{1, L"Same"}, sub, {2, L"Same", L"", L"", L"", L"", 0x80000}}),
                   true);
  EXPECT_EQ(measure(m, m.handle(), 0), std::nullopt);  // not while closed
  ASSERT_TRUE(open(m, m.handle()));
  auto plain = measure(m, m.handle(), 0);
  auto with_sub = measure(m, m.handle(), 1);
  auto bold = measure(m, m.handle(), 2);
  ASSERT_TRUE(plain && with_sub && bold);
  // The picture is 16 pixels high, so a row keeps at least 2 more however small the menu font is.
  EXPECT_GE(plain->cy, 18);
  EXPECT_EQ(with_sub->cx, plain->cx + 24);
  // Not strictly greater, since a bold font may be no wider than the regular one.
  EXPECT_GE(bold->cx, plain->cx);
  // Text width + 16 + 19 - the check mark's width.
  EXPECT_GT(plain->cx, 16 + 19 - GetSystemMetrics(SM_CXMENUCHECK));

  // Item data of other menus is never followed.
  MEASUREITEMSTRUCT foreign{ODT_MENU, 0, 1, 0, 0, 0x1234};
  // The menu is still open, so the refusal comes from the item data and not from a closed menu.
  // 0x1234 points at no entry; following it would be an invalid read.
  LRESULT r = 0;
  EXPECT_FALSE(m.ProcessWindowMessage(nullptr, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&foreign), r));
}

TEST_F(menu_fixture, the_active_flag_covers_the_sub_menu_tree) {
  menu_entry deep{40, L"deep", L"", L"", L"", L"", 0, menu_description({{41, L"deepest"}})};
  menu_entry sub{30, L"sub", L"", L"", L"", L"", 0, menu_description({deep})};
  CSkinPopupMenu m(&engine, nullptr, menu_description({{1, L"a"}, sub}), true);
  CSkinPopupMenu other(&engine, nullptr, menu_description({{1, L"b"}}), true);
  HMENU deepest = m.GetSubMenu(1)->GetSubMenu(0)->handle();
  // The popup opened is two levels down, yet it is the top menu, the one given the message, that
  // turns active.
  EXPECT_TRUE(open(m, deepest));
  EXPECT_TRUE(m.active());
  EXPECT_FALSE(open(other, deepest));
  EXPECT_FALSE(other.active());
  LRESULT r = -1;
  EXPECT_TRUE(m.ProcessWindowMessage(nullptr, WM_EXITMENULOOP, 0, 0, r));
  // The first message already cleared the flag, and an inactive menu leaves the message to others.
  EXPECT_FALSE(m.ProcessWindowMessage(nullptr, WM_EXITMENULOOP, 0, 0, r));
  // The same message succeeded above with map id 0, so only the id 1 makes it fail.
  EXPECT_FALSE(m.ProcessWindowMessage(nullptr, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(deepest), 0, r, 1));
}

// The colour drawn where the entry's picture goes.
COLORREF picture_colour(CSkinPopupMenu& m, UINT position, UINT state) {
  // The fill colour matches none of the picture colours, so a spot left undrawn cannot pass for a
  // picture.
  canvas c(120, 20, RGB(9, 9, 9));
  DRAWITEMSTRUCT di{ODT_MENU,
                    0,
                    GetMenuItemID(m.handle(), static_cast<int>(position)),
                    ODA_DRAWENTIRE,
                    state,
                    nullptr,
                    c.dc,
                    RECT{0, 0, 120, 20},
                    0};
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA;
  GetMenuItemInfoW(m.handle(), position, TRUE, &info);
  di.itemData = info.dwItemData;
  LRESULT r = 0;
  // CLR_INVALID has its top byte set, which no RGB value has, so a declined message fails every
  // comparison.
  if (!m.ProcessWindowMessage(nullptr, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&di), r) || r != 1) return CLR_INVALID;
  // The point lies inside the 16 x 16 picture at the left of the 20-pixel-high row.
  return GetPixel(c.dc, 10, 10);
}

TEST_F(menu_fixture, the_picture_follows_the_state_and_grayed_wins_over_checked) {
  CSkinPopupMenu m(&engine, nullptr,
                   menu_description({{1, L"pictures", L"", L"skin:menu/normal.png", L"skin:menu/checked.png",
                                      L"skin:menu/disabled.png"},
                                     {2, L"none", L"", L"skin:menu/missing.png"}}),
                   true);
  ASSERT_TRUE(open(m, m.handle()));
  EXPECT_EQ(picture_colour(m, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(picture_colour(m, 0, ODS_CHECKED), RGB(0, 255, 0));
  EXPECT_EQ(picture_colour(m, 0, ODS_CHECKED | ODS_GRAYED), RGB(0, 0, 255));
  EXPECT_EQ(picture_colour(m, 0, ODS_SELECTED | ODS_DISABLED), RGB(0, 0, 255));
  EXPECT_EQ(picture_colour(m, 1, 0), GetSysColor(COLOR_MENU));  // a missing picture is left out
  // With no picture to cover it, the spot shows the row's background, here the highlight of a
  // selected entry.
  EXPECT_EQ(picture_colour(m, 1, ODS_SELECTED), GetSysColor(COLOR_HIGHLIGHT));
}

TEST_F(menu_fixture, choices_flip_checks_with_a_checked_picture_and_send_command_strings) {
  gui_driver gui;
  std::vector<std::wstring> received;
  HWND target = gui::testing::create_test_window(WS_POPUP, 0, 0, 10, 10);
  gui::testing::set_behaviour(target, [&](HWND, UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    // The string is copied during the call, so the record does not depend on how long the sender's
    // pointer stays valid.
    if (msg == WM_MENU_COMMAND_STRING) received.push_back(reinterpret_cast<const wchar_t*>(l));
    return std::nullopt;
  });
  menu_entry sub{30,  L"sub", L"", L"",
                 L"", L"",    0,   menu_description({{31, L"inner", L"inner command", L"", L"skin:menu/checked.png"}})};
  CSkinPopupMenu m(&engine, target,
                   menu_description({{1, L"toggles", L"", L"", L"skin:menu/checked.png"},
                                     {2, L"stays", L"say hello", L"skin:menu/normal.png"},
                                     sub}),
                   true);
  LRESULT r = 0;
  // The menu acts on WM_COMMAND but reports it as not handled, so the window can still act on the
  // id itself.
  auto choose = [&](WPARAM id) { EXPECT_FALSE(m.ProcessWindowMessage(target, WM_COMMAND, id, 0, r)); };
  choose(1);
  EXPECT_TRUE(m.IsItemChecked(1, MF_BYCOMMAND));
  choose(1);
  EXPECT_FALSE(m.IsItemChecked(1, MF_BYCOMMAND));
  choose(2);
  choose(2);
  EXPECT_FALSE(m.IsItemChecked(2, MF_BYCOMMAND));
  choose(31);  // one level down
  // The entry lives in the sub-menu, so its check is read from that menu's handle and not from the
  // top one.
  EXPECT_TRUE(GetMenuState(m.GetSubMenu(2)->handle(), 31, MF_BYCOMMAND) & MF_CHECKED);
  // Entry 1 adds nothing because its command string is empty.
  EXPECT_EQ(received, (std::vector<std::wstring>{L"say hello", L"say hello", L"inner command"}));
  // A control notification (lParam set) is not a menu choice.
  EXPECT_FALSE(m.ProcessWindowMessage(target, WM_COMMAND, 2, 0x55, r));
  EXPECT_EQ(received.size(), 3u);
  DestroyWindow(target);
}

TEST_F(menu_fixture, entry_operations_on_one_level) {
  CSkinPopupMenu m(&engine, nullptr, menu_description({{1, L"One", L"c1"}, {2, L"Two", L"c2"}}), true);
  // Flags must be 0 or MF_BYPOSITION; MF_POPUP is neither, so the insert fails although id 1
  // exists.
  EXPECT_FALSE(m.InsertItem(1, MF_POPUP, menu_entry_bag({5, L"bad flags"}), true));
  EXPECT_FALSE(m.InsertItem(99, 0, menu_entry_bag({5, L"no such id"}), true));
  EXPECT_TRUE(m.InsertItem(2, 0, menu_entry_bag({3, L"Between", L"c3"}), true));
  EXPECT_TRUE(m.InsertItem(0, MF_BYPOSITION, menu_entry_bag({4, L"First"}), true));
  EXPECT_TRUE(m.AppendItem(menu_entry_bag({5, L"Last", L"c5"}), true));
  // The order is now First, One, Between, Two, Last with ids 4, 1, 3, 2, 5. Later steps rely on
  // these positions, and the text search ignores case.
  ASSERT_EQ(m.count(), 5u);
  EXPECT_EQ(m.FindItemByText(L"between"), 2);
  EXPECT_EQ(m.FindItemByText(L"LAST"), 4);
  EXPECT_EQ(m.FindItemByText(L"none"), -1);
  EXPECT_EQ(m.GetItemCommand(3), L"c3");
  EXPECT_EQ(m.GetItemCommand(42), L"");
  EXPECT_TRUE(GetMenuState(m.handle(), 2, MF_BYPOSITION) & MF_OWNERDRAW);

  EXPECT_TRUE(m.SetItemText(3, MF_BYCOMMAND, L"Renamed"));
  EXPECT_EQ(m.FindItemByText(L"renamed"), 2);
  // 0x40000 checks the entry, while 0x1 is the value of MF_GRAYED and must have no effect here.
  EXPECT_TRUE(
      m.ModifyItem(2, MF_BYPOSITION, menu_entry_bag({3, L"Changed", L"c9", L"", L"", L"", 0x40000 | 0x1}), true));
  EXPECT_EQ(m.GetItemCommand(3), L"c9");
  EXPECT_TRUE(m.IsItemChecked(3, MF_BYCOMMAND));
  EXPECT_FALSE(GetMenuState(m.handle(), 3, MF_BYCOMMAND) & MF_GRAYED);  // low bits are not passed on
  EXPECT_TRUE(m.ModifyItem(3, MF_BYCOMMAND, menu_entry_bag({3, L"now a line", L"", L"", L"", L"", 0x10000}), true));
  EXPECT_TRUE(GetMenuState(m.handle(), 2, MF_BYPOSITION) & MF_SEPARATOR);

  EXPECT_TRUE(m.RemoveItem(0, MF_BYPOSITION));
  // Id 4 was First, which the line above removed, so there is nothing left to find.
  EXPECT_FALSE(m.RemoveItem(4, MF_BYCOMMAND));
  EXPECT_TRUE(m.RemoveItem(5, MF_BYCOMMAND));
  EXPECT_EQ(m.count(), 3u);
  // The entry list and the Win32 menu must shrink together, as positions index both: One, the
  // separator and Two remain.
  EXPECT_EQ(GetMenuItemCount(m.handle()), 3);

  m.SetOwnerDraw(false);
  EXPECT_FALSE(GetMenuState(m.handle(), 0, MF_BYPOSITION) & MF_OWNERDRAW);
  m.CheckItem(1, MF_BYCOMMAND | MF_CHECKED);
  EXPECT_TRUE(m.IsItemChecked(1, MF_BYCOMMAND));
  m.EnableItem(1, MF_BYCOMMAND | MF_GRAYED);
  EXPECT_TRUE(GetMenuState(m.handle(), 1, MF_BYCOMMAND) & MF_GRAYED);

  CSkinPopupMenu later(&engine, nullptr);
  EXPECT_EQ(later.handle(), nullptr);
  later.Build(menu_description({{1, L"built later"}}), false);
  EXPECT_EQ(GetMenuItemCount(later.handle()), 1);
  later.Destroy();
  EXPECT_EQ(later.handle(), nullptr);
}

// A window that hands its messages to the menu first, as the console's windows do.
struct menu_host {
  HWND hwnd = nullptr;
  CSkinPopupMenu* menu = nullptr;
  std::function<void()> on_popup;  // run once the popup shows
  std::vector<WPARAM> commands;
  // Limits the posted WM_USER to one per Track; clear it before tracking again.
  bool posted = false;
};

// The handler keeps a reference to h, so h must outlive the window's use of it.
void host_menu(menu_host& h) {
  gui::testing::set_behaviour(h.hwnd, [&h](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    LRESULT r = 0;
    if (msg == WM_COMMAND) h.commands.push_back(wp);
    if (msg == WM_INITMENUPOPUP && !h.posted) {
      h.posted = true;
      // The popup is not on screen yet during WM_INITMENUPOPUP. A posted message is picked up by
      // the menu's own loop, after the popup shows.
      PostMessageW(w, WM_USER, 0, 0);
    }
    if (msg == WM_USER && h.on_popup) h.on_popup();
    if (h.menu && h.menu->ProcessWindowMessage(w, msg, wp, lp, r)) return r;
    return std::nullopt;
  });
}

TEST_F(menu_fixture, a_point_off_every_monitor_keeps_y_and_moves_x_onto_the_work_area) {
  gui_driver gui;
  menu_host h;
  h.hwnd = gui::testing::create_test_window(WS_POPUP | WS_VISIBLE, 100, 100, 200, 100);
  CSkinPopupMenu m(&engine, h.hwnd, menu_description({{1, L"One"}, {2, L"Two"}}), true);
  h.menu = &m;
  host_menu(h);
  RECT where{};
  h.on_popup = [&] {
    // #32768 is the system's window class for menus.
    GetWindowRect(FindWindowW(L"#32768", nullptr), &where);
    // Escape ends the menu loop; without it Track would not return.
    gui::input_key(VK_ESCAPE, true);
    gui::input_key(VK_ESCAPE, false);
  };
  m.Track(TPM_RIGHTBUTTON, -500, 120, h.hwnd, nullptr);
  // The work area starts at x = 0, so -500 becomes 0 while y stays 120.
  EXPECT_EQ(where.left, 0);
  EXPECT_EQ(where.top, 120);
  // Otherwise the second Track would post nothing, and no Escape would close the menu.
  h.posted = false;
  m.Track(TPM_RIGHTBUTTON, 300, 140, h.hwnd, nullptr);
  EXPECT_EQ(where.left, 300);
  EXPECT_EQ(where.top, 140);
  // Destroyed while h and m, which its handler uses, still exist.
  DestroyWindow(h.hwnd);
}

// A missing file reads as an empty string, so the golden comparison fails instead of stopping the
// run.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(tray_menu, the_open_menu_matches_its_golden_picture_and_down_enter_chooses_the_first_entry) {
  gui_driver gui;
  CImageEngine images(nullptr);
  std::string xml;
  ASSERT_EQ(images.SetSkinArchive(picture_archive(), xml, 1), 1);
  testing::fake_engine engine(&images);
  menu_host h;
  h.hwnd = gui::testing::create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 40, 40);
  CSkinPopupMenu m(&engine, h.hwnd,
                   menu_description({{101, L"Show window", L"", L"", L"", L"", 0x80000},
                                     {-1},
                                     {102, L"Rooms", L"", L"skin:menu/room.png"},
                                     {103, L"Settings", L"", L"skin:menu/settings.png"},
                                     {104, L"Exit\tAlt+X"}}),
                   true);
  h.menu = &m;
  host_menu(h);
  std::optional<std::string> shot;
  h.on_popup = [&] {
    HWND popup = FindWindowW(L"#32768", nullptr);
    // Paints anything still pending, so the picture shows finished entries.
    UpdateWindow(popup);
    shot = gui::png_of_window(popup);
    gui::input_key(VK_DOWN, true), gui::input_key(VK_DOWN, false);
    gui::input_key(VK_RETURN, true), gui::input_key(VK_RETURN, false);
  };
  EXPECT_TRUE(m.Track(TPM_RIGHTBUTTON, 200, 150, h.hwnd, nullptr));
  // The menu loop posts the chosen id as WM_COMMAND, so it arrives only once the queue is emptied.
  gui.pump();
  EXPECT_EQ(h.commands, (std::vector<WPARAM>{101}));
  EXPECT_FALSE(m.active());
  ASSERT_TRUE(shot.has_value());
  const std::string golden = source_root() + "/console/skin/menu/testdata/tray_menu.png";
  // The temporary stream closes at the end of this statement, so the comparison below reads the
  // new file.
  if (std::getenv("PLS_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << *shot;
  EXPECT_TRUE(*shot == read_bytes(golden))
      << "the open menu differs from " << golden << " (PLS_UPDATE_GOLDEN=1 rewrites it)";
  DestroyWindow(h.hwnd);
}

}  // namespace
}  // namespace pls

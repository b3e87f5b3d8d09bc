// The main module on the bus: the window made at start from the skin's description and placed from the
// stored geometry, its geometry stored and the window gone at quit, queries passed on only while there
// is a window.
#include "console/main/window/main_module.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/gui/base/handle_ids.h"
#include "console/gui/window/gui_layer.h"
#include "console/main/dialogs/deferred_release.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/shell/bus_codes.h"
#include "console/shell/notification_codes.h"
#include "console/toolkit/core/container_support.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/panels/splitter.h"

namespace pls {
namespace {

// A work area away from the screen's origin, so that a placement forgetting its offset shows.
constexpr RECT work{100, 50, 1500, 1150};

struct main_module_test : testing::main_window_fixture {
  main_module_test() {
    gui::set_screen_metrics(SIZE{1600, 1200}, work);
    main_and_core_only();
  }
  ~main_module_test() override {
    // The fixture's quit needs a module.
    bus();
    gui::set_screen_metrics(SIZE{0, 0}, RECT{});
  }

  void store_geometry(int left, int top, int width, int height, int splitter) {
    core.set_geometry(testing::fake_core_module::geometry{left, top, width, height, splitter});
  }
  RECT window_rect() {
    RECT r{};
    ::GetWindowRect(window(), &r);
    return r;
  }
  int splitter_pos() {
    auto* s = main_module->window()->Find<CSplitterCtrlsTS>(main_names::splitter);
    return s ? s->GetSplitterPos() : -1;
  }
  // The window's pixels as shown equal those of a forced relayout and repaint.
  void expect_fresh_layout_pixels();
};

TEST_F(main_module_test, start_makes_a_visible_window_of_the_fixed_size_at_the_work_areas_top_right) {
  store_geometry(0, 0, 0, 0, 0);
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(::IsWindowVisible(window()));
  RECT client{};
  ::GetClientRect(window(), &client);
  EXPECT_EQ(client.right, 1000);
  EXPECT_EQ(client.bottom, 600);
  const RECT r = window_rect();
  EXPECT_EQ(r.right, work.right);
  EXPECT_EQ(r.top, work.top);
  // The skin's own splitter position stays.
  EXPECT_EQ(splitter_pos(), 260);
  // The shell finds the main window through its query.
  CParamBag q(QUERY_MAIN_WINDOW);
  shell.SendMessage(bus_query, QUERY_MAIN_WINDOW, &q);
  EXPECT_EQ(gui::handle_from_id<HWND>(q.Get(1).GetUInt()), window());
}

// What the screen shows of a window.
std::vector<uint32_t> shown_pixels(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  ::SelectObject(memory, old);
  BITMAPINFO want{};
  want.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  if (::GetDIBits(memory, bitmap, 0, height, out.data(), &want, DIB_RGB_COLORS) != height) out.clear();
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return out;
}

void main_module_test::expect_fresh_layout_pixels() {
  const std::vector<uint32_t> first = shown_pixels(window());
  ASSERT_FALSE(first.empty());
  dlg()->Relayout();
  ::RedrawWindow(window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  gui.pump();
  EXPECT_EQ(shown_pixels(window()), first);
}

// The window is built, and the messages queued with it are handled, under a hold on drawing that its first
// paint ends; its window then shows what a fresh layout of it draws.
TEST_F(main_module_test, the_hold_the_window_is_built_under_ends_at_its_first_paint) {
  store_geometry(0, 0, 0, 0, 0);
  CParamBag init(bus_init);
  shell.SendMessage(bus_init, 0, &init);
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(LayoutHeld());
  gui.pump();
  EXPECT_FALSE(LayoutHeld());
  expect_fresh_layout_pixels();
}

// A window hidden before its first paint (mapped iconic by a desktop, hidden at once) ends the hold a second
// after it was built, so other windows of the thread draw again.
TEST_F(main_module_test, a_window_never_painted_ends_its_hold_after_a_second) {
  store_geometry(0, 0, 0, 0, 0);
  CParamBag init(bus_init);
  shell.SendMessage(bus_init, 0, &init);
  ASSERT_NE(window(), nullptr);
  ::ShowWindow(window(), SW_HIDE);
  gui.pump();
  EXPECT_TRUE(LayoutHeld());
  gui.advance(CMainDlg::start_hold_limit_ms - 1);
  EXPECT_TRUE(LayoutHeld());
  gui.advance(1);
  EXPECT_FALSE(LayoutHeld());
  // Shown later, it draws what a fresh layout draws.
  ::ShowWindow(window(), SW_SHOWNORMAL);
  gui.pump();
  expect_fresh_layout_pixels();
}

TEST_F(main_module_test, a_stored_geometry_within_the_limits_is_taken_with_its_splitter) {
  // A description whose limits allow the stored size.
  CParamBag d = shell.Description(main_codes::main_window_description);
  d.Set(CParamValue(toolkit_keys::dialog_min_size, point32{800, 400}));
  d.Set(CParamValue(toolkit_keys::dialog_max_size, point32{1200, 800}));
  store_geometry(210, 120, 1100, 500, 300);
  auto* dlg = new CMainDlg(d, &shell);
  HWND h = dlg->CreateDialogWindow(nullptr, 0);
  ASSERT_TRUE(h);
  RECT r{};
  ::GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 210);
  EXPECT_EQ(r.top, 120);
  EXPECT_EQ(r.right - r.left, 1100);
  EXPECT_EQ(r.bottom - r.top, 500);
  auto* s = dlg->Find<CSplitterCtrlsTS>(main_names::splitter);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetSplitterPos(), 300);
  ::DestroyWindow(h);
  gui.pump();
}

TEST_F(main_module_test, stored_geometries_keep_the_window_on_the_work_area_and_within_its_limits) {
  struct geometry_case {
    const char* what;
    int left, top, width, height, splitter;
    bool stored;  // false: the default place and the skin's splitter
  } cases[] = {
      {"zeros", 0, 0, 0, 0, 0, false},
      {"width 0", 300, 200, 0, 600, 350, false},
      {"height 0", 300, 200, 1000, 0, 350, false},
      {"inside", 200, 100, 1000, 600, 300, true},
      {"negative place", -5000, -4000, 1000, 600, 300, true},
      {"huge place", 2000000000, 2000000000, 1000, 600, 300, true},
      {"huge size", 200, 100, 2000000000, 2000000000, 300, true},
      {"negative size", 200, 100, -700, -900, 300, true},
      {"mixed", -2147483647 - 1, 2147483647, 50, -1, 300, true},
      {"half off the right", 1200, 500, 1000, 600, 300, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store_geometry(c.left, c.top, c.width, c.height, c.splitter);
    ASSERT_NE(open(), nullptr);
    const RECT r = window_rect();
    const CMainDlg* dlg = main_module->window();
    // The built-in description fixes the size, so every stored size comes to it.
    EXPECT_EQ(r.right - r.left, dlg->GetMinTrackSize().cx);
    EXPECT_EQ(r.bottom - r.top, dlg->GetMinTrackSize().cy);
    EXPECT_GE(r.left, work.left);
    EXPECT_GE(r.top, work.top);
    EXPECT_LE(r.right, work.right);
    EXPECT_LE(r.bottom, work.bottom);
    if (!c.stored) {
      EXPECT_EQ(r.right, work.right);
      EXPECT_EQ(r.top, work.top);
      EXPECT_EQ(splitter_pos(), 260);
    } else {
      EXPECT_EQ(splitter_pos(), c.splitter);
    }
    if (std::string(c.what) == "inside") {
      EXPECT_EQ(r.left, 200);
      EXPECT_EQ(r.top, 100);
    }
    shell.SendMessage(bus_quit, 0, nullptr);
    gui.pump();
    EXPECT_EQ(main_module->window(), nullptr);
  }
}

TEST_F(main_module_test, quit_stores_the_normal_rectangle_and_splitter_once_and_destroys_the_window) {
  store_geometry(200, 100, 1000, 600, 280);
  ASSERT_NE(open(), nullptr);
  HWND h = window();
  // A minimised window still stores its restored rectangle.
  ::ShowWindow(h, SW_MINIMIZE);
  WINDOWPLACEMENT p{};
  p.length = sizeof p;
  ::GetWindowPlacement(h, &p);
  core.clear();
  shell.SendMessage(bus_quit, 0, nullptr);
  const auto saved = core.queries_of(QUERY_SET_WINDOW_GEOMETRY);
  ASSERT_EQ(saved.size(), 1u);
  const CParamBag& b = saved[0].bag;
  EXPECT_EQ(b.Get(1).GetInt(), 200);
  EXPECT_EQ(b.Get(2).GetInt(), 100);
  EXPECT_EQ(b.Get(3).GetInt(), p.rcNormalPosition.right - p.rcNormalPosition.left);
  EXPECT_EQ(b.Get(4).GetInt(), p.rcNormalPosition.bottom - p.rcNormalPosition.top);
  EXPECT_EQ(b.Get(5).GetInt(), 280);
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_EQ(main_module->window(), nullptr);
  // A second quit has nothing left to store.
  shell.SendMessage(bus_quit, 0, nullptr);
  EXPECT_EQ(core.queries_of(QUERY_SET_WINDOW_GEOMETRY).size(), 1u);
}

TEST_F(main_module_test, quit_before_start_sends_nothing_and_messages_without_a_window_are_dropped) {
  shell.SendMessage(bus_quit, 0, nullptr);
  EXPECT_TRUE(core.queries_of(QUERY_SET_WINDOW_GEOMETRY).empty());
  for (int code : {QUERY_MAIN_WINDOW, QUERY_SELECTION, QUERY_ROOM_INFO}) {
    CParamBag q(code);
    q.Set(CParamValue(2, static_cast<uint8_t>(4)));
    q.Set(CParamValue(3, L"Lobby"));
    const CParamBag before = q;
    shell.SendMessage(bus_query, code, &q);
    EXPECT_EQ(q, before) << code;
  }
  CParamBag answer(MM_SIMPLE_DIALOG_CLOSED);
  answer.Set(CParamValue(dialog_codes::key_id, static_cast<int32_t>(1014)));
  shell.SendMessage(bus_module_message, MM_SIMPLE_DIALOG_CLOSED, &answer);
  shell.SendMessage(bus_notification, NTF_SESSION_LOGGED_IN, nullptr);
  EXPECT_EQ(main_module->window(), nullptr);
}

TEST_F(main_module_test, a_module_deleted_with_its_window_open_frees_it_without_a_word_on_the_bus) {
  ASSERT_NE(open(), nullptr);
  HWND h = window();
  core.clear();
  main_module.reset();
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_TRUE(core.heard_nothing());
  EXPECT_EQ(WaitingForRelease(), 0);
  EXPECT_TRUE(shell.actions().empty());
}

TEST_F(main_module_test, a_window_gone_on_quit_is_freed_when_the_module_goes_before_the_loop_turns) {
  ASSERT_NE(open(), nullptr);
  shell.SendMessage(bus_quit, 0, nullptr);
  ASSERT_EQ(WaitingForRelease(), 1);  // the loop has not turned since
  main_module.reset();
  EXPECT_EQ(WaitingForRelease(), 0);
  EXPECT_TRUE(shell.actions().empty()) << "freed at once, not handed to an engine that may be gone";
}

// A skin engine without the main window's description.
class skinless_shell : public testing::main_window_shell {
 public:
  ISkinEngine* GetSkinEngine() override { return nullptr; }
};

TEST_F(main_module_test, a_start_that_cannot_make_the_window_keeps_none) {
  skinless_shell none;
  CMainModule m(&none);
  none.modules = {&m};
  CParamBag empty;
  none.SendMessage(bus_init, 0, &empty);
  EXPECT_EQ(m.window(), nullptr);
  none.SendMessage(bus_quit, 0, nullptr);
  EXPECT_TRUE(none.of(QUERY_SET_WINDOW_GEOMETRY).empty());
  none.modules.clear();
}

TEST_F(main_module_test, a_window_destroyed_while_it_is_made_is_not_kept_and_is_freed_once) {
  // A description whose window dies at its creation: the bad-input form of a skin whose main window
  // cannot be built. The module must not keep it, nor free it a second time.
  class dying_core : public IGUIModule {
   public:
    int HandleMessage(int message, int code, CParamBag*) override {
      if (message == bus_query && code == QUERY_WINDOW_GEOMETRY && module && module->window())
        ::DestroyWindow(module->window()->GetHwnd());
      return 0;
    }
    CMainModule* module = nullptr;
  } dying;
  dying.module = main_module.get();
  shell.modules = {main_module.get(), &dying};
  EXPECT_EQ(open(), nullptr);
  gui.pump();
  shell.delete_closed();
  EXPECT_TRUE(core.queries_of(QUERY_SET_WINDOW_GEOMETRY).empty());
}

}  // namespace
}  // namespace pls

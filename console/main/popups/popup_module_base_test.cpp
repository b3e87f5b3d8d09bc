#include "console/main/popups/popup_module_base.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/gui_layer.h"
#include "console/main/dialogs/dialogs_shell_testutil.h"
#include "console/shell/bus_codes.h"
#include "console/skin/menu/menu_testutil.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/testing/test_elements.h"
#include "engine/clock.h"

namespace pls {
namespace {

using gui::testing::gui_driver;

// The base with the bus routing the console's popup module does.
class routed_popups : public CPopupDialogsModuleBase {
 public:
  using CPopupDialogsModuleBase::CPopupDialogsModuleBase;
  int HandleMessage(int message, int code, CParamBag* bag) override {
    if (message == bus_module_message) OnModuleMessage(code, bag);
    return 0;
  }
};

// Popups made from the skin's description with a few keys put over it.
class described_popups : public routed_popups {
 public:
  using routed_popups::routed_popups;
  CPopupDlgBase* CreatePopupWindow(int kind, int id, HWND parent) override {
    CParamBag d = PopupDescription(2);
    for (const CParamValue& v : extra) d.Set(v);
    return MakeWindow(std::make_unique<CPopupDlgBase>(kind, id, parent, d, engine()), parent);
  }
  std::vector<CParamValue> extra;
};

struct popups : ::testing::Test {
  popups() {
    testing::use_test_factory();
    module = std::make_unique<described_popups>(&shell);
    shell.modules = {module.get()};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  }
  ~popups() override {
    shell.SendMessage(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
    gui.pump();
    shell.modules.clear();
    module.reset();
    shell.delete_closed();
    gui::set_screen_metrics(SIZE{0, 0}, RECT{});
  }
  // Shows a popup; its window, or null when it was refused.
  HWND show(int id, int lifetime = 3, int kind = 1) {
    CParamBag bag(MM_SHOW_POPUP);
    bag.Set(CParamValue(1, static_cast<int32_t>(kind)));
    bag.Set(CParamValue(2, static_cast<int32_t>(id)));
    bag.Set(CParamValue(3, static_cast<int32_t>(lifetime)));
    bag.Set(CParamValue(4, L"Room online"));
    bag.Set(CParamValue(5, L"The room is online."));
    const std::set<HWND> before = windows();
    shell.SendMessage(bus_module_message, MM_SHOW_POPUP, &bag);
    gui.pump();
    for (HWND w : windows())
      if (!before.count(w)) return last = w;
    return nullptr;
  }
  std::set<HWND> windows() {
    std::set<HWND> out;
    for (int id = 0; id < 2000; ++id)
      if (CPopupDlgBase* p = module->FindPopup(id)) out.insert(p->m_hWnd);
    return out;
  }
  HWND newest() const { return last; }
  RECT rect_of(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
  }
  int id_of(HWND window) {
    for (int id = 0; id < 2000; ++id)
      if (CPopupDlgBase* p = module->FindPopup(id); p && p->m_hWnd == window) return id;
    return -1;
  }
  // Advances the clock by whole seconds of the lifetime timer.
  void seconds(int n) {
    for (int i = 0; i < n; ++i) gui.advance(1000);
  }

  gui_driver gui;
  testing::dialogs_shell shell;
  std::unique_ptr<described_popups> module;
  RECT work{};
  HWND last = nullptr;
};

TEST_F(popups, they_stand_in_the_bottom_right_corner_stacked_upward_and_in_new_columns_to_the_left) {
  // A work area with room for three popups of 100 pixels in a column.
  gui::set_screen_metrics(SIZE{1280, 360}, RECT{0, 0, 1280, 330});
  RECT r = rect_of(show(-1, 100));
  EXPECT_EQ(r.right, 1280 - 3);
  EXPECT_EQ(r.bottom, 330 - 3);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 100);
  EXPECT_EQ(rect_of(show(-1, 100)).bottom, 330 - 3 - 103);
  EXPECT_EQ(rect_of(show(-1, 100)).bottom, 330 - 3 - 206);
  // The next one would pass the top: a new column left of the last, from the bottom.
  r = rect_of(show(-1, 100));
  EXPECT_EQ(r.right, 1280 - 3 - 203);
  EXPECT_EQ(r.bottom, 330 - 3);
  // Topmost, shown without taking the focus, at opacity 196.
  HWND window = newest();
  EXPECT_TRUE(::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED);
  EXPECT_EQ(gui::layered_alpha(window), 196);
  EXPECT_TRUE(::IsWindowVisible(window));
  EXPECT_NE(::GetActiveWindow(), window);

  // With all gone, the next one starts in the corner again.
  shell.SendMessage(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
  r = rect_of(show(-1, 100));
  EXPECT_EQ(r.right, 1280 - 3);
  EXPECT_EQ(r.bottom, 330 - 3);
}

// A popup is laid out while it is made and filled, and drawn once it stands: it looks as the same popup laid
// out afresh and painted again.
TEST_F(popups, a_shown_popup_looks_as_the_same_popup_laid_out_afresh) {
  for (int kind : {1, 2}) {
    HWND popup = show(60 + kind, 3, kind);
    ASSERT_TRUE(popup) << kind;
    const std::optional<std::string> shown = gui::png_of_window(popup);
    ASSERT_TRUE(shown) << kind;
    module->FindPopup(60 + kind)->Relayout();
    ::RedrawWindow(popup, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    gui.pump();
    EXPECT_EQ(*shown, gui::png_of_window(popup).value_or("")) << kind;
  }
}

TEST_F(popups, a_lifetime_of_three_seconds_ends_on_the_third_tick) {
  HWND window = show(5, 3);
  seconds(2);
  EXPECT_TRUE(::IsWindow(window));
  EXPECT_TRUE(shell.of(MM_POPUP_EXPIRED).empty());
  seconds(1);
  EXPECT_FALSE(::IsWindow(window));
  ASSERT_EQ(shell.of(MM_POPUP_EXPIRED).size(), 1u);
  EXPECT_EQ(shell.of(MM_POPUP_EXPIRED)[0].bag.Get(2).GetInt(), 5);
  EXPECT_EQ(shell.of(MM_POPUP_EXPIRED)[0].bag.Get(255).GetInt(), 1);
  EXPECT_EQ(module->popup_count(), 0u);
}

TEST_F(popups, the_lifetime_timer_runs_only_while_a_popup_is_open) {
  // A thread timer due now would be the next message; the clock moves without pumping.
  auto timer_due_after_a_second = [] {
    clock_advance(1000);
    MSG m;
    return ::PeekMessageW(&m, reinterpret_cast<HWND>(-1), WM_TIMER, WM_TIMER, PM_NOREMOVE) != FALSE;
  };
  EXPECT_FALSE(timer_due_after_a_second());
  HWND window = show(5, 2);
  EXPECT_TRUE(timer_due_after_a_second());
  seconds(3);  // it ends on the second tick; the third finds none open
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_FALSE(timer_due_after_a_second());
  show(6, 2);
  EXPECT_TRUE(timer_due_after_a_second());
}

// Asks once for a new popup of the same id when it hears a popup end; stands before the popup module.
struct shows_again_on_end : IGUIModule {
  int HandleMessage(int message, int code, CParamBag* bag) override {
    if (message != bus_module_message || code != MM_POPUP_EXPIRED || !bag || done) return 0;
    done = true;
    CParamBag again(MM_SHOW_POPUP);
    again.Set(CParamValue(1, static_cast<int32_t>(1)));
    again.Set(CParamValue(2, bag->Get(2).GetInt()));
    again.Set(CParamValue(3, static_cast<int32_t>(5)));
    shell->SendMessage(bus_module_message, MM_SHOW_POPUP, &again);
    return 0;
  }
  testing::dialogs_shell* shell = nullptr;
  bool done = false;
};

TEST_F(popups, a_popup_shown_again_while_the_old_end_goes_round_survives_that_end_and_ends_once) {
  const struct {
    const char* name;
    bool by_take_over;  // the old popup ends by a new request for its id instead of its lifetime
  } cases[] = {{"expired", false}, {"taken over", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shows_again_on_end again;
    again.shell = &shell;
    shell.modules = {&again, module.get()};
    const size_t ends_before = shell.of(MM_POPUP_EXPIRED).size();
    HWND old_popup = show(1500, 1);
    ASSERT_TRUE(old_popup);
    if (c.by_take_over)
      show(1500, 5);
    else
      seconds(1);
    ASSERT_TRUE(again.done);
    EXPECT_FALSE(::IsWindow(old_popup));
    EXPECT_EQ(shell.of(MM_POPUP_EXPIRED).size(), ends_before + 1) << "the old popup ends once";
    CPopupDlgBase* now = module->FindPopup(1500);
    ASSERT_NE(now, nullptr);
    HWND new_popup = now->m_hWnd;
    EXPECT_NE(new_popup, old_popup);
    EXPECT_EQ(module->popup_count(), 1u);
    // The new popup lives its own five seconds and reports its own end.
    seconds(4);
    EXPECT_TRUE(::IsWindow(new_popup));
    seconds(1);
    EXPECT_FALSE(::IsWindow(new_popup));
    EXPECT_EQ(shell.of(MM_POPUP_EXPIRED).size(), ends_before + 2);
    EXPECT_EQ(module->popup_count(), 0u);
    shell.modules = {module.get()};
  }
}

TEST_F(popups, lifetimes_of_zero_or_below_end_on_the_next_tick_and_from_65535_never) {
  HWND zero = show(1, 0), negative = show(2, -7), forever = show(3, 65535), beyond = show(4, 100000);
  seconds(1);
  EXPECT_FALSE(::IsWindow(zero));
  EXPECT_FALSE(::IsWindow(negative));
  seconds(120);
  EXPECT_TRUE(::IsWindow(forever));
  EXPECT_TRUE(::IsWindow(beyond));
}

TEST_F(popups, the_mouse_over_a_popup_pauses_its_countdown_until_it_leaves) {
  HWND other = gui::testing::create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
  HWND window = show(1, 2);
  seconds(1);  // one second left
  gui.move(window, 40, 60);
  seconds(10);
  EXPECT_TRUE(::IsWindow(window));
  gui.move(other, 10, 10);  // the pointer leaves
  EXPECT_TRUE(::IsWindow(window));
  seconds(1);
  EXPECT_FALSE(::IsWindow(window));
  ::DestroyWindow(other);
}

TEST_F(popups, clicks_and_the_close_button_end_a_popup_at_once) {
  const struct {
    const char* way;
    int code;
    std::function<void(HWND)> act;
  } ways[] = {
      {"left click", MM_POPUP_LCLICK, [&](HWND w) { gui.click(w, 40, 60); }},
      {"right click", MM_POPUP_RCLICK,
       [&](HWND w) {
         gui.press(w, 40, 60, WM_RBUTTONDOWN);
         gui.release(w, 40, 60, WM_RBUTTONUP);
       }},
      {"close button", MM_POPUP_EXPIRED,
       [&](HWND w) {
         CPopupDlgBase* popup = module->FindPopup(id_of(w));
         HWND close = popup->FindChildById(popup_close_id)->GetHwnd();
         gui.click(close, 4, 4);
       }},
      {"Esc", MM_POPUP_EXPIRED, [&](HWND w) { ::SendMessageW(w, WM_COMMAND, IDCANCEL, 0); }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    HWND window = show(9, 30);
    ASSERT_TRUE(window);
    const size_t before = shell.of(w.code).size();
    w.act(window);
    gui.pump();
    EXPECT_FALSE(::IsWindow(window));
    ASSERT_EQ(shell.of(w.code).size(), before + 1);
    EXPECT_EQ(shell.of(w.code).back().bag.Get(2).GetInt(), 9);
    EXPECT_EQ(shell.of(w.code).back().bag.Get(1).GetInt(), 1);
  }
  EXPECT_EQ(shell.of(MM_POPUP_EXPIRED).back().bag.Get(255).GetInt(), 0) << "Esc cancels";
  EXPECT_EQ(shell.of(MM_POPUP_EXPIRED)[shell.of(MM_POPUP_EXPIRED).size() - 2].bag.Get(255).GetInt(), 1)
      << "the close button accepts";
}

TEST_F(popups, no_more_than_fifty_are_open) {
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(show(-1, 60)) << i;
  EXPECT_EQ(show(-1, 60), nullptr);
  EXPECT_EQ(module->popup_count(), 50u);
}

TEST_F(popups, freed_ids_come_back_first_in_first_out_and_an_open_id_is_never_handed_out_twice) {
  for (int expected : {0, 1, 2}) EXPECT_EQ(id_of(show(-1, 60)), expected);
  for (int id : {1, 0, 2}) ::SendMessageW(module->FindPopup(id)->m_hWnd, WM_COMMAND, IDOK, 0);
  gui.pump();
  for (int expected : {1, 0, 2}) EXPECT_EQ(id_of(show(-1, 60)), expected);
  EXPECT_EQ(id_of(show(-1, 60)), 3);

  // A popup shown again under an open id replaces the old one, which is cancelled first; the id stays
  // taken, so the next automatic id is a new one.
  HWND old_window = module->FindPopup(1)->m_hWnd;
  HWND replaced = show(1, 60);
  EXPECT_FALSE(::IsWindow(old_window));
  EXPECT_TRUE(::IsWindow(replaced));
  EXPECT_EQ(shell.of(MM_POPUP_EXPIRED).back().bag.Get(2).GetInt(), 1);
  EXPECT_EQ(shell.of(MM_POPUP_EXPIRED).back().bag.Get(255).GetInt(), 0);
  EXPECT_EQ(id_of(show(-1, 60)), 4);
  // Closing an id that is not open queues nothing.
  CParamBag stray(MM_POPUP_EXPIRED);
  stray.Set(CParamValue(2, static_cast<int32_t>(77)));
  shell.SendMessage(bus_module_message, MM_POPUP_EXPIRED, &stray);
  EXPECT_EQ(id_of(show(-1, 60)), 5);
}

TEST_F(popups, hidden_popups_keep_counting_down) {
  HWND window = show(1, 2);
  shell.SendMessage(bus_module_message, MM_HIDE_DIALOGS, nullptr);
  EXPECT_TRUE(::IsWindow(window));
  EXPECT_FALSE(::IsWindowVisible(window));
  seconds(2);
  EXPECT_FALSE(::IsWindow(window));
}

TEST_F(popups, closed_popups_release_their_elements_on_the_gui_thread_before_they_reach_the_action_queue) {
  HWND window = show(1, 1);
  CPopupDlgBase* popup = module->FindPopup(1);
  ASSERT_GT(popup->GetChildCount(), 0);
  seconds(1);
  EXPECT_FALSE(::IsWindow(window));
  gui.advance(10);
  ASSERT_EQ(shell.actions().size(), 1u);
  EXPECT_EQ(popup->GetChildCount(), 0);
  EXPECT_EQ(popup->GetMemDC(), nullptr);
}

TEST_F(popups, a_closed_popup_gives_back_its_menu_on_the_gui_thread) {
  module->extra = {
      CParamValue(toolkit_keys::dialog_menu, testing::menu_description({{1, L"File"}, {2, L"Help"}}, 50).Serialize())};
  HWND window = show(1, 1);
  CPopupDlgBase* popup = module->FindPopup(1);
  ASSERT_NE(popup, nullptr);
  ASSERT_NE(popup->GetMenu(), nullptr);
  seconds(1);
  EXPECT_FALSE(::IsWindow(window));
  gui.advance(10);
  ASSERT_EQ(shell.actions().size(), 1u);
  EXPECT_EQ(popup->GetMenu(), nullptr) << "the action thread must not free the menu";
}

TEST_F(popups, sizes_from_the_skin_outside_the_work_area_keep_popups_on_the_screen) {
  gui::set_screen_metrics(SIZE{1280, 360}, RECT{0, 0, 1280, 330});
  const struct {
    int32_t cx, cy;
  } sizes[] = {{150, -100000}, {150, 2147483647}, {-2147483647 - 1, 100}, {2147483647, -2147483647 - 1}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.cx << " x " << size.cy);
    module->extra = {CParamValue(toolkit_keys::dialog_default_size, point32{size.cx, size.cy})};
    for (int i = 0; i < 3; ++i) {
      HWND window = show(-1, 100);
      ASSERT_TRUE(window);
      const RECT r = rect_of(window);
      // One as large as the work area stands its gap of 3 past the top left corner.
      EXPECT_GE(r.left, -3);
      EXPECT_GE(r.top, -3);
      EXPECT_LE(r.right, 1280);
      EXPECT_LE(r.bottom, 330);
    }
    shell.SendMessage(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
    gui.pump();
  }
}

}  // namespace
}  // namespace pls

#include "console/toolkit/core/dialog.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/core/base_dialog.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/loop_steps.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using gui::testing::message_spy;
using testing::desc;
using testing::element_test_window;

desc push(const std::wstring& name, int id, uint32_t state = 0, int x = 10, int y = 10) {
  desc b(element_button, name);
  b.align(0x3).offsets(x, y, 60, 20).state(0x8 | state).id(id);
  return b;
}
desc child_dialog(const std::wstring& name, const std::vector<CParamBag>& children, uint32_t state = 0) {
  return desc(element_child_dialog, name).align(0x30).state(0x8 | state).children(children);
}
desc top(const std::vector<CParamBag>& children, uint32_t state = 0x200) {
  return desc(element_child_dialog, L"top")
      .state(0x8 | state)
      .size(toolkit_keys::dialog_default_size, 400, 300)
      .children(children);
}

// A top-level dialog with a map of its own that records the commands it sees.
class owner_dialog : public CBaseDlgTS {
 public:
  owner_dialog(IPLSEngine* root, const CParamBag& d) : CBaseDlgTS(nullptr, root, d, nullptr) {}
  BEGIN_MSG_MAP(owner_dialog)
  if (uMsg == WM_COMMAND) commands.push_back(wParam);
  CHAIN_MSG_MAP(CBaseDlgTS)
  END_MSG_MAP()
  std::vector<WPARAM> commands;
};

struct dialog_fixture : ::testing::Test {
  dialog_fixture() { testing::use_test_factory(); }
  owner_dialog* make(const CParamBag& d, CMessageLoop* loop = nullptr, bool show = true) {
    dialog = std::make_unique<owner_dialog>(&engine, d);
    if (loop) dialog->SetMessageLoop(loop);
    dialog->CreateDialogWindow(nullptr, 0);
    if (show) ::ShowWindow(dialog->m_hWnd, SW_SHOW);
    gui.pump();
    return dialog.get();
  }
  gui_driver gui;
  testing::fake_engine engine;
  std::unique_ptr<owner_dialog> dialog;
};

DWORD style_of(HWND h) { return static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE)); }
DWORD ex_style_of(HWND h) { return static_cast<DWORD>(::GetWindowLongW(h, GWL_EXSTYLE)); }

TEST_F(dialog_fixture, state_bits_map_to_window_styles) {
  // Popup rows act on the top-level dialog (an overlapped template), the child row on a child dialog.
  struct row {
    uint32_t state;
    bool on_top;
    DWORD with, without, ex_with, ex_without;
  } rows[] = {
      {0x400 | 0x4, false, WS_CHILD | WS_BORDER, WS_DLGFRAME | WS_SYSMENU | WS_THICKFRAME, 0, 0},
      {0x200 | 0x800 | 0x100, true, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, 0, WS_EX_DLGMODALFRAME},
      {0x200 | 0x800, true, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_THICKFRAME, WS_EX_DLGMODALFRAME, 0},
      {0x200 | 0x8000, true, WS_POPUP, WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX, WS_EX_TOPMOST, 0},
      {0x800 | 0x2000, true, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_MAXIMIZEBOX | WS_THICKFRAME,
       WS_EX_DLGMODALFRAME, 0},
      {0x200 | 0x4 | 0x4000, true, WS_POPUP | WS_BORDER, WS_DLGFRAME | WS_THICKFRAME, WS_EX_TOOLWINDOW, 0},
  };
  for (const row& r : rows) {
    make(r.on_top ? top({}, r.state) : top({child_dialog(L"inner", {}, r.state)}));
    HWND h = r.on_top ? dialog->m_hWnd : dialog->FindChild(L"inner")->GetHwnd();
    EXPECT_EQ(style_of(h) & r.with, r.with) << std::hex << r.state;
    EXPECT_EQ(style_of(h) & r.without, 0u) << std::hex << r.state;
    EXPECT_EQ(ex_style_of(h) & r.ex_with, r.ex_with) << std::hex << r.state;
    EXPECT_EQ(ex_style_of(h) & r.ex_without, 0u) << std::hex << r.state;
    EXPECT_TRUE(style_of(h) & WS_CLIPSIBLINGS);
    dialog.reset();
  }
}

TEST_F(dialog_fixture, a_re_application_adds_styles_and_removes_none) {
  make(top({child_dialog(L"inner", {}, 0x4)}));
  HWND inner = dialog->FindChild(L"inner")->GetHwnd();
  EXPECT_TRUE(style_of(inner) & WS_BORDER);
  dialog->ApplyDescription(top({child_dialog(L"inner", {}, 0x8000)}));
  EXPECT_EQ(dialog->FindChild(L"inner")->GetHwnd(), inner);
  EXPECT_TRUE(style_of(inner) & WS_BORDER);
  EXPECT_TRUE(ex_style_of(inner) & WS_EX_TOPMOST);
}

TEST_F(dialog_fixture, topmost_comes_with_creation_and_with_re_application) {
  make(top({}, 0x200));
  EXPECT_EQ(ex_style_of(dialog->m_hWnd) & WS_EX_TOPMOST, 0u);
  dialog->ApplyDescription(top({}, 0x200 | 0x8000));
  EXPECT_TRUE(ex_style_of(dialog->m_hWnd) & WS_EX_TOPMOST);
  dialog.reset();
  make(top({}, 0x200 | 0x8000));
  EXPECT_TRUE(ex_style_of(dialog->m_hWnd) & WS_EX_TOPMOST);
}

CParamBag tree() {
  return top({
      child_dialog(L"a", {desc(element_pane, L"p")
                              .align(0x30)
                              .state(0x8)
                              .children({child_dialog(L"b", {desc(element_text, L"deep").state(0x8),
                                                             desc(element_text, L"dup").state(0x8)})})}),
      desc(element_text, L"dup").state(0x8).offsets(0, 0, 5, 5),
  });
}

TEST_F(dialog_fixture, the_top_level_registry_finds_every_descendant_and_a_child_dialog_only_its_children) {
  make(tree());
  IObjectTS* deep = dialog->FindChild(L"deep");
  ASSERT_NE(deep, nullptr);
  auto* b = dynamic_cast<IContainerTS*>(dialog->FindChild(L"b"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(deep->GetParent(), b);
  // The first element of a name that was registered wins: the one deep inside was made first.
  EXPECT_EQ(dialog->FindChild(L"dup")->GetParent(), b);
  auto* a = dynamic_cast<IContainerTS*>(dialog->FindChild(L"a"));
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->FindChild(L"p"), nullptr);
  EXPECT_EQ(a->FindChild(L"deep"), nullptr);
  EXPECT_EQ(a->FindChild(L"b"), nullptr);
  EXPECT_EQ(dialog->FindChildByHwnd(b->GetHwnd()), b);
  EXPECT_EQ(dialog->GetChildCount(), 2);
}

// Makes hidden child dialogs that make their children only when first needed, as a window with many pages
// does; every other element as the test factory makes it.
ChildCreator plain_factory = nullptr;
IObjectTS* deferring_factory(IContainerTS* parent, const CParamBag& d) {
  if (d.GetCode() != element_child_dialog) return plain_factory(parent, d);
  auto* page = new CChildDlgTS(parent, parent->GetRootContext(), d, &deferring_factory);
  page->DeferChildrenWhileHidden();
  if (HWND h = page->Create(parent->GetHwnd(), 0)) ::SetParent(h, parent->GetHwnd());
  return page;
}

// A name looked up makes the one hidden page that describes it, whatever characters the name has and
// whether the page's list came as a bag or as bytes; a name no page describes makes none.
TEST_F(dialog_fixture, a_look_up_makes_only_the_hidden_page_that_describes_the_name) {
  plain_factory = GetDefaultChildCreator();
  CParamBag bytes_page = desc(element_child_dialog, L"p_bytes").align(0x30);
  bytes_page.Set(CParamValue(toolkit_keys::children, testing::list_of({push(L"in_bytes", 103)}).Serialize()));
  const CParamBag d =
      top({desc(element_child_dialog, L"p_ascii").align(0x30).children({push(L"plain_name", 101)}),
           desc(element_child_dialog, L"p_wide").align(0x30).children({push(L"n\u00e4me", 102)}), bytes_page});
  auto* top_dialog = new CBaseDlgTS(nullptr, &engine, d, &deferring_factory);
  std::unique_ptr<CBaseDlgTS> owner(top_dialog);
  ASSERT_NE(top_dialog->CreateDialogWindow(nullptr, 0), nullptr);
  gui.pump();
  const auto owed = [&](const wchar_t* page) {
    return dynamic_cast<IDeferredChildrenTS*>(top_dialog->FindMadeChild(page))->ChildrenOwed();
  };
  ASSERT_TRUE(owed(L"p_ascii") && owed(L"p_wide") && owed(L"p_bytes")) << "pages made with the window";
  for (const wchar_t* absent : {L"plain_nam", L"plain_name_", L"n\u00e4m", L"\u00e4", L"other"})
    EXPECT_EQ(top_dialog->FindChild(absent), nullptr);
  EXPECT_TRUE(owed(L"p_ascii") && owed(L"p_wide") && owed(L"p_bytes")) << "a name no page has made a page";
  ASSERT_NE(top_dialog->FindChild(L"n\u00e4me"), nullptr);
  EXPECT_TRUE(owed(L"p_ascii") && !owed(L"p_wide") && owed(L"p_bytes"));
  ASSERT_NE(top_dialog->FindChild(L"in_bytes"), nullptr);
  EXPECT_TRUE(owed(L"p_ascii") && !owed(L"p_bytes"));
  ASSERT_NE(top_dialog->FindChild(L"plain_name"), nullptr);
  EXPECT_FALSE(owed(L"p_ascii"));
  EXPECT_EQ(top_dialog->FindChildById(102)->GetName(), L"n\u00e4me");
}

TEST_F(dialog_fixture, a_re_application_that_drops_an_element_leaves_no_registry_entry) {
  make(tree());
  ASSERT_NE(dialog->FindChild(L"deep"), nullptr);
  dialog->ApplyDescription(top({
      child_dialog(L"a", {desc(element_pane, L"p")
                              .align(0x30)
                              .state(0x8)
                              .children({child_dialog(L"b", {desc(element_text, L"dup").state(0x8)})})}),
      desc(element_text, L"new").state(0x8),
  }));
  EXPECT_EQ(dialog->FindChild(L"deep"), nullptr);
  EXPECT_NE(dialog->FindChild(L"new"), nullptr);
  EXPECT_NE(dialog->FindChild(L"dup"), nullptr);
  EXPECT_NE(dialog->FindChild(L"p"), nullptr);
}

TEST_F(dialog_fixture, toolkit_messages_from_two_child_dialogs_deep_reach_the_top_level) {
  make(top({child_dialog(
      L"a", {child_dialog(L"b", {desc(element_test_window, L"w").align(0x3).offsets(1, 1, 10, 10).state(8)})})}));
  HWND w = dialog->FindChild(L"w")->GetHwnd();
  ASSERT_TRUE(w);
  message_spy spy;
  ::SendMessageW(::GetParent(w), 1584, 7, 9);
  const auto seen = spy.only({1584});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.back().hwnd, dialog->m_hWnd);
  EXPECT_EQ(seen.back().wParam, 7u);
  // The container messages of a child dialog are answered by the window above it.
  RECT r{};
  ::SendMessageW(::GetParent(w), WM_TS_GET_CLIENT_RECT, 0, reinterpret_cast<LPARAM>(&r));
  RECT top_client{};
  ::GetClientRect(dialog->m_hWnd, &top_client);
  EXPECT_EQ(r.right, top_client.right);
  EXPECT_EQ(::SendMessageW(dialog->m_hWnd, WM_TS_GET_MEMDC, 0, 0), reinterpret_cast<LRESULT>(dialog->GetMemDC()));
}

TEST_F(dialog_fixture, a_command_is_reflected_to_the_control_and_still_reaches_the_owner) {
  make(top({child_dialog(L"a", {push(L"ok", 41)})}));
  HWND ok = dialog->FindChild(L"ok")->GetHwnd();
  message_spy spy;
  ::SendMessageW(::GetParent(ok), WM_COMMAND, MAKEWPARAM(41, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
  EXPECT_EQ(spy.messages_of(ok, {0x2111}).size(), 1u);
  EXPECT_EQ(dialog->commands, (std::vector<WPARAM>{MAKEWPARAM(41, BN_CLICKED)}));
}

TEST_F(dialog_fixture, the_default_button_answers_dm_getdefid) {
  make(top({push(L"ok", 41), push(L"cancel", 42, 0, 80)}, 0x200)
           .states(
               {testing::layout_state(L"plain", {testing::state_item(L"ok", 8), testing::state_item(L"cancel", 8)}),
                testing::layout_state(L"with_default",
                                      {testing::state_item(L"ok", 8), testing::state_item(L"cancel", 8)}, L"cancel")}));
  EXPECT_EQ(::SendMessageW(dialog->m_hWnd, DM_GETDEFID, 0, 0), 1);
  dialog->SetLayoutState(L"with_default", TRUE, FALSE);
  EXPECT_EQ(static_cast<DWORD>(::SendMessageW(dialog->m_hWnd, DM_GETDEFID, 0, 0)), 0x534B0000u | 42u);
  dialog->SetLayoutState(L"plain", TRUE, FALSE);
  EXPECT_EQ(::SendMessageW(dialog->m_hWnd, DM_GETDEFID, 0, 0), 1);
}

// The states are read again with a re-applied description: a switch goes by the new ones, never by what
// was read before, and a state only the old description had is gone.
TEST_F(dialog_fixture, a_re_applied_description_brings_its_own_layout_states) {
  const auto described = [this](const wchar_t* default_button, const wchar_t* state_name) {
    return CParamBag(
        top({push(L"ok", 41), push(L"cancel", 42, 0, 80)}, 0x200)
            .states({testing::layout_state(
                state_name, {testing::state_item(L"ok", 8), testing::state_item(L"cancel", 8)}, default_button)}));
  };
  make(described(L"cancel", L"s"));
  dialog->SetLayoutState(L"s", TRUE, FALSE);
  EXPECT_EQ(static_cast<DWORD>(::SendMessageW(dialog->m_hWnd, DM_GETDEFID, 0, 0)), 0x534B0000u | 42u);
  dialog->ApplyDescription(described(L"ok", L"s"));
  dialog->SetLayoutState(L"s", TRUE, FALSE);
  EXPECT_EQ(static_cast<DWORD>(::SendMessageW(dialog->m_hWnd, DM_GETDEFID, 0, 0)), 0x534B0000u | 41u);
  dialog->ApplyDescription(described(L"cancel", L"other"));
  dialog->SetLayoutState(L"s", TRUE, FALSE);
  EXPECT_EQ(static_cast<DWORD>(::SendMessageW(dialog->m_hWnd, DM_GETDEFID, 0, 0)), 0x534B0000u | 41u)
      << "a state of the old description is gone";
  EXPECT_EQ(dialog->LayoutStates().count(L"s"), 0u);
  dialog->SetLayoutState(L"other", TRUE, FALSE);
  EXPECT_EQ(static_cast<DWORD>(::SendMessageW(dialog->m_hWnd, DM_GETDEFID, 0, 0)), 0x534B0000u | 42u);
}

TEST_F(dialog_fixture, set_layout_state_brackets_with_setredraw_only_when_visible) {
  const CParamBag d = top({push(L"ok", 41)}).states({testing::layout_state(L"s", {testing::state_item(L"ok", 8)})});
  for (bool visible : {true, false}) {
    make(d, nullptr, visible);
    message_spy spy;
    dialog->SetLayoutState(L"s", TRUE, TRUE);
    const auto redraws = spy.only({WM_SETREDRAW});
    std::vector<WPARAM> values;
    for (const auto& m : redraws)
      if (m.hwnd == dialog->m_hWnd) values.push_back(m.wParam);
    EXPECT_EQ(values, visible ? (std::vector<WPARAM>{FALSE, TRUE}) : std::vector<WPARAM>{}) << visible;
    EXPECT_EQ(dialog->GetLayoutState(), L"s");
    dialog.reset();
  }
}

using testing::press_key;
using testing::pump_loop;

struct keyboard_fixture : dialog_fixture {
  keyboard_fixture() {
    make(top({child_dialog(L"a", {child_dialog(L"b", {push(L"go", 51), push(L"check", 52, 0x200, 80),
                                                      push(L"off", 53, 0x1, 150), push(L"hidden", 54, 0, 220)})}),
              push(L"one", 61, 0, 10, 250), push(L"two", 62, 0, 80, 250)}),
         &loop);
    dialog->FindChild(L"hidden")->Show(FALSE);
    gui::input_focus_changed(dialog->m_hWnd);
    pump_loop(loop);
  }
  // Commands posted to the top level (the dialog manager's own Enter handling sends its commands).
  size_t commands_for(message_spy& spy, int id, bool posted_only = true) {
    size_t n = 0;
    for (const auto& m : spy.only({WM_COMMAND}))
      if (m.hwnd == dialog->m_hWnd && LOWORD(m.wParam) == id && (!posted_only || m.how == gui::delivery::posted)) ++n;
    return n;
  }
  HWND window_of(const std::wstring& name) { return dialog->FindChild(name)->GetHwnd(); }
  CMessageLoop loop;
};

TEST_F(keyboard_fixture, enter_on_a_push_button_two_child_dialogs_deep_posts_its_command_to_the_top_level) {
  message_spy spy;
  ::SetFocus(window_of(L"go"));
  press_key(loop, VK_RETURN);
  EXPECT_EQ(commands_for(spy, 51), 1u);
  for (const auto& m : spy.only({WM_COMMAND}))
    if (m.hwnd == dialog->m_hWnd && LOWORD(m.wParam) == 51) {
      EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(window_of(L"go")));
    }
}

TEST_F(keyboard_fixture, enter_on_a_check_box_a_disabled_or_a_hidden_button_posts_nothing_of_theirs) {
  struct row {
    const wchar_t* name;
    int id;
  } rows[] = {{L"check", 52}, {L"off", 53}, {L"hidden", 54}};
  for (const row& r : rows) {
    message_spy spy;
    ::SetFocus(window_of(r.name));
    press_key(loop, VK_RETURN);
    EXPECT_EQ(commands_for(spy, r.id), 0u) << r.id;
  }
}

TEST_F(keyboard_fixture, tab_moves_between_the_buttons) {
  ::SetFocus(window_of(L"one"));
  press_key(loop, VK_TAB);
  EXPECT_EQ(::GetFocus(), window_of(L"two"));
  press_key(loop, VK_TAB);
  EXPECT_NE(::GetFocus(), window_of(L"two"));
  EXPECT_TRUE(::IsChild(dialog->m_hWnd, ::GetFocus()));
}

TEST_F(keyboard_fixture, an_accelerator_is_translated_into_a_command) {
  ACCEL keys[] = {{FVIRTKEY | FCONTROL, 'K', 4242}};
  dialog->SetAccelerators(::CreateAcceleratorTableW(keys, 1));
  ::SetFocus(window_of(L"go"));
  message_spy spy;
  gui::input_key(VK_CONTROL, true);
  press_key(loop, 'K');
  gui::input_key(VK_CONTROL, false);
  pump_loop(loop);
  EXPECT_EQ(commands_for(spy, 4242, false), 1u);
}

TEST_F(keyboard_fixture, a_dialog_deleted_while_its_window_lives_leaves_the_loop) {
  CMessageFilter* filter = dialog.get();
  CIdleHandler* idle = dialog.get();
  HWND window = dialog->m_hWnd;
  dialog.reset();
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_FALSE(loop.RemoveMessageFilter(filter));
  EXPECT_FALSE(loop.RemoveIdleHandler(idle));
  press_key(loop, VK_TAB);
  loop.OnIdle(0);
}

}  // namespace
}  // namespace pls

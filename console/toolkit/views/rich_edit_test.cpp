/*
 * Builds real CRichParamTS fields in a toolkit dialog and checks their window styles, their
 * messages to the parent, the text limit and what a later Create may change. Each test describes
 * its fields with rich(), lets the fixture's make() put them in a dialog, acts on them through
 * simulated input, SetValue or window messages, and then compares the control's state with what a
 * message_spy or observer saw arrive at the dialog. The fixture holds one dialog at a time, so a
 * field pointer is good only until the next make().
 */
#include "console/toolkit/views/rich_edit.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "console/toolkit/views/view_types.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using gui::testing::message_spy;
using testing::desc;

struct spied_message_copy {
  WPARAM wParam;
  LPARAM lParam;
};

// The fields share the control id 800, which the message checks expect back in wParam. Bit 0x8 is
// set in each state, so a test passes only the bits it is about; a limit left out is passed on as
// 0xFFFFFFFF.
CParamBag rich(const std::wstring& name, uint32_t state, uint32_t limit = 0xFFFFFFFF, int y = 10, int height = 24) {
  return desc(element_rich_edit, name)
      .align(0x3)
      .offsets(10, y, 200, height)
      .state(0x8 | state)
      .id(800)
      .set(toolkit_keys::rich_limit, limit);
}

struct rich_fixture : ::testing::Test {
  rich_fixture() { testing::use_test_factory(); }
  // The handler set by the last test refers to a vector local to that test, so it must not outlive
  // the test body.
  ~rich_fixture() override { gui::set_message_box_handler(nullptr); }
  CRichParamTS* make(const std::vector<CParamBag>& children, const std::wstring& name = L"r") {
    // The new dialog is built completely before the assignment deletes the old one, with the
    // fields earlier calls returned.
    dialog = testing::make_top_dialog(&engine, desc(element_child_dialog, L"top")
                                                   .state(0x8 | 0x200)
                                                   .size(toolkit_keys::dialog_default_size, 300, 200)
                                                   .children(children));
    gui.pump();
    gui::input_focus_changed(dialog->m_hWnd);
    gui.pump();
    return dynamic_cast<CRichParamTS*>(dialog->FindChild(name));
  }
  std::vector<LPARAM> has_text_reports(const message_spy& spy) const {
    std::vector<LPARAM> out;
    // The spy sees the messages of other windows too; only those sent to the current dialog count,
    // in the order they came.
    for (const auto& m : spy.only({WM_RICH_HAS_TEXT}))
      if (m.hwnd == dialog->m_hWnd) out.push_back(m.lParam);
    return out;
  }
  gui_driver gui;
  testing::test_image_engine images;
  testing::fake_engine engine{&images};
  // Declared last, so it is destroyed first, while the engine, the images and the driver it was
  // built on still exist.
  std::unique_ptr<CBaseDlgTS> dialog;
};

TEST_F(rich_fixture, state_bits_choose_the_styles_and_numbers_win_over_multi_line) {
  struct row {
    uint32_t state;
    DWORD on, off;
  };
  // The bits in `on` must all be present and those in `off` all absent; an `off` of 0 checks
  // nothing. The row 0x100 | 0x400 asks for both kinds and must come out as a single-line number
  // field.
  const row rows[] = {
      {0, ES_AUTOHSCROLL, ES_MULTILINE | ES_PASSWORD | ES_NUMBER | ES_READONLY},
      {0x100, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL, ES_AUTOHSCROLL},
      {0x200, ES_PASSWORD | ES_AUTOHSCROLL, ES_MULTILINE},
      {0x100 | 0x400, ES_NUMBER | ES_AUTOHSCROLL, ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL},
      {0x2000, ES_READONLY, 0},
  };
  for (const row& r : rows) {
    CRichParamTS* e = make({rich(L"r", r.state)});
    ASSERT_TRUE(e && e->m_hWnd) << r.state;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(e->m_hWnd, GWL_STYLE));
    EXPECT_EQ(style & r.on, r.on) << std::hex << r.state;
    EXPECT_EQ(style & r.off, 0u) << std::hex << r.state;
    EXPECT_EQ(e->Rich().GetEventMask(), 0u) << "no event mask is set";
  }
  EXPECT_NE(CRichEditTS::Library(), nullptr);
}

TEST_F(rich_fixture, typing_reports_no_text_but_setting_the_text_does_and_blank_counts_as_empty) {
  CRichParamTS* e = make({rich(L"r", 0x800)});
  ASSERT_TRUE(e && e->m_hWnd);
  message_spy spy;
  SetFocus(e->m_hWnd);
  gui.type(L"hello");
  gui.pump();
  EXPECT_EQ(e->GetValue(), L"hello");
  EXPECT_TRUE(has_text_reports(spy).empty()) << "without an event mask typing is not reported";
  // Only a change between empty and not empty is reported. Typing left the state at empty, so
  // "abc" reports 1, "def" reports nothing, the blank text reports 0 and "x", set past SetValue by
  // the plain window call, reports 1.
  e->SetValue(L"abc", 0);
  e->SetValue(L"def", 0);
  e->SetValue(L" \t ", 0);
  SetWindowTextW(e->m_hWnd, L"x");
  EXPECT_EQ(has_text_reports(spy), (std::vector<LPARAM>{1, 0, 1}));
  for (const auto& m : spy.only({WM_RICH_HAS_TEXT})) {
    EXPECT_EQ(m.wParam, 800u);
  }

  CRichParamTS* quiet = make({rich(L"r", 0)});
  ASSERT_TRUE(quiet && quiet->m_hWnd);
  spy.clear();
  quiet->SetValue(L"abc", 0);
  EXPECT_TRUE(has_text_reports(spy).empty()) << "only with state bit 0x800";
}

TEST_F(rich_fixture, focus_changes_post_the_name_and_a_gain_shows_the_end_of_the_text) {
  CRichParamTS* e = make({rich(L"r", 0x100, 0xFFFFFFFF, 10, 60), rich(L"other", 0, 0xFFFFFFFF, 90)});
  auto* other = dynamic_cast<CRichParamTS*>(dialog->FindChild(L"other"));
  ASSERT_TRUE(e && e->m_hWnd && other);
  std::wstring text;
  // Thirty lines and a last word are far more than a field 60 high can show, so there is something
  // to scroll.
  for (int i = 0; i < 30; ++i) text += L"line " + std::to_wstring(i) + L"\r\n";
  text += L"end";
  e->SetValue(text, 0);
  gui.pump();
  HWND parent = dialog->m_hWnd;
  std::vector<std::pair<WPARAM, std::wstring>> seen;
  const int observer =
      gui::add_message_observer([&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam, gui::delivery how) {
        if (h == parent && msg == WM_RICH_FOCUS) {
          EXPECT_EQ(how, gui::delivery::posted);
          // The name must be copied here: the string behind lParam is freed once the message was
          // handled, so a pointer kept for later would dangle.
          seen.emplace_back(wParam, *reinterpret_cast<const std::wstring*>(lParam));
        }
      });
  // The other field takes the focus first, so that the move to `e` yields both a loss and a gain.
  SetFocus(other->m_hWnd);
  gui.pump();
  SetFocus(e->m_hWnd);
  gui.pump();
  gui::remove_message_observer(observer);
  EXPECT_EQ(seen, (std::vector<std::pair<WPARAM, std::wstring>>{{1, L"other"}, {0, L"other"}, {1, L"r"}}));

  const CHARRANGE caret = e->Rich().GetSel();
  // This length counts a paragraph end as one character, as selection positions do; a plain window
  // text length would count two for each line break and not match the caret.
  GETTEXTLENGTHEX how{GTL_DEFAULT, 1200};
  const LONG length = static_cast<LONG>(SendMessageW(e->m_hWnd, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0));
  EXPECT_EQ(caret.cpMin, length);
  EXPECT_EQ(caret.cpMax, length);
  SCROLLINFO bar{};
  bar.cbSize = sizeof bar;
  bar.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(e->m_hWnd, SB_VERT, &bar));
  ASSERT_GT(bar.nMax, static_cast<int>(bar.nPage));
  // The last position a scroll bar can reach is nMax - nPage + 1: with nMax 99 and nPage 20 it is
  // 80.
  EXPECT_EQ(bar.nPos, bar.nMax - static_cast<int>(bar.nPage) + 1);
}

TEST_F(rich_fixture, a_right_release_and_the_context_menu_key_each_post_one_1559_with_a_screen_point) {
  CRichParamTS* e = make({rich(L"r", 0)});
  ASSERT_TRUE(e && e->m_hWnd);
  message_spy spy;
  gui.press(e->m_hWnd, 15, 6, WM_RBUTTONDOWN);
  gui.release(e->m_hWnd, 15, 6, WM_RBUTTONUP);
  POINT at{15, 6};
  ClientToScreen(e->m_hWnd, &at);
  std::vector<spied_message_copy> got;
  for (const auto& m : spy.only({WM_RICH_CONTEXT_MENU}))
    if (m.hwnd == dialog->m_hWnd) got.push_back({m.wParam, m.lParam});
  // Exactly one: a release must not be reported a second time through the WM_CONTEXTMENU that
  // default handling makes of it.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].wParam, 800u);
  EXPECT_EQ(got[0].lParam, MAKELPARAM(at.x, at.y));

  spy.clear();
  SetFocus(e->m_hWnd);
  e->SetValue(L"abc", 0);
  gui.pump();
  // The point (-1, -1) is how Windows marks a context menu asked for by keyboard. There is no
  // mouse position then, so the caret's place is expected.
  SendMessageW(e->m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(e->m_hWnd), MAKELPARAM(-1, -1));
  gui.pump();
  POINT caret{};
  GetCaretPos(&caret);
  ClientToScreen(e->m_hWnd, &caret);
  got.clear();
  for (const auto& m : spy.only({WM_RICH_CONTEXT_MENU}))
    if (m.hwnd == dialog->m_hWnd) got.push_back({m.wParam, m.lParam});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].lParam, MAKELPARAM(caret.x, caret.y));
}

TEST_F(rich_fixture, the_limit_the_access_bits_and_a_later_create) {
  CRichParamTS* e = make({rich(L"r", 0, 5)});
  ASSERT_TRUE(e && e->m_hWnd);
  SetFocus(e->m_hWnd);
  gui.type(L"1234567");
  EXPECT_EQ(e->GetValue(), L"12345");
  // Each nonzero access value disables the field; 0 comes last, which shows that it is enabled
  // again and leaves it usable for the steps below.
  for (DWORD access : {1u, 2u, 3u, 0u}) {
    e->SetValue(L"v", access);
    EXPECT_EQ(IsWindowEnabled(e->m_hWnd), access == 0 ? TRUE : FALSE) << access;
  }

  std::vector<std::wstring> boxes;
  gui::set_message_box_handler([&](HWND, const std::wstring& text, const std::wstring& caption, UINT) {
    boxes.push_back(caption + L": " + text);
    return IDOK;
  });
  // A different password character is put in first, so that finding '*' afterwards proves that
  // Create set it.
  SendMessageW(e->m_hWnd, EM_SETPASSWORDCHAR, L'#', 0);
  e->Create(rich(L"r", 0x200, 9), TRUE);
  EXPECT_EQ(SendMessageW(e->m_hWnd, EM_GETPASSWORDCHAR, 0, 0), L'*');
  EXPECT_EQ(e->text_limit(), 9u);
  e->Create(rich(L"r", 0x100), TRUE);
  // One box in all: the password style and the new limit were taken silently, and only the
  // multi-line style, which a living control cannot change to, raised the warning.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], L"Warning...: After the control has been created, style EDTST_MULTILINE cannot be set!");
  EXPECT_FALSE(GetWindowLongW(e->m_hWnd, GWL_STYLE) & ES_MULTILINE);

  CRichParamTS* unlimited = make({rich(L"r", 0, 0)});
  ASSERT_TRUE(unlimited && unlimited->m_hWnd);
  SetFocus(unlimited->m_hWnd);
  gui.type(L"1234567");
  EXPECT_EQ(unlimited->GetValue(), L"1234567") << "a limit of 0 keeps the control's own";
}

}  // namespace
}  // namespace pls

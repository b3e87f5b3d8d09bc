/*
 * Drives an edit field with keys and window messages and compares what it stores, what its window
 * shows and what it reports to its parent. The fixture's make builds a dialog with two edits,
 * focuses the first and drains the queue, so a test that uses it starts with no focus report
 * pending. Each further make destroys the previous dialog, and pointers to its edits die with it.
 * The last tests check the string storage on its own and random editing against a plain string.
 */
#include "console/toolkit/controls/edit.h"

#include <gtest/gtest.h>

#include <random>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/posted_payload.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using gui::testing::message_spy;
using testing::desc;

constexpr int edit_id = 301;

// The state argument adds bits to a fixed base, so a test passes just the ones it is about.
// Without the nested tooltip description a refusal would have no hint to show.
desc edit(uint32_t state, const std::wstring& name = L"e") {
  desc e(element_edit, name);
  e.align(0x3).offsets(10, 10, 160, 22).state(0x8 | state).id(edit_id);
  desc tip(element_tooltip, L"tip");
  tip.align(0x30).set(toolkit_keys::tooltip_text, std::wstring(L"Digits only")).set(toolkit_keys::tooltip_flags, 0x20u);
  e.set(toolkit_keys::control_tooltip, tip.bag());
  return e;
}

bool keep_digits(wchar_t* text) {
  wchar_t* out = text;
  for (wchar_t* in = text; *in; ++in)
    if (*in >= L'0' && *in <= L'9') *out++ = *in;
  // Must be read before the terminator is written. With nothing dropped, out has reached the
  // original zero; for "1a" it stops at index 1, where the a still stands, so the answer is false.
  const bool kept_all = *out == L'\0';
  *out = L'\0';
  return kept_all;
}

// Reads what the window itself holds, which for a password edit differs from GetText.
// GetWindowTextW counts the terminator in its size but not in its result, hence the extra place
// and the resize that cuts it off.
std::wstring window_text(HWND h) {
  std::wstring t(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  t.resize(static_cast<size_t>(GetWindowTextW(h, t.data(), static_cast<int>(t.size()))));
  return t;
}

// Members are destroyed in reverse order, so the dialog goes first, while the engine it was given
// and the GUI driver still exist; keep it declared last.
struct edit_fixture : ::testing::Test {
  edit_fixture() { testing::use_test_factory(); }
  // Replaces the fixture's dialog, which destroys the previous one. The result is null when no
  // CEditTS named e is found.
  CEditTS* make(uint32_t state) {
    dialog = testing::make_top_dialog(
        &engine,
        desc(element_child_dialog, L"top")
            .state(0x8 | 0x200)
            .size(toolkit_keys::dialog_default_size, 300, 200)
            .children({edit(state),
                       testing::desc(element_edit, L"other").align(0x3).offsets(10, 50, 100, 22).state(0x8).id(302)}));
    gui.pump();
    auto* e = dynamic_cast<CEditTS*>(dialog->FindChild(L"e"));
    if (e) ::SetFocus(e->m_hWnd);
    // Delivers the report of this first focus change here, so that it does not turn up among the
    // messages or payloads a test counts.
    gui.pump();
    return e;
  }
  // EM_GETSEL yields both ends of the selection; the start is the caret only while nothing is
  // selected, as is the case after typing.
  DWORD caret(CEditTS* e) {
    DWORD start = 0, end = 0;
    SendMessageW(e->m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return start;
  }
  gui_driver gui;
  testing::fake_engine engine;
  std::unique_ptr<CBaseDlgTS> dialog;
};

TEST_F(edit_fixture, styles_font_and_limit_follow_the_description) {
  struct row {
    uint32_t state;
    // All bits of want must be set and all bits of absent clear. The third row combines multiline
    // with number and expects a single-line number field, so number wins.
    DWORD want, absent;
  } rows[] = {
      {0, ES_AUTOHSCROLL, ES_MULTILINE | ES_PASSWORD | ES_NUMBER | ES_READONLY},
      {edit_multiline, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL, ES_AUTOHSCROLL},
      {edit_multiline | edit_number, ES_AUTOHSCROLL | ES_NUMBER, ES_MULTILINE},
      {edit_password, ES_PASSWORD | ES_AUTOHSCROLL, 0},
      {edit_readonly, ES_READONLY, 0},
  };
  for (const row& r : rows) {
    CEditTS* e = make(r.state);
    ASSERT_TRUE(e && e->m_hWnd) << r.state;
    const auto style = static_cast<DWORD>(GetWindowLongW(e->m_hWnd, GWL_STYLE));
    EXPECT_EQ(style & r.want, r.want) << r.state;
    EXPECT_EQ(style & r.absent, 0u) << r.state;
    EXPECT_EQ(e->IsPasswordMode(), (r.state & edit_password) != 0);
    EXPECT_NE(SendMessageW(e->m_hWnd, WM_GETFONT, 0, 0), 0);
  }
  // The skin reader writes 0xFFFFFFFF for an edit without a limit: no limit in effect.
  desc limited = edit(0);
  limited.set(edit_limit_key, 3u);
  // Built without the factory, so its window is created explicitly. As a local of the test body it
  // is destroyed before the fixture's dialog, its parent.
  CEditTS small(dialog.get(), limited);
  small.CreateCtrlWindow(dialog->m_hWnd, nullptr, nullptr, 0, 0, 303, nullptr);
  ::SetFocus(small.m_hWnd);
  gui.type(L"abcdef");
  EXPECT_EQ(small.GetText(), L"abc");
  desc unlimited = edit(0);
  unlimited.set(edit_limit_key, 0xFFFFFFFFu);
  CEditTS wide(dialog.get(), unlimited);
  wide.CreateCtrlWindow(dialog->m_hWnd, nullptr, nullptr, 0, 0, 304, nullptr);
  // Longer than the 32,767 characters a standard edit lets the user type by default. That limit
  // does not hold back text set from code, so these 40,000 alone would prove nothing; the y typed
  // after them makes 40,001 only if the default was lifted.
  const std::wstring long_text(40000, L'x');
  wide.SetText(long_text.c_str());
  ::SetFocus(wide.m_hWnd);
  SendMessageW(wide.m_hWnd, EM_SETSEL, 40000, 40000);
  gui.type(L"y");
  EXPECT_EQ(wide.GetText().size(), 40001u);
}

TEST_F(edit_fixture, a_multiline_state_on_a_live_edit_warns_but_not_at_construction) {
  std::vector<std::wstring> boxes;
  gui::set_message_box_handler([&](HWND, const std::wstring& text, const std::wstring&, UINT) {
    boxes.push_back(text);
    return IDOK;
  });
  CEditTS* e = make(edit_multiline);
  EXPECT_TRUE(boxes.empty());
  e->Create(edit(edit_multiline), TRUE);
  EXPECT_EQ(boxes.size(), 1u);
  // The handler refers to the local vector, so it must be removed before the test returns.
  gui::set_message_box_handler(nullptr);
}

// Each row types or edits in a password edit and checks the stored text and the bullets shown.
TEST_F(edit_fixture, password_mode_keeps_the_text_out_of_the_window) {
  CEditTS* e = make(edit_password);
  ASSERT_TRUE(e && e->m_hWnd);
  HWND h = e->m_hWnd;
  gui.type(L"ab");
  EXPECT_EQ(e->GetText(), L"ab");
  EXPECT_EQ(window_text(h), L"\u2022\u2022");
  // The first bullet selected and replaced.
  SendMessageW(h, EM_SETSEL, 0, 1);
  gui.type(L"c");
  // The window has two characters before and after this key, so its length says nothing about the
  // change; just the first stored character is replaced, and the caret ends after the c.
  EXPECT_EQ(e->GetText(), L"cb");
  EXPECT_EQ(caret(e), 1u);
  // Backspace at the end of three.
  SendMessageW(h, EM_SETSEL, 2, 2);
  gui.type(L"d");
  EXPECT_EQ(e->GetText(), L"cbd");
  gui.key(VK_BACK);
  EXPECT_EQ(e->GetText(), L"cb");
  EXPECT_EQ(window_text(h), L"\u2022\u2022");
  // Delete in the middle.
  SendMessageW(h, EM_SETSEL, 0, 0);
  // Unlike Backspace, Delete leaves the caret where it is: from "cb" with the caret at 0 it takes
  // the c, and b remains.
  gui.key(VK_DELETE);
  EXPECT_EQ(e->GetText(), L"b");
  // SetText then GetText.
  e->SetText(L"s3cr\u00e9t");
  EXPECT_EQ(e->GetText(), L"s3cr\u00e9t");
  EXPECT_EQ(window_text(h), std::wstring(6, password_bullet));
  wchar_t buffer[4];
  // The result is the full length, 6, though a buffer of 4 takes three characters and the zero, so
  // a caller can tell that the copy was cut.
  EXPECT_EQ(e->GetText(buffer, 4), 6);
  EXPECT_STREQ(buffer, L"s3c");
  e->SetTextMasked(nullptr);
  EXPECT_EQ(e->GetText(), L"");
  EXPECT_EQ(window_text(h), L"");
}

TEST_F(edit_fixture, a_typed_bullet_is_refused_with_text_and_caret_restored_and_the_hint_shown) {
  CEditTS* e = make(edit_password);
  HWND h = e->m_hWnd;
  gui.type(L"xy");
  SendMessageW(h, EM_SETSEL, 1, 1);
  // In the window a typed bullet would look the same as the mask, so it is refused as password
  // text. Inserted at position 1 it moves the caret to 2, the value checked below.
  gui::input_char(password_bullet);
  gui.pump();
  EXPECT_EQ(e->GetText(), L"xy");
  EXPECT_EQ(window_text(h), L"\u2022\u2022");
  EXPECT_EQ(caret(e), 2u);  // where the edit had it after the refused character
  ASSERT_NE(e->GetControlTooltip(), nullptr);
  EXPECT_TRUE(e->GetControlTooltip()->IsShown());
  gui.advance(edit_hint_time);
  EXPECT_FALSE(e->GetControlTooltip()->IsShown());
}

// The hint of a refusal stands beside the edit, inside the window and over no other control: a label
// (windowless) to the right sends it below, where the next field lies further down; a long hint with the
// next field right below wraps into the room to the right.
TEST_F(edit_fixture, the_refusal_hint_covers_no_other_control_of_the_window) {
  enum class side { right, below };
  struct layout_case {
    const char* what;
    bool label_to_the_right;
    // The field takes 10 to 32 vertically, so a next field at 36 leaves a gap of 4 and one at 90 a
    // gap of 58.
    int next_top;
    const wchar_t* hint;
    int width;
    side where;
  };
  const wchar_t* const long_hint = L"This field accepts only some characters; the others are left out.";
  const layout_case cases[] = {
      {"free to the right", false, 90, L"Digits only", 300, side::right},
      {"a label to the right", true, 90, L"Digits only", 300, side::below},
      {"a long hint over a form", false, 36, long_hint, 330, side::right},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.what);
    desc field_desc = edit(0);
    desc tip_desc(element_tooltip, L"tip");
    tip_desc.align(0x30).set(toolkit_keys::tooltip_text, std::wstring(c.hint)).set(toolkit_keys::tooltip_flags, 0x20u);
    field_desc.set(toolkit_keys::control_tooltip, tip_desc.bag());
    std::vector<CParamBag> children{
        field_desc.bag(),
        desc(element_edit, L"next").align(0x3).offsets(10, c.next_top, 160, 22).state(0x8).id(302).bag()};
    // The field ends at 170 and the label starts at 176; this gap of 6 is the bound for the hint's
    // right edge further down.
    if (c.label_to_the_right)
      children.push_back(desc(element_text, L"label").align(0x3).offsets(176, 10, 120, 22).state(0x8).bag());
    dialog = testing::make_top_dialog(&engine, desc(element_child_dialog, L"top")
                                                   .state(0x8 | 0x200)
                                                   .size(toolkit_keys::dialog_default_size, c.width, 200)
                                                   .children(children));
    gui.pump();
    auto* e = dynamic_cast<CEditTS*>(dialog->FindChild(L"e"));
    ASSERT_NE(e, nullptr);
    e->input_filter = keep_digits;
    ::SetFocus(e->m_hWnd);
    gui.type(L"x");
    CToolTipTS* tip = e->GetControlTooltip();
    ASSERT_TRUE(tip && tip->IsShown());
    RECT hint{}, field{}, next{}, client{}, both{};
    ::GetWindowRect(tip->m_hWnd, &hint);
    ::GetWindowRect(e->m_hWnd, &field);
    ::GetWindowRect(dialog->FindChild(L"next")->GetHwnd(), &next);
    EXPECT_FALSE(::IntersectRect(&both, &hint, &next)) << "over the next field";
    EXPECT_FALSE(::IntersectRect(&both, &hint, &field)) << "over its own field";
    if (c.where == side::below) {
      EXPECT_GE(hint.top, field.bottom) << "below the field";
      EXPECT_LT(hint.right, field.right + 6) << "not over the label";
    } else {
      EXPECT_GE(hint.left, field.right) << "right of the field";
    }
    ::GetClientRect(dialog->m_hWnd, &client);
    // Window rectangles are in screen coordinates while the client rectangle starts at 0,0, so it
    // is shifted by the client origin before the two are compared.
    POINT origin{0, 0};
    ::ClientToScreen(dialog->m_hWnd, &origin);
    ::OffsetRect(&client, origin.x, origin.y);
    ::IntersectRect(&both, &hint, &client);
    EXPECT_TRUE(::EqualRect(&both, &hint)) << "inside the window";
    // Removes this case's windows before the next dialog is built; e and tip must not be used
    // after it.
    dialog.reset();
    gui.pump();
  }
}

TEST_F(edit_fixture, a_filter_cleans_what_is_typed_and_its_hint_goes_after_5_s_or_at_the_next_good_key) {
  // The same expectations hold in password mode, where the filter has to work on the stored text
  // while the window holds bullets.
  for (uint32_t state : {0u, edit_password}) {
    CEditTS* e = make(state);
    e->input_filter = keep_digits;
    CToolTipTS* tip = e->GetControlTooltip();
    ASSERT_NE(tip, nullptr);
    gui.type(L"1a");
    EXPECT_EQ(e->GetText(), L"1") << state;
    EXPECT_EQ(GetWindowTextLengthW(e->m_hWnd), 1) << state;
    // Removing the a also takes the caret back from 2 to 1, right after the digit that stayed.
    EXPECT_EQ(caret(e), 1u) << state;
    EXPECT_TRUE(tip->IsShown()) << state;
    // Stops at 4999 ms, so the single millisecond that follows pins the end of the hint to 5000.
    gui.advance(edit_hint_time - 1);
    EXPECT_TRUE(tip->IsShown()) << state;
    gui.advance(1);
    EXPECT_FALSE(tip->IsShown()) << state;
    gui.type(L"b");
    EXPECT_TRUE(tip->IsShown()) << state;
    gui.type(L"2");
    EXPECT_FALSE(tip->IsShown()) << state;
    EXPECT_EQ(e->GetText(), L"12") << state;
    // Every Create clears the filter.
    e->Create(edit(state), FALSE);
    EXPECT_EQ(e->input_filter, nullptr);
  }
}

TEST_F(edit_fixture, emptiness_reports_come_once_per_change_of_emptiness) {
  CEditTS* e = make(edit_report_empty);
  HWND parent = dialog->m_hWnd;
  message_spy spy;
  // Takes the reports sent to the dialog since the last call and clears the spy, so each
  // expectation covers just the steps since the one before.
  auto reports = [&] {
    std::vector<LPARAM> out;
    for (const auto& m : spy.only({WM_EDIT_HAS_TEXT}))
      if (m.hwnd == parent) {
        EXPECT_EQ(m.wParam, static_cast<WPARAM>(edit_id));
        out.push_back(m.lParam);
      }
    spy.clear();
    return out;
  };
  gui.type(L" ");
  EXPECT_EQ(reports(), std::vector<LPARAM>{});  // a blank is no text
  gui.type(L"ab");
  EXPECT_EQ(reports(), std::vector<LPARAM>{1});  // the first character, once
  // Two Backspaces turn " ab" into " ". The report comes when the last non-blank character goes,
  // not when the length reaches 0.
  gui.key(VK_BACK);
  gui.key(VK_BACK);
  EXPECT_EQ(reports(), std::vector<LPARAM>{0});  // the last one deleted (a blank stays)
  gui.type(L"x");
  EXPECT_EQ(reports(), std::vector<LPARAM>{1});
  e->SetText(L"   ");
  EXPECT_EQ(reports(), std::vector<LPARAM>{0});  // blanks over text
  // A filter that empties the field tells the parent so.
  e->input_filter = keep_digits;
  // The field holds three blanks. The q counts as text and is reported first; keep_digits then
  // drops it together with the blanks, so a 0 follows the 1.
  gui.type(L"q");
  EXPECT_EQ(reports(), (std::vector<LPARAM>{1, 0}));
  // Without the state bit nothing is reported.
  CEditTS* quiet = make(0);
  spy.clear();
  gui.type(L"abc");
  quiet->SetText(L"");
  EXPECT_EQ(reports(), std::vector<LPARAM>{});
}

TEST_F(edit_fixture, each_focus_change_posts_one_1555_with_the_name_readable_while_handled) {
  CEditTS* e = make(0);
  auto* other = dynamic_cast<CEditTS*>(dialog->FindChild(L"other"));
  ASSERT_TRUE(e && other);
  HWND parent = dialog->m_hWnd;
  std::vector<std::pair<WPARAM, std::wstring>> seen;
  // Copies the name while the message is being handled, because it is freed afterwards and a
  // stored pointer would dangle.
  const int observer =
      gui::add_message_observer([&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam, gui::delivery how) {
        if (h == parent && msg == WM_EDIT_FOCUS) {
          EXPECT_EQ(how, gui::delivery::posted);
          seen.emplace_back(wParam, *reinterpret_cast<const std::wstring*>(lParam));
        }
      });
  ::SetFocus(other->m_hWnd);
  gui.pump();
  ::SetFocus(e->m_hWnd);
  gui.pump();
  gui::remove_message_observer(observer);
  // The field that loses the focus is told before the one that gains it, so each change gives a 0
  // with the old name, then a 1 with the new.
  EXPECT_EQ(seen, (std::vector<std::pair<WPARAM, std::wstring>>{{0, L"e"}, {1, L"other"}, {0, L"other"}, {1, L"e"}}));
}

TEST_F(edit_fixture, focus_reports_for_a_parent_gone_before_delivery_are_freed) {
  CEditTS* e = make(0);
  auto* other = dynamic_cast<CEditTS*>(dialog->FindChild(L"other"));
  const size_t held_before = gui::payloads_held();
  ::SetFocus(other->m_hWnd);  // two reports queued for the dialog, each carrying a name
  // No pump has run since the focus moved, so the loss of e and the gain of other both still hold
  // their names.
  EXPECT_EQ(gui::payloads_held(), held_before + 2);
  dialog.reset();  // the dialog's window goes with them undelivered
  (void)e;
  gui.pump();
  EXPECT_EQ(gui::payloads_held(), held_before);
}

TEST_F(edit_fixture, the_settings_variant_sets_text_and_access) {
  make(0);
  desc d = edit(0, L"p");
  CEditParamTS plain(dialog.get(), d);
  plain.CreateCtrlWindow(dialog->m_hWnd, nullptr, nullptr, 0, 0, 310, nullptr);
  ISettingsParamTS* value = &plain;
  value->SetValue(L"x", 2);
  EXPECT_EQ(value->GetValue(), L"x");
  EXPECT_FALSE(IsWindowEnabled(plain.m_hWnd));
  // Access 0 enables the window, 1 and 2 disable it. Enabling it in between keeps the check for 1
  // independent of the one for 2.
  value->SetValue(L"y", 0);
  EXPECT_TRUE(IsWindowEnabled(plain.m_hWnd));
  value->SetValue(L"z", 1);
  EXPECT_FALSE(IsWindowEnabled(plain.m_hWnd));
  CEditParamTS secret(dialog.get(), edit(edit_password, L"s"));
  secret.CreateCtrlWindow(dialog->m_hWnd, nullptr, nullptr, 0, 0, 311, nullptr);
  secret.SetValue(L"pw", 0);
  EXPECT_EQ(secret.GetValue(), L"pw");
  EXPECT_EQ(window_text(secret.m_hWnd), L"\u2022\u2022");
  EXPECT_TRUE(IsWindowEnabled(secret.m_hWnd));
}

// Follows one cursor over three strings: the first Next takes alpha, Skip passes beta, and a
// request for 5 finds just gamma, which answers fewer with a count of 1.
TEST(string_storage, enumerates_skips_and_resets) {
  CStringStorage s;
  s.SetStrings({L"alpha", L"beta", L"gamma"});
  std::vector<std::wstring> out;
  size_t fetched = 9;
  EXPECT_EQ(s.Next(0, out, &fetched), CStringStorage::ok);  // 0 counts as 1
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(s.Skip(1), CStringStorage::ok);
  EXPECT_EQ(s.Next(5, out, &fetched), CStringStorage::fewer);
  EXPECT_EQ(fetched, 1u);
  // Next appends to out without clearing it, so alpha from the first call is still there.
  EXPECT_EQ(out, (std::vector<std::wstring>{L"alpha", L"gamma"}));
  EXPECT_EQ(s.Skip(100), CStringStorage::ok);
  EXPECT_EQ(s.Next(1, out, nullptr), CStringStorage::fewer);
  s.Reset();
  EXPECT_EQ(s.Next(3, out, &fetched), CStringStorage::ok);
  CStringStorage* copy = &s;
  EXPECT_EQ(s.Clone(&copy), CStringStorage::no_copy);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(s.AddRef(), 2u);
  EXPECT_EQ(s.Release(), 1u);
  EXPECT_EQ(s.Release(), 0u);
  EXPECT_EQ(s.Release(), 0u);  // never below 0, never frees the member
}

// Seeded random editing of a password edit against a plain string: the stored text always equals the
// model and the window always shows as many bullets.
TEST_F(edit_fixture, random_edit_sequences_keep_the_password_and_its_bullets_in_step) {
  CEditTS* e = make(edit_password);
  HWND h = e->m_hWnd;
  std::mt19937 rng(20261214);
  // Contains no bullet: a password edit refuses one, and the model would then differ from the
  // field.
  const std::wstring alphabet = L"abcXYZ019 !#\u00e9\u4e2d";
  for (int sequence = 0; sequence < 2000; ++sequence) {
    std::wstring model;
    e->SetText(L"");
    const int steps = 1 + static_cast<int>(rng() % 12);
    for (int step = 0; step < steps; ++step) {
      const size_t n = model.size();
      const size_t a = n ? rng() % (n + 1) : 0, b = n ? rng() % (n + 1) : 0;
      const size_t lo = std::min(a, b), hi = std::max(a, b);
      // Typing gets two of the five cases, which lets the text grow against the two that delete.
      switch (rng() % 5) {
        case 0:
        case 1: {  // type over the selection
          const wchar_t c = alphabet[rng() % alphabet.size()];
          SendMessageW(h, EM_SETSEL, lo, static_cast<LPARAM>(hi));
          // Sent and not posted, so the edit has handled the key before the comparison below and
          // no pump is needed.
          SendMessageW(h, WM_CHAR, c, 0);
          model.replace(lo, hi - lo, 1, c);
          break;
        }
        case 2:  // Backspace
          SendMessageW(h, EM_SETSEL, lo, static_cast<LPARAM>(hi));
          SendMessageW(h, WM_CHAR, VK_BACK, 0);
          if (lo != hi)
            model.erase(lo, hi - lo);
          else if (lo > 0)
            model.erase(lo - 1, 1);
          break;
        case 3:  // Delete
          SendMessageW(h, EM_SETSEL, lo, static_cast<LPARAM>(hi));
          // Delete produces no WM_CHAR, so it goes in as a key press, while Backspace arrives as a
          // character. With the caret at the end it changes nothing.
          SendMessageW(h, WM_KEYDOWN, VK_DELETE, 0);
          if (lo != hi)
            model.erase(lo, hi - lo);
          else if (lo < n)
            model.erase(lo, 1);
          break;
        default: {  // set from code
          model.assign(rng() % 6, alphabet[rng() % alphabet.size()]);
          e->SetText(model.c_str());
        }
      }
      // Fatal, since later steps would build on a state that no longer matches the model.
      ASSERT_EQ(e->GetText(), model) << "sequence " << sequence << " step " << step;
      ASSERT_EQ(window_text(h), std::wstring(model.size(), password_bullet)) << "sequence " << sequence;
    }
  }
}

}  // namespace
}  // namespace pls

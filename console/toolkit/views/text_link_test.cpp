/*
 * Checks the markup parser on its own and then whole link texts in a real top window: where the
 * button lies, what a click reports, and who deletes the button. The fixture's make() builds the
 * window from link_text() descriptions, and measure() works out the expected places from the
 * text's own font, so no pixel width is written down. The layout tests change the width and call
 * Relayout, after which text, newline flag and button rectangle must agree. The last tests remove,
 * re-apply and destroy texts and buttons in different orders, where a stale pointer between them
 * would show.
 */
#include "console/toolkit/views/text_link.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/core/drawing.h"
#include "console/toolkit/core/tooltip.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "console/toolkit/views/view_types.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using gui::testing::message_spy;
using testing::desc;

TEST(link_markup, tags_in_any_case_are_taken_out_and_a_misplaced_pair_is_plain_text) {
  struct row {
    std::wstring text;
    bool found;
    std::wstring shown, link, tooltip;
    int position;
  };
  // The position counts characters of the shown text, or is -1 without a link. In "See <a>the
  // <u>tip</u>page</A>" the tooltip is cut out of the middle, which leaves "the page" at 4. In
  // "<u>t</u> <a>x</a>" the first pair lies outside the link and stays as eight plain characters,
  // so with the blank the link is at 9. Only the first link is taken, and a closing tag ahead of
  // its opening one makes no pair.
  const row rows[] = {
      {L"Visit <a>our site</a> now", true, L"Visit our site now", L"our site", L"", 6},
      {L"<A>Site<U>the tip</U></A>!", true, L"Site!", L"Site", L"the tip", 0},
      {L"See <a>the <u>tip</u>page</A>", true, L"See the page", L"the page", L"tip", 4},
      {L"x </a> y <a> z", false, L"x </a> y <a> z", L"", L"", -1},
      {L"<a><u>only the tip</u></a> rest", true, L" rest", L"", L"only the tip", 0},
      {L"<a>one</a> and <a>two</a>", true, L"one and <a>two</a>", L"one", L"", 0},
      {L"<u>t</u> <a>x</a>", true, L"<u>t</u> x", L"x", L"", 9},
      {L"<a>a</u>b<u>c</a>", true, L"a</u>b<u>c", L"a</u>b<u>c", L"", 0},
      {L"<a></a>", true, L"", L"", L"", 0},
      {L"plain text", false, L"plain text", L"", L"", -1},
  };
  for (const row& r : rows) {
    const link_markup m = ParseLinkMarkup(r.text);
    EXPECT_EQ(m.found, r.found) << r.text;
    EXPECT_EQ(m.shown, r.shown) << r.text;
    EXPECT_EQ(m.link, r.link) << r.text;
    EXPECT_EQ(m.tooltip, r.tooltip) << r.text;
    EXPECT_EQ(m.position, r.position) << r.text;
  }
}

// The id given here is the text's, and its link button takes it over as its control id.
CParamBag link_text(const std::wstring& name, const std::wstring& text, int x, int y, int width, int height,
                    uint32_t state, int id) {
  return desc(element_text_link, name)
      .align(0x3)
      .offsets(x, y, width, height)
      .state(0x8 | state)
      .id(id)
      .text(text)
      .colours(RGB(0, 0, 0), RGB(255, 255, 255));
}

struct link_fixture : ::testing::Test {
  link_fixture() { testing::use_test_factory(); }
  void make(const std::vector<CParamBag>& children) {
    // The new window is built before the old one goes; texts fetched from the old one are invalid
    // from then on.
    top = std::make_unique<testing::test_top_container>(
        &engine, desc(element_child_dialog, L"top").offsets(0, 0, 400, 300).state(0x8).children(children));
    ShowWindow(top->m_hWnd, SW_SHOW);
    gui.pump();
  }
  // Null when there is no such child or it is of another type, which the tests assert before they
  // use it.
  CTextWithLinkTS* text(const std::wstring& name) { return dynamic_cast<CTextWithLinkTS*>(top->FindChild(name)); }
  // Width and height of `s` in the text's font, as the layer draws it.
  SIZE measure(CTextWithLinkTS* t, const std::wstring& s, UINT format = DT_SINGLELINE, int width = 0) {
    ScreenDC screen;
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, t->GetFont());
    // DT_CALCRECT only measures. The width matters with DT_WORDBREAK, where it is the limit at
    // which lines wrap; for a single line the rectangle grows to the text, so 0 will do.
    RECT r{0, 0, width, 0};
    DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_CALCRECT | format);
    SelectObject(dc, old);
    DeleteDC(dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }
  RECT button_rect(CTextWithLinkTS* t) {
    RECT r{};
    GetWindowRect(t->GetLinkButton()->m_hWnd, &r);
    // A RECT is mapped as its two corner points, from the screen to the client area that the
    // descriptions' offsets count in.
    MapWindowPoints(nullptr, top->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  gui_driver gui;
  testing::test_image_engine images;
  testing::fake_engine engine{&images};
  // Declared last, so the window goes before the engine and the driver it uses.
  std::unique_ptr<testing::test_top_container> top;
};

TEST_F(link_fixture, the_button_lies_over_a_link_on_the_first_line_and_carries_the_tooltip) {
  make({link_text(L"t", L"Read the <a>licence</a> first", 20, 30, 300, 16, 0, 701)});
  CTextWithLinkTS* t = text(L"t");
  ASSERT_TRUE(t && t->GetLinkButton());
  EXPECT_EQ(t->GetText(), L"Read the licence first");
  // "Read the " is nine characters long, so the link starts at index 9 of the text without markup.
  EXPECT_EQ(t->GetLinkPosition(), 9);
  EXPECT_FALSE(t->OwnsLinkButton()) << "the container took the button";
  EXPECT_EQ(top->FindChild(L"button"), nullptr) << "the button is a child, not registered by name";
  const RECT b = button_rect(t);
  // Place sets the button one pixel left of and above the link's characters, hence the - 1 here
  // and in the tests below.
  EXPECT_EQ(b.left, 20 + measure(t, L"Read the ").cx - 1);
  EXPECT_EQ(b.top, 30 - 1);
  EXPECT_TRUE(IsWindowVisible(t->GetLinkButton()->m_hWnd));
  EXPECT_EQ(t->GetLinkButton()->GetCtrlId(), 701);
  CToolTipTS* tip = t->GetLinkButton()->GetTooltip(FALSE);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->GetText(), L"licence") << "without <u> the link is its own tooltip";
}

TEST_F(link_fixture, an_empty_prefix_makes_the_button_as_high_as_the_text_through_the_link) {
  make({link_text(L"t", L"<a>Open<u>opens the page</u></a> the page", 10, 40, 300, 16, 0, 702)});
  CTextWithLinkTS* t = text(L"t");
  ASSERT_TRUE(t && t->GetLinkButton());
  EXPECT_EQ(t->GetTooltipText(), L"opens the page");
  EXPECT_EQ(t->GetLinkButton()->GetTooltip(FALSE)->GetText(), L"opens the page");
  const RECT b = button_rect(t);
  EXPECT_EQ(b.left, 10 - 1);
  EXPECT_EQ(b.top, 40 - 1);
  // The offsets hold a size in their last two fields, so `bottom` is the button's height: the
  // measured text plus the 3 that Place adds.
  const RECT offsets = t->GetLinkButton()->GetOffsets();
  EXPECT_EQ(offsets.bottom, measure(t, L"Open", DT_WORDBREAK, 300).cy + 3);
}

TEST_F(link_fixture, a_link_that_does_not_fit_starts_a_line_of_its_own_until_the_next_layout) {
  // Wide enough for the words before the link, not for the link behind them.
  make({link_text(L"t", L"Some words here <a>linkword</a>", 10, 10, 40, 10, 0x100, 703)});
  CTextWithLinkTS* t = text(L"t");
  ASSERT_TRUE(t && t->GetLinkButton());
  // Half the link's width is added to the words before it: the words fit on the line, the whole
  // link does not.
  const int width = measure(t, L"Some words here ").cx + measure(t, L"linkword").cx / 2;
  t->SetWidth(width);
  top->Relayout();
  // The break is put in right before the link, and GetText shows it, since Place stores the text
  // as it was laid out.
  EXPECT_EQ(t->GetText(), L"Some words here \nlinkword");
  EXPECT_TRUE(t->NewlineInserted());
  const int line = measure(t, L"t").cy;
  const RECT b = button_rect(t);
  EXPECT_EQ(b.left, 10 - 1);
  // The text is described as only 10 high. As long as its lines are no lower than that, Place does
  // not centre them, and the first line starts at the text's own top.
  EXPECT_EQ(b.top, 10 + measure(t, L"Some words here ", DT_WORDBREAK, width).cy - 1);
  EXPECT_GE(b.top, 10 + line - 1);

  // With room for everything, the layout must take its own break out first; if it stayed, the link
  // would still start a second line.
  t->SetWidth(350);
  top->Relayout();
  EXPECT_EQ(t->GetText(), L"Some words here linkword") << "the inserted line break goes at the next layout";
  EXPECT_FALSE(t->NewlineInserted());
  EXPECT_EQ(button_rect(t).left, 10 + measure(t, L"Some words here ").cx - 1);
  EXPECT_EQ(button_rect(t).top, 10 - 1);
}

TEST_F(link_fixture, a_link_on_the_last_line_of_a_longer_prefix_starts_after_that_line_s_words) {
  make({link_text(L"t", L"alpha beta gamma delta <a>go</a>", 10, 10, 40, 10, 0x100, 704)});
  CTextWithLinkTS* t = text(L"t");
  ASSERT_TRUE(t && t->GetLinkButton());
  // Two words a line: the prefix takes two lines and the link fits behind "gamma delta".
  const int width = measure(t, L"alpha beta ").cx + 2;
  // The larger of two widths: one holds "alpha beta ", the other "gamma delta go". With the first
  // alone the link might not fit behind the second line.
  t->SetWidth(std::max(width, measure(t, L"gamma delta go").cx + 2));
  top->Relayout();
  const int line = measure(t, L"t").cy;
  // Makes sure that the words before the link really wrap into two lines in this font; the places
  // checked below hold only then.
  ASSERT_EQ(measure(t, L"alpha beta gamma delta ", DT_WORDBREAK, t->GetOffsets().right).cy, 2 * line);
  const RECT b = button_rect(t);
  EXPECT_EQ(b.top, 10 + line - 1);
  // Only the words on the link's own line count for its left edge, not the whole prefix.
  EXPECT_EQ(b.left, 10 + measure(t, L"gamma delta ").cx - 1);
  EXPECT_FALSE(t->NewlineInserted());
}

TEST_F(link_fixture, a_click_on_the_link_reports_the_link_id_and_two_link_texts_keep_their_buttons) {
  make({link_text(L"one", L"First <a>link</a>", 10, 10, 200, 16, 0, 711),
        link_text(L"two", L"Second <a>other</a>", 10, 60, 200, 16, 0, 712)});
  CTextWithLinkTS* one = text(L"one");
  CTextWithLinkTS* two = text(L"two");
  ASSERT_TRUE(one && two && one->GetLinkButton() && two->GetLinkButton());
  // Both buttons are named "button". The container took the first, so the second stays with its
  // text, yet both must be visible and work.
  EXPECT_FALSE(one->OwnsLinkButton());
  EXPECT_TRUE(two->OwnsLinkButton()) << "the name \"button\" was taken: the second text keeps its own";
  for (CTextWithLinkTS* t : {one, two}) {
    // A new spy for each text, so the clicks are counted apart.
    message_spy spy;
    HWND b = t->GetLinkButton()->m_hWnd;
    ASSERT_TRUE(IsWindowVisible(b));
    gui.click(b, 3, 3);
    std::vector<LPARAM> ids;
    for (const auto& m : spy.only({WM_BTN_LDOWN}))
      if (m.hwnd == top->m_hWnd) ids.push_back(m.lParam);
    // One press gives one message, with the id in lParam: 711 for the first text and 712 for the
    // second.
    EXPECT_EQ(ids, (std::vector<LPARAM>{t->GetLinkButton()->GetCtrlId()}));
    bool command = false;
    for (const auto& m : spy.only({WM_COMMAND}))
      if (m.hwnd == top->m_hWnd && LOWORD(m.wParam) == t->GetLinkButton()->GetCtrlId()) command = true;
    EXPECT_TRUE(command);
  }
  // A new text with a link replaces only this text's own button.
  HWND old_one = one->GetLinkButton()->m_hWnd;
  // The second text deletes its button directly. Removing a child by the name "button" would hit
  // the first text's button instead, which the window handle kept above would reveal.
  two->SetText(L"Second <a>again</a>");
  EXPECT_TRUE(IsWindow(old_one));
  EXPECT_EQ(one->GetLinkButton()->m_hWnd, old_one);
  EXPECT_TRUE(two->GetLinkButton() && IsWindow(two->GetLinkButton()->m_hWnd));
}

TEST_F(link_fixture, a_text_without_a_link_hides_the_button_and_forgets_the_old_link) {
  make({link_text(L"t", L"Go <a>there</a>", 10, 10, 200, 16, 0, 720),
        link_text(L"tip_only", L"<a><u>only a tip</u></a>", 10, 60, 200, 16, 0, 721)});
  CTextWithLinkTS* t = text(L"t");
  ASSERT_TRUE(t && t->GetLinkButton());
  // The text makes a new button even without a link, so GetLinkButton stays non-null and the check
  // has to be for a hidden window.
  t->SetText(L"No link any more");
  top->Relayout();
  ASSERT_TRUE(t->GetLinkButton());
  EXPECT_EQ(t->GetLinkText(), L"");
  EXPECT_EQ(t->GetLinkPosition(), -1);
  EXPECT_FALSE(IsWindowVisible(t->GetLinkButton()->m_hWnd));
  // Forces a paint, because Draw is the place that could bring the button back.
  UpdateWindow(top->m_hWnd);
  gui.pump();
  EXPECT_FALSE(IsWindowVisible(t->GetLinkButton()->m_hWnd)) << "drawing does not show it again";

  CTextWithLinkTS* tip_only = text(L"tip_only");
  ASSERT_TRUE(tip_only && tip_only->GetLinkButton());
  EXPECT_FALSE(IsWindowVisible(tip_only->GetLinkButton()->m_hWnd)) << "a link of only a tooltip has no button";

  // Hidden text, hidden button; shown again, the button with it.
  t->SetText(L"Back <a>here</a>");
  top->Relayout();
  t->Show(FALSE);
  // Show only changes the text's own state here; the button's window follows at the next Draw, so
  // the test calls it directly.
  t->Draw(top->GetMemDC(), 0, 0);
  EXPECT_FALSE(IsWindowVisible(t->GetLinkButton()->m_hWnd));
  t->Show(TRUE);
  t->Draw(top->GetMemDC(), 0, 0);
  EXPECT_TRUE(IsWindowVisible(t->GetLinkButton()->m_hWnd));
}

TEST_F(link_fixture, the_containers_description_applied_again_keeps_a_working_link) {
  const auto description = [](const std::wstring& words) {
    return desc(element_child_dialog, L"top")
        .offsets(0, 0, 400, 300)
        .state(0x8)
        .children({link_text(L"t", words, 10, 10, 200, 16, 0, 730)});
  };
  make({link_text(L"t", L"Go <a>there</a>", 10, 10, 200, 16, 0, 730)});
  CTextWithLinkTS* t = text(L"t");
  ASSERT_TRUE(t && t->GetLinkButton());
  // The first round applies the same words again, the second a different link. In both the base
  // class receives the markup anew and the link must be read out of it again.
  const std::pair<const wchar_t*, const wchar_t*> texts[] = {{L"Go <a>there</a>", L"there"},
                                                             {L"Now <a>here</a>", L"here"}};
  for (const auto& [words, link] : texts) {
    top->ApplyDescription(description(words));
    gui.pump();
    // The container keeps the element and re-applies the description to it, so the pointer fetched
    // before the loop stays valid.
    ASSERT_EQ(text(L"t"), t);
    ASSERT_TRUE(t->GetLinkButton()) << "the link keeps a button";
    EXPECT_EQ(t->GetText().find(L"<a>"), std::wstring::npos) << "the markup is not shown";
    EXPECT_EQ(t->GetLinkText(), link);
    HWND b = t->GetLinkButton()->m_hWnd;
    ASSERT_TRUE(IsWindowVisible(b));
    message_spy spy;
    gui.click(b, 3, 3);
    bool command = false;
    for (const auto& m : spy.only({WM_COMMAND}))
      if (m.hwnd == top->m_hWnd && LOWORD(m.wParam) == 730) command = true;
    EXPECT_TRUE(command) << "a click on the link reports its id";
  }
  // A button left behind by one of the rounds would make the count 3 or more.
  EXPECT_EQ(top->GetChildCount(), 2) << "one text and its one button";
}

// A description that names an element like the link's button re-applies and registers that button; the
// text's removal later must not leave the registry naming the deleted button.
TEST_F(link_fixture, a_link_button_deleted_with_its_text_leaves_no_registry_entry_behind) {
  make({link_text(L"t", L"Go <a>there</a>", 10, 10, 200, 16, 0, 730)});
  ASSERT_TRUE(text(L"t") && text(L"t")->GetLinkButton());
  // Taken while the button exists; the name is needed again after the button has gone.
  const std::wstring button_name = text(L"t")->GetLinkButton()->GetName();
  top->ApplyDescription(desc(element_child_dialog, L"top")
                            .offsets(0, 0, 400, 300)
                            .state(0x8)
                            .children({link_text(L"t", L"Go <a>there</a>", 10, 10, 200, 16, 0, 730),
                                       desc(element_text, button_name).offsets(0, 0, 10, 10).text(L"x")}));
  // A description without children removes the text, and the text takes its button along.
  top->ApplyDescription(desc(element_child_dialog, L"top").offsets(0, 0, 400, 300).state(0x8));
  gui.pump();
  IObjectTS* found = top->FindChild(button_name);
  bool live = false;
  // Only compares the pointer with the children still listed and never follows it, so a stale one
  // fails the check instead of crashing the test.
  for (int i = 0; i < top->GetChildCount(); ++i) live = live || top->GetChildAt(i) == found;
  EXPECT_TRUE(found == nullptr || live) << "the registry names a deleted element";
  // Destroys the container inside the test, so that its teardown also runs over whatever the
  // registry still names.
  top.reset();
}

TEST_F(link_fixture, texts_and_buttons_go_in_any_order) {
  // The container lists three children here: both texts and the first one's button. The second
  // button belongs to its text and is not in the list.
  make({link_text(L"one", L"First <a>link</a>", 10, 10, 200, 16, 0, 711),
        link_text(L"two", L"Second <a>other</a>", 10, 60, 200, 16, 0, 712)});
  // The container deletes the first text (which takes its button along) and then the rest.
  top->RemoveChild(L"one", TRUE);
  // The first text and its listed button are gone, which leaves the second text.
  EXPECT_EQ(top->GetChildCount(), 1);
  // Re-applied without the texts, the container drops the second one and its own button.
  top->ApplyDescription(desc(element_child_dialog, L"top").offsets(0, 0, 400, 300).state(0x8));
  EXPECT_EQ(top->GetChildCount(), 0);
  make({link_text(L"one", L"First <a>link</a>", 10, 10, 200, 16, 0, 711)});
  top.reset();  // the container deletes the text first, then the button the text no longer holds
}

}  // namespace
}  // namespace pls

/*
 * Drives the browser control through a real window and checks the events its sinks receive, in
 * their order, along with the history and document left behind. The fixture records the events and
 * can cancel one chosen address; the tests clear that record when only the later steps matter.
 * Document pointers are fetched again after each navigation, because loading replaces the
 * document.
 */
#include "console/gui/controls/browser_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/gui/controls/controls_testutil.h"

namespace pls::gui::testing {
namespace {

using namespace pls::gui::controls;

// A browser window under a test parent, with the events its sink saw.
struct browser_fixture {
  // The sink keeps a pointer to this fixture, so the fixture has to stay in place as long as the
  // browser can fire events.
  browser_fixture() {
    window = host.make(browser_class, WS_CHILD, 1002, 0, 0, 200, 120, L"");
    browser = browser_of(window);
    browser->set_browser_sink([this](browser_event_args& a) {
      // The copy is taken before the answers are filled in, so the recorded events show neither
      // the result nor the cancel flag set below.
      seen.push_back(a);
      if (a.id == event_ambient_download_control) a.result = 0x40000790;
      if (a.id == event_before_navigate && a.url == cancelled) a.cancel = true;
    });
  }
  std::vector<int> ids() const {
    std::vector<int> out;
    for (const auto& a : seen) out.push_back(a.id);
    return out;
  }

  control_host host;
  HWND window = nullptr;
  browser_control* browser = nullptr;
  std::vector<browser_event_args> seen;
  // Empty by default, which cancels nothing: navigate refuses an empty address before it announces
  // anything.
  std::wstring cancelled;
};

TEST(browser_control, a_navigation_asks_announces_moves_history_and_completes_in_order) {
  browser_fixture f;
  ASSERT_NE(f.browser, nullptr);
  EXPECT_EQ(browser_of(f.host.parent), nullptr);
  EXPECT_EQ(f.browser->document(), nullptr);
  EXPECT_EQ(f.browser->navigate(L"about:blank", 4), 0);
  // The two command events are forward and then back, both sent before the document completes.
  EXPECT_EQ(f.ids(),
            (std::vector<int>{event_ambient_download_control, event_before_navigate, event_command_state_change,
                              event_command_state_change, event_document_complete}));
  EXPECT_EQ(f.browser->download_control(), 0x40000790);
  EXPECT_EQ(f.browser->last_flags(), 4);
  EXPECT_EQ(f.seen[1].url, L"about:blank");
  EXPECT_EQ(f.seen.back().frame, f.browser);  // the top-level document
  ASSERT_NE(f.browser->document(), nullptr);
  EXPECT_EQ(f.browser->url(), L"about:blank");
  EXPECT_TRUE(f.browser->document()->body.inner_text().empty());
}

TEST(browser_control, history_reports_back_and_forward_and_a_new_address_drops_forward) {
  browser_fixture f;
  f.browser->navigate(L"a");
  f.browser->navigate(L"b");
  EXPECT_TRUE(f.browser->can_go_back());
  EXPECT_FALSE(f.browser->can_go_forward());
  f.seen.clear();
  EXPECT_TRUE(f.browser->go_back());
  // Forward, back and completion: going back asks for no download settings and announces no
  // navigation.
  ASSERT_EQ(f.seen.size(), 3u);
  EXPECT_EQ(f.seen[0].command, command_forward);
  EXPECT_TRUE(f.seen[0].enable);
  EXPECT_EQ(f.seen[1].command, command_back);
  EXPECT_FALSE(f.seen[1].enable);
  EXPECT_EQ(f.browser->url(), L"a");
  EXPECT_FALSE(f.browser->go_back());
  // The position is on a in the history a, b, so c drops b and the history becomes a, c. Going
  // back from there reaches a again.
  f.browser->navigate(L"c");
  EXPECT_FALSE(f.browser->can_go_forward());
  EXPECT_TRUE(f.browser->go_back());
  EXPECT_EQ(f.browser->url(), L"a");
}

TEST(browser_control, a_cancelled_or_failed_navigation_keeps_the_current_page) {
  browser_fixture f;
  f.browser->navigate(L"first");
  f.cancelled = L"stopped";
  f.browser->set_unreachable(L"http://nowhere/");
  f.seen.clear();
  f.browser->navigate(L"stopped");
  f.browser->navigate(L"http://nowhere/");
  // Neither attempt gets as far as the command or completion events. The cancelled one stops after
  // the announcement, the unreachable one after its error.
  EXPECT_EQ(f.ids(), (std::vector<int>{event_ambient_download_control, event_before_navigate,
                                       event_ambient_download_control, event_before_navigate, event_navigate_error}));
  EXPECT_EQ(f.seen.back().url, L"http://nowhere/");
  EXPECT_EQ(f.browser->url(), L"first");
  // The history still holds the single entry for the first page, so its position is 0.
  EXPECT_FALSE(f.browser->can_go_back());
  EXPECT_NE(f.browser->navigate(L""), 0);
}

TEST(browser_control, the_document_holds_the_page_given_for_its_address) {
  browser_fixture f;
  f.browser->set_page(L"page", [](web_element& body) {
    body.add(L"P", L"", L"  hello ");
    web_element& link = body.add(L"a", L"focus");
    link.href = L"http://x/";
    link.add(L"IMG", L"pic");
  });
  f.browser->navigate(L"page");
  web_document* doc = f.browser->document();
  ASSERT_NE(doc, nullptr);
  // The link and its image have no text of their own, so the paragraph's text is all there is,
  // with its spaces kept.
  EXPECT_EQ(doc->body.inner_text(), L"  hello ");
  web_element* pic = doc->body.find_id(L"pic");
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->tag, L"img");
  EXPECT_FALSE(pic->can_have_children());
  ASSERT_NE(pic->parent, nullptr);
  EXPECT_EQ(pic->parent->href, L"http://x/");
  EXPECT_EQ(doc->body.find_id(L"none"), nullptr);
  f.browser->navigate(L"other");  // an address without content: an empty body
  EXPECT_TRUE(f.browser->document()->body.children.empty());
  // Going back runs the page's builder a second time; the link found below belongs to a new
  // document, and doc and pic are no longer valid.
  EXPECT_TRUE(f.browser->go_back());
  EXPECT_NE(f.browser->document()->body.find_id(L"focus"), nullptr);
}

TEST(browser_control, page_events_carry_their_source_and_the_sinks_answer) {
  browser_fixture f;
  EXPECT_FALSE(f.browser->page_event(event_document_click, nullptr).has_value());  // no document yet
  f.browser->set_page(L"p", [](web_element& body) { body.add(L"a", L"link").href = L"h"; });
  f.browser->navigate(L"p");
  web_element* link = f.browser->document()->body.find_id(L"link");
  std::wstring source_href;
  f.browser->set_document_sink([&](browser_event_args& a) {
    web_element* src = f.browser->document()->event_source;
    source_href = src ? src->href : L"";
    if (a.id == event_document_click) a.result = 0;
  });
  // An answer of 0 is still an answer and must stay distinct from the empty result that the
  // unanswered mouse-over gives below.
  EXPECT_EQ(f.browser->page_event(event_document_click, link), 0);
  EXPECT_EQ(source_href, L"h");
  EXPECT_FALSE(f.browser->page_event(event_document_mouse_over, link).has_value());
  EXPECT_EQ(f.browser->document()->event_source, nullptr);  // only during the event
}

TEST(browser_control, a_new_window_request_is_the_hosts_to_cancel) {
  browser_fixture f;
  // The fixture's sink leaves new-window requests alone, so the cancel flag keeps its default of
  // false.
  EXPECT_FALSE(f.browser->request_new_window());
  f.browser->set_browser_sink([](browser_event_args& a) { a.cancel = a.id == event_new_window2; });
  EXPECT_TRUE(f.browser->request_new_window());
}

}  // namespace
}  // namespace pls::gui::testing

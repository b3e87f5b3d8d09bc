/*
 * Checks the version reader and the browser element against an in-memory registry and test
 * windows. The fixture's parent window records each WM_WEB_* message it receives and answers link
 * clicks with click_answer, so a test drives the control and then compares the recorded list.
 * Navigation completes within the call here, which is why results are checked straight after make
 * or NavigateTo. Tests clear seen before the step they examine, since creating the element already
 * produces messages.
 */
#include "console/toolkit/views/web_browser.h"

#include <gtest/gtest.h>

#include <functional>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/views/browser_version.h"
#include "console/toolkit/views/view_types.h"

namespace pls {
namespace {

using gui::testing::create_test_window;
using gui::testing::gui_driver;
using gui::testing::set_behaviour;
using testing::desc;
namespace controls = gui::controls;

// Parsing is checked first on plain strings, then through the registry, where a missing value and
// a null store must both give no version.
TEST(browser_version, the_major_number_is_read_with_bounds) {
  struct row {
    std::wstring text;
    std::optional<unsigned> major;
  };
  // The limit is that of a 32-bit unsigned number: 4294967295 is accepted, while 4294967296 gives
  // nothing instead of wrapping to 0. Text that does not start with a digit gives nothing either.
  const row rows[] = {{L"", std::nullopt},
                      {L"6", 6u},
                      {L"5.00.3700.1000", 5u},
                      {L"99999999999.1", std::nullopt},
                      {L"4294967295.0", 4294967295u},
                      {L"4294967296", std::nullopt},
                      {L"abc", std::nullopt},
                      {L".6", std::nullopt},
                      {L"11.0.9600", 11u}};
  for (const row& r : rows) EXPECT_EQ(ParseBrowserMajorVersion(r.text), r.major) << r.text;

  memory_registry store;
  EXPECT_EQ(ReadBrowserMajorVersion(&store), std::nullopt);
  EXPECT_EQ(ReadBrowserMajorVersion(nullptr), std::nullopt);
  store.set_string(registry_root::machine, "Software\\Microsoft\\Internet Explorer", "Version", "6.0.2900.2180");
  EXPECT_EQ(ReadBrowserMajorVersion(&store), 6u);
  // A stored value of 300 digits must be refused like any other number out of range, not cut down
  // to one that fits.
  store.set_string(registry_root::machine, "Software\\Microsoft\\Internet Explorer", "Version", std::string(300, '7'));
  EXPECT_EQ(ReadBrowserMajorVersion(&store), std::nullopt);
}

// The text is kept as a copy, because the sender's string is only good for the duration of the
// message.
struct seen_message {
  UINT msg;
  std::wstring text;
  LPARAM lParam;
};

// The element under a plain parent window that records what it is told and answers link clicks.
struct browser_fixture : ::testing::Test {
  browser_fixture() {
    // Set before any element exists, so the first navigation already reads its version from this
    // store.
    CWebBrowserTS::SetVersionSource(&store);
    parent = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 400, 300);
    set_behaviour(parent, [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
      // The seven messages have consecutive numbers, 1654 to 1660, so one range test picks them
      // out; nullopt leaves other messages to the window's usual handling.
      if (msg < WM_WEB_DOCUMENT_COMPLETE || msg > WM_WEB_NAVIGATE_ERROR) return std::nullopt;
      // Only these four carry a string in wParam. The others pass 0 there, which must not be read
      // as a pointer.
      const bool text =
          msg == WM_WEB_CONTEXT_MENU || msg == WM_WEB_LINK_OVER || msg == WM_WEB_LINK_OUT || msg == WM_WEB_LINK_CLICK;
      seen.push_back({msg, text ? reinterpret_cast<const wchar_t*>(wParam) : L"", lParam});
      return msg == WM_WEB_LINK_CLICK ? click_answer : 0;
    });
  }
  ~browser_fixture() override {
    // The element goes first, while its parent window still exists. The version source is reset
    // last, because store dies with the fixture and the static pointer would be left dangling.
    element.reset();
    DestroyWindow(parent);
    CWebBrowserTS::SetVersionSource(nullptr);
  }
  // Each call replaces the fixture's element, so a pointer from an earlier call is no longer
  // valid. An empty url leaves key 16 out of the description altogether.
  CWebBrowserTS* make(const std::wstring& url) {
    desc d(element_web_browser, L"web");
    d.align(0x3).offsets(0, 0, 300, 200).state(0x8);
    if (!url.empty()) d.set(toolkit_keys::web_url, url);
    element = std::make_unique<CWebBrowserTS>(nullptr, d);
    // The first page loads inside this call, so its messages are already in seen when make
    // returns.
    element->CreateBrowserWindow(parent);
    return element.get();
  }
  // Reduces the record to message numbers in order of arrival, so one comparison checks both which
  // were sent and their sequence.
  std::vector<UINT> messages() const {
    std::vector<UINT> out;
    for (const auto& m : seen) out.push_back(m.msg);
    return out;
  }
  // Must be called before make to take effect: the element reads its version at the first
  // navigation and keeps it.
  void version(const std::string& text) {
    store.set_string(registry_root::machine, "Software\\Microsoft\\Internet Explorer", "Version", text);
  }

  gui_driver gui;
  memory_registry store;
  HWND parent = nullptr;
  std::unique_ptr<CWebBrowserTS> element;
  std::vector<seen_message> seen;
  LRESULT click_answer = 0;
};

// Covers the chain from WM_INITDIALOG to the first completed document: control shown, sink
// answering the download query, fallback address opened and scrolling turned off.
TEST_F(browser_fixture, the_dialog_hosts_the_control_sized_to_it_and_opens_about_blank_without_an_address) {
  version("6.0");
  CWebBrowserTS* web = make(L"");
  ASSERT_TRUE(web->m_hWnd);
  HWND control = GetDlgItem(web->m_hWnd, web_browser_control_id);
  ASSERT_TRUE(control);
  EXPECT_TRUE(GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) << "shown at initialisation";
  ASSERT_NE(web->GetBrowser(), nullptr);
  EXPECT_EQ(web->GetBrowser()->url(), L"about:blank");
  EXPECT_EQ(web->GetBrowser()->download_control(), web_download_control);
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_WEB_BEFORE_NAVIGATE, WM_WEB_DOCUMENT_COMPLETE}));
  EXPECT_EQ(web->GetBrowser()->document()->body.attributes.at(L"scroll"), L"no");
  // Resizing the dialog to 320 by 210 sends WM_SIZE, and the control must take the same size.
  SetWindowPos(web->m_hWnd, nullptr, 0, 0, 320, 210, SWP_NOZORDER | SWP_NOMOVE);
  RECT r{};
  GetWindowRect(control, &r);
  EXPECT_EQ(r.right - r.left, 320);
  EXPECT_EQ(r.bottom - r.top, 210);
  // The parent contains the dialog, not the other way round, so it is not the element's own
  // window; the control is a descendant and is.
  EXPECT_FALSE(web->IsOwnWindow(parent));
  EXPECT_TRUE(web->IsOwnWindow(control));
}

TEST_F(browser_fixture, page_events_become_messages_with_the_link_s_address) {
  version("6.0");
  CWebBrowserTS* web = make(L"http://127.0.0.1/page");
  controls::browser_control* browser = web->GetBrowser();
  ASSERT_NE(browser, nullptr);
  // The body gets three children: a link with a picture inside, a picture outside any link, and a
  // paragraph without an id.
  browser->set_page(L"http://127.0.0.1/links", [](controls::web_element& body) {
    controls::web_element& a = body.add(L"a", L"first");
    a.href = L"http://127.0.0.1/one";
    a.add(L"img", L"inside");
    body.add(L"img", L"outside");
    body.add(L"p");
  });
  web->NavigateTo(L"http://127.0.0.1/links", 0);
  // The elements are looked up only after the navigation, since they belong to the document it
  // loaded.
  controls::web_element& body = browser->document()->body;
  controls::web_element* anchor = body.children[0].get();
  controls::web_element* inner = anchor->children[0].get();
  controls::web_element* outer = body.children[1].get();
  controls::web_element* plain = body.children[2].get();
  seen.clear();

  // page_event returns the result the sink set; nullopt means it set none, and mouse-over never
  // does.
  EXPECT_EQ(browser->page_event(controls::event_document_mouse_over, anchor), std::nullopt);
  browser->page_event(controls::event_document_mouse_out, inner);
  // The outer picture's parent is the body and the paragraph is neither link nor picture, so these
  // two events send nothing and only two messages remain.
  browser->page_event(controls::event_document_mouse_over, outer);
  browser->page_event(controls::event_document_click, plain);
  ASSERT_EQ(messages(), (std::vector<UINT>{WM_WEB_LINK_OVER, WM_WEB_LINK_OUT}));
  EXPECT_EQ(seen[0].text, L"http://127.0.0.1/one");
  EXPECT_EQ(seen[1].text, L"http://127.0.0.1/one") << "a picture inside a link counts as the link";

  seen.clear();
  EXPECT_EQ(browser->page_event(controls::event_document_click, inner), std::nullopt)
      << "any answer but 1 lets the browser follow the link";
  click_answer = 1;
  EXPECT_EQ(browser->page_event(controls::event_document_click, anchor), std::optional<long>(0)) << "1 cancels";
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_WEB_LINK_CLICK, WM_WEB_LINK_CLICK}));

  seen.clear();
  // Both calls return 0, so the browser's menu is suppressed either way, but only the anchor has
  // an id to report.
  EXPECT_EQ(browser->page_event(controls::event_document_context_menu, anchor), std::optional<long>(0));
  EXPECT_EQ(browser->page_event(controls::event_document_context_menu, plain), std::optional<long>(0));
  ASSERT_EQ(messages(), (std::vector<UINT>{WM_WEB_CONTEXT_MENU})) << "only elements with an id are reported";
  EXPECT_EQ(seen[0].text, L"first");
}

TEST_F(browser_fixture, navigation_errors_and_the_error_page_of_older_browsers_report_1660) {
  struct row {
    std::string version;  // empty: no value at all
    std::wstring url;
    bool error_page_reported;
  };
  // Version 5 reports the error page and version 6 does not. A missing or overflowing version
  // counts as 5 and so reports it. The last row has an old version but the bare file name, found
  // at position 0, which is not taken for the error page.
  const row rows[] = {{"5.50.4807", L"res://shdoclc.dll/dnserror.htm#http://x/", true},
                      {"", L"res://shdoclc.dll/dnserror.htm#http://x/", true},
                      {"99999999999.1", L"res://shdoclc.dll/dnserror.htm", true},
                      {"6.0.2900", L"res://shdoclc.dll/dnserror.htm#http://x/", false},
                      {"5.0", L"dnserror.htm", false}};
  for (const row& r : rows) {
    if (r.version.empty())
      store.delete_value(registry_root::machine, "Software\\Microsoft\\Internet Explorer", "Version");
    else
      version(r.version);
    CWebBrowserTS* web = make(L"");
    // Drops the messages of the about:blank page that make opened, so only the navigation under
    // test is counted.
    seen.clear();
    web->NavigateTo(r.url, 0);
    int errors = 0;
    for (const auto& m : seen)
      if (m.msg == WM_WEB_NAVIGATE_ERROR) {
        ++errors;
        EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(web->m_hWnd));
      }
    EXPECT_EQ(errors, r.error_page_reported ? 1 : 0) << r.version << " " << std::string(r.url.begin(), r.url.end());
  }
  version("6.0");
  CWebBrowserTS* web = make(L"");
  // Here the control itself reports the failure, so the message comes with version 6 as well, and
  // no completion follows.
  web->GetBrowser()->set_unreachable(L"http://127.0.0.1:1/");
  seen.clear();
  web->NavigateTo(L"http://127.0.0.1:1/", 0);
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_WEB_BEFORE_NAVIGATE, WM_WEB_NAVIGATE_ERROR}));
}

// Follows the flag through its whole cycle: cleared by the first page, set by NavigateTo, kept
// through a failed navigation and cleared by the next success.
TEST_F(browser_fixture, new_windows_are_cancelled_only_until_a_document_completes) {
  version("6.0");
  CWebBrowserTS* web = make(L"");
  controls::browser_control* browser = web->GetBrowser();
  ASSERT_NE(browser, nullptr);
  EXPECT_FALSE(browser->request_new_window()) << "the first page completed";
  browser->set_unreachable(L"http://127.0.0.1:1/");
  web->NavigateTo(L"http://127.0.0.1:1/", 0);
  EXPECT_TRUE(browser->request_new_window()) << "a navigation asked for: cancelled until it completes";
  web->NavigateTo(L"http://127.0.0.1/ok", 0);
  EXPECT_FALSE(browser->request_new_window());

  // A frame's completion ends the cancelling too, drops the cached document and is not told.
  web->NavigateTo(L"http://127.0.0.1:1/", 0);
  // The failed navigation completed nothing, so the document cached from the page before it is
  // still there.
  ASSERT_NE(web->CachedDocument(), nullptr);
  seen.clear();
  controls::browser_event_args frame;
  frame.id = controls::event_document_complete;
  // Any pointer other than the browser's own marks a frame; the address of seen merely serves as
  // one that differs.
  frame.frame = &seen;
  web->OnBrowserEvent(frame);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(web->CachedDocument(), nullptr);
  EXPECT_FALSE(web->CancelsNewWindows());
}

// The back and forward flags come from the control's command events, not from a history kept by
// the element: going from a to b enables back, and going back enables forward.
TEST_F(browser_fixture, back_and_forward_follow_the_control_and_nothing_works_without_a_browser) {
  version("6.0");
  CWebBrowserTS* web = make(L"http://127.0.0.1/a");
  EXPECT_FALSE(web->CanGoBack());
  web->NavigateTo(L"http://127.0.0.1/b", 0);
  EXPECT_TRUE(web->CanGoBack());
  web->GoBack();
  EXPECT_TRUE(web->CanGoForward());
  EXPECT_EQ(web->GetBrowser()->url(), L"http://127.0.0.1/a");
  // Destroying the window runs Disconnect through WM_DESTROY while the object lives on, so
  // browser_ is null and Navigate returns E_FAIL.
  DestroyWindow(web->m_hWnd);
  EXPECT_EQ(web->GetBrowser(), nullptr);
  EXPECT_EQ(web->Navigate(), static_cast<long>(0x80004005u));
}

// The page operations against a table of documents: a page is empty when its text is only white space and
// no picture sits anywhere under its body; focus goes to the element with id "focus" or to the body.
TEST_F(browser_fixture, page_operations_over_a_table_of_documents) {
  constexpr long e_fail = static_cast<long>(0x80004005u);
  // Each row builds one page and gives the expected IsPageEmpty answer and whether FocusElement
  // finds a target. The image row uses the tag "IMG" to check that case is ignored.
  struct row {
    const char* name;
    std::function<void(controls::web_element&)> build;  // null: no document has completed
    int empty;
    bool has_focus_element;
  } rows[] = {
      {"none loaded", nullptr, 1, false},
      {"empty body", [](controls::web_element&) {}, 1, false},
      {"white space only",
       [](controls::web_element& body) {
         body.text = L" \t\r\n";
         // White space spread over nested elements must still count as empty, because the text is
         // gathered from the whole tree.
         body.add(L"p", L"", L"   ").add(L"span", L"", L"\n");
       },
       1, false},
      {"text", [](controls::web_element& body) { body.add(L"div").add(L"p", L"", L"  hello "); }, 0, false},
      {"an image deep in the tree",
       [](controls::web_element& body) { body.add(L"div").add(L"table").add(L"tr").add(L"td").add(L"IMG"); }, 0, false},
      {"an element with id focus",
       [](controls::web_element& body) { body.add(L"form").add(L"div", L"", L" ").add(L"input", L"focus"); }, 1, true},
  };
  version("6.0");
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    CWebBrowserTS* web = nullptr;
    if (!r.build) {
      element = std::make_unique<CWebBrowserTS>(nullptr, desc(element_web_browser, L"web"));
      web = element.get();  // no window: its browser never completes a document
    } else {
      web = make(L"");
      web->GetBrowser()->set_page(L"http://127.0.0.1/page", r.build);
      web->NavigateTo(L"http://127.0.0.1/page", 0);
    }
    controls::web_document* document = nullptr;
    controls::web_element* body = nullptr;
    if (!r.build) {
      // The outputs must be null after a failure, and the focus calls below must simply do nothing
      // without a window or document.
      EXPECT_EQ(web->GetDocument(&document), e_fail);
      EXPECT_EQ(document, nullptr);
      EXPECT_EQ(web->GetBody(&body), e_fail);
      EXPECT_EQ(body, nullptr);
      EXPECT_EQ(web->IsPageEmpty(), 1);
      web->FocusElement();
      web->FocusBody();
      web->SetFocus();
      continue;
    }
    ASSERT_EQ(web->GetDocument(&document), 0);
    EXPECT_EQ(document, web->GetBrowser()->document());
    ASSERT_EQ(web->GetBody(&body), 0);
    EXPECT_EQ(body, &document->body);
    EXPECT_EQ(web->IsPageEmpty(), r.empty);

    // Cleared first, so that a page without the focus element is seen to leave it null, not to
    // fall back to the body.
    document->focused = nullptr;
    web->FocusElement();
    EXPECT_EQ(document->focused, r.has_focus_element ? document->body.find_id(L"focus") : nullptr);
    web->FocusBody();
    EXPECT_EQ(document->focused, &document->body);

    // Both focuses are moved away first, so the checks below can only pass if SetFocus sets the
    // two of them itself.
    document->focused = nullptr;
    ::SetFocus(parent);
    web->SetFocus();
    // The control has no child windows here, so the walk to the innermost child ends at the
    // control.
    EXPECT_EQ(::GetFocus(), GetDlgItem(web->m_hWnd, web_browser_control_id));
    EXPECT_EQ(document->focused, &document->body);
  }
}

}  // namespace
}  // namespace pls

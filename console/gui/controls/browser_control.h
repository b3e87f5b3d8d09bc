#pragma once
// The web browser control as the console hosts it: a window class that keeps an address, a history and a
// small document model, and tells its event sinks what a browser control tells its host: the download
// settings it asks for, each navigation before it starts, a failed navigation, changes of the back and
// forward commands, new-window requests, document completion and page events. Pages are neither fetched
// nor rendered: a navigation completes at once with the content given for its address (an empty body
// when none was given). GUI thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/gui/controls/win_controls.h"

namespace pls::gui::controls {

inline constexpr wchar_t browser_class[] = L"{8856F961-340A-11D0-A96B-00C04FD705A2}";

// Event identifiers, as the host's sink receives them.
inline constexpr int event_before_navigate = 250;
inline constexpr int event_navigate_error = 271;
inline constexpr int event_document_complete = 259;
inline constexpr int event_command_state_change = 105;
inline constexpr int event_new_window = 107;
inline constexpr int event_new_window2 = 251;
inline constexpr int event_ambient_download_control = -5512;
inline constexpr int event_document_context_menu = 1023;
inline constexpr int event_document_mouse_over = static_cast<int>(0x80010008u);
inline constexpr int event_document_mouse_out = static_cast<int>(0x80010009u);
inline constexpr int event_document_click = -600;

// Commands of event_command_state_change.
inline constexpr int command_forward = 1;
inline constexpr int command_back = 2;

// One element of a page: tag names are kept in lower case.
struct web_element {
  std::wstring tag;
  std::wstring id;
  std::wstring text;  // the element's own text, before its children's
  std::wstring href;  // anchors only
  std::map<std::wstring, std::wstring> attributes;
  std::vector<std::unique_ptr<web_element>> children;
  web_element* parent = nullptr;

  web_element& add(std::wstring child_tag, std::wstring child_id = {}, std::wstring child_text = {});
  // The element's text and that of everything under it, in document order.
  std::wstring inner_text() const;
  // Elements such as images hold no children.
  bool can_have_children() const;
  web_element* find_id(const std::wstring& wanted);
};

struct web_document {
  std::wstring url;
  web_element body{L"body", {}, {}, {}, {}, {}, nullptr};
  web_element* focused = nullptr;
  web_element* event_source = nullptr;  // the element the current page event came from
};

struct browser_event_args {
  int id = 0;
  std::wstring url;             // navigations and completions
  const void* frame = nullptr;  // completion: the browser whose document completed
  int command = 0;              // event_command_state_change
  bool enable = false;          // event_command_state_change
  bool cancel = false;          // before_navigate, new windows: set by the sink to stop
  std::optional<long> result;   // the sink's answer to ambient and page events
};
using browser_sink = std::function<void(browser_event_args&)>;

class browser_control {
 public:
  // The sink of the control's own events, and the sink of the current document's page events.
  void set_browser_sink(browser_sink sink) { browser_sink_ = std::move(sink); }
  void set_document_sink(browser_sink sink) { document_sink_ = std::move(sink); }

  // What a page at `url` holds; later navigations there build their body with it.
  void set_page(const std::wstring& url, std::function<void(web_element& body)> build);
  // Navigations to `url` fail from now on.
  void set_unreachable(const std::wstring& url) { unreachable_.insert(url); }

  // Asks the download settings, announces the navigation (the sink may cancel it), then either reports
  // the error or loads the page, moves the history and completes the document. S_OK unless `url` is empty.
  long navigate(const std::wstring& url, int flags = 0);
  bool go_back();
  bool go_forward();
  void refresh();
  void stop() {}
  bool can_go_back() const { return position_ > 0; }
  bool can_go_forward() const { return position_ + 1 < history_.size(); }

  // Asks the host whether a new window may open; true when the host cancelled it.
  bool request_new_window();
  // A page event from `source` (mouse over and out, click, context menu) to the document sink; its answer.
  std::optional<long> page_event(int id, web_element* source);

  std::wstring url() const { return document_ ? document_->url : std::wstring(); }
  int last_flags() const { return last_flags_; }
  long download_control() const { return download_control_; }
  web_document* document() { return document_.get(); }

 private:
  void fire(browser_event_args& args) const;
  void load(const std::wstring& url);
  void report_commands() const;

  browser_sink browser_sink_;
  browser_sink document_sink_;
  std::map<std::wstring, std::function<void(web_element&)>> pages_;
  std::set<std::wstring> unreachable_;
  std::unique_ptr<web_document> document_;
  std::vector<std::wstring> history_;
  size_t position_ = 0;
  int last_flags_ = 0;
  long download_control_ = 0;
};

// The control kept by a window of browser_class (null for other windows).
browser_control* browser_of(HWND h);

}  // namespace pls::gui::controls

/*
 * Keeps a page tree, a history and a current document for each browser window, and turns what
 * happens to them into calls of two sinks. A new address first has to pass the browser sink and
 * the unreachable list; only then does it change the history, report the commands and load. Back,
 * forward and refresh load straight from the history. Each load replaces the document, so element
 * pointers taken from the old one must not be used after it.
 */
#include "console/gui/controls/browser_control.h"

#include <cwctype>

#include "console/gui/controls/control_base.h"

namespace pls::gui::controls {

// The tag is lowered because can_have_children compares it with lower-case names. The returned
// reference survives later additions, since the vector holds pointers and not the elements
// themselves. Children point back at this element, so it must stay where it is in memory.
web_element& web_element::add(std::wstring child_tag, std::wstring child_id, std::wstring child_text) {
  for (auto& c : child_tag) c = static_cast<wchar_t>(std::towlower(c));
  auto child = std::make_unique<web_element>();
  child->tag = std::move(child_tag);
  child->id = std::move(child_id);
  child->text = std::move(child_text);
  child->parent = this;
  children.push_back(std::move(child));
  return *children.back();
}

std::wstring web_element::inner_text() const {
  std::wstring all = text;
  for (const auto& c : children) all += c->inner_text();
  return all;
}

bool web_element::can_have_children() const { return tag != L"img" && tag != L"br" && tag != L"input"; }

// Searches depth first, so the first match in document order wins when ids repeat. An empty id
// matches the first element without one, which for a plain body is the body itself.
web_element* web_element::find_id(const std::wstring& wanted) {
  if (id == wanted) return this;
  for (auto& c : children) {
    if (web_element* found = c->find_id(wanted)) return found;
  }
  return nullptr;
}

// A builder given again for the same address replaces the former one. A document already shown
// keeps its content until the address is loaded again.
void browser_control::set_page(const std::wstring& url, std::function<void(web_element&)> build) {
  pages_[url] = std::move(build);
}

namespace {

browser_event_args event_args(int id, const std::wstring& url = {}) {
  browser_event_args args;
  args.id = id;
  args.url = url;
  return args;
}

}  // namespace

void browser_control::fire(browser_event_args& args) const {
  if (browser_sink_) browser_sink_(args);
}

// The enable flags are worked out from position_, so callers move it first. After going back from
// b to a in the history a, b, forward is reported enabled and back disabled.
void browser_control::report_commands() const {
  browser_event_args forward = event_args(event_command_state_change);
  forward.command = command_forward;
  forward.enable = can_go_forward();
  fire(forward);
  browser_event_args back = event_args(event_command_state_change);
  back.command = command_back;
  back.enable = can_go_back();
  fire(back);
}

// A new document for `url`, then its completion for the top-level frame.
void browser_control::load(const std::wstring& url) {
  document_ = std::make_unique<web_document>();
  document_->url = url;
  // The builder runs on each load, so changes made to an earlier document of this address are not
  // carried over.
  if (auto page = pages_.find(url); page != pages_.end()) page->second(document_->body);
  browser_event_args done = event_args(event_document_complete, url);
  done.frame = this;
  fire(done);
}

// A cancelled or failed navigation also returns 0; the caller learns of it only through the
// events. The flags and download settings are updated even then.
long browser_control::navigate(const std::wstring& url, int flags) {
  constexpr long invalid_argument = static_cast<long>(0x80070057u);
  if (url.empty()) return invalid_argument;
  last_flags_ = flags;
  browser_event_args ambient = event_args(event_ambient_download_control);
  fire(ambient);
  download_control_ = ambient.result.value_or(0);
  browser_event_args before = event_args(event_before_navigate, url);
  fire(before);
  if (before.cancel) return 0;
  if (unreachable_.count(url)) {
    browser_event_args error = event_args(event_navigate_error, url);
    fire(error);
    return 0;
  }
  // With the history a, b, c and position 0, the resize leaves a, and the new address d makes it
  // a, d with position 1. An empty history is skipped, as resizing it to 1 would create a blank
  // entry.
  if (!history_.empty()) history_.resize(position_ + 1);  // a new address drops the forward entries
  history_.push_back(url);
  position_ = history_.size() - 1;
  report_commands();
  load(url);
  return 0;
}

bool browser_control::go_back() {
  if (!can_go_back()) return false;
  --position_;
  report_commands();
  load(history_[position_]);
  return true;
}

bool browser_control::go_forward() {
  if (!can_go_forward()) return false;
  ++position_;
  report_commands();
  load(history_[position_]);
  return true;
}

void browser_control::refresh() {
  if (!history_.empty()) load(history_[position_]);
}

bool browser_control::request_new_window() {
  browser_event_args ask = event_args(event_new_window2);
  fire(ask);
  return ask.cancel;
}

std::optional<long> browser_control::page_event(int id, web_element* source) {
  if (!document_ || !document_sink_) return std::nullopt;
  // The source is readable through the document only while the sink runs, and is cleared before
  // the answer is returned.
  document_->event_source = source;
  browser_event_args args = event_args(id, document_->url);
  document_sink_(args);
  document_->event_source = nullptr;
  return args.result;
}

namespace {

struct browser_state {
  browser_control control;
};

LRESULT CALLBACK browser_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  browser_state* s = state_hook<browser_state>(h, msg);
  if (s && (msg == WM_PAINT || msg == WM_PRINTCLIENT)) {
    // Nothing of the page is drawn: the control shows its parent's background.
    return paint_message(h, msg, wParam, [h](HDC dc) {
      RECT r = client_rect(h);
      FillRect(dc, &r, parent_brush(h, dc, WM_CTLCOLORSTATIC));
    });
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

browser_control* browser_of(HWND h) {
  wchar_t name[64] = {};
  // The class is checked before the state is read, because the windows of other classes keep state
  // of another type or none.
  if (!h || GetClassNameW(h, name, 64) == 0 || std::wstring(name) != browser_class) return nullptr;
  browser_state* s = state_of<browser_state>(h);
  return s ? &s->control : nullptr;
}

void register_browser_class() { register_control_class(browser_class, browser_proc, 0, IDC_ARROW); }

}  // namespace pls::gui::controls

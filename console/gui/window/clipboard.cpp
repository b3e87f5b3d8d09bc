/*
 * Keeps the last text put in each selection and asks the installed hooks first when pasting.
 */
#include "console/gui/window/clipboard.h"

namespace pls::gui {
namespace {

clipboard_hooks& hooks() {
  static clipboard_hooks h;
  return h;
}

std::wstring& kept(selection_kind kind) {
  static std::wstring clipboard, primary;
  return kind == selection_kind::clipboard ? clipboard : primary;
}

}  // namespace

void set_clipboard_hooks(const clipboard_hooks& h) { hooks() = h; }

// The text is kept even when a hook takes it, for a later fetch that gives no answer.
void put_selection(selection_kind kind, const std::wstring& text) {
  kept(kind) = text;
  if (hooks().offer) hooks().offer(kind, text);
}

std::wstring get_selection(selection_kind kind) {
  // An empty string from the hook counts as an answer; only nullopt falls back to the kept text.
  if (hooks().fetch)
    if (std::optional<std::wstring> t = hooks().fetch(kind)) return *t;
  return kept(kind);
}

}  // namespace pls::gui

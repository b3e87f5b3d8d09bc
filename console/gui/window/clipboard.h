#pragma once
// The clipboard and the primary selection (the last text selected, pasted with the middle button) as
// the edits copy to and paste from them. Without a display they stay inside the process; a display
// backend installs hooks that take them to the desktop's selections, so other programs see what is
// copied here and what they copy pastes here. GUI thread only.
#include <optional>
#include <string>

namespace pls::gui {

enum class selection_kind { clipboard, primary };

struct clipboard_hooks {
  // Takes the selection with `text` as its content.
  void (*offer)(selection_kind kind, const std::wstring& text) = nullptr;
  // The selection's text (empty when nobody holds it), or nothing when the display could not say.
  std::optional<std::wstring> (*fetch)(selection_kind kind) = nullptr;
};
void set_clipboard_hooks(const clipboard_hooks& hooks);

void put_selection(selection_kind kind, const std::wstring& text);
std::wstring get_selection(selection_kind kind);

}  // namespace pls::gui

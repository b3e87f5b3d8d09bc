// Texts with a link come from skins and language files in user folders: any text must parse into a shown
// text that is the input minus exactly the removed tags (and the underlined tooltip section), with the link
// inside it, and lay out in a fixed rectangle with the link's box starting inside the rectangle and at most
// one line break inserted, right before the link.
//
// Input: bytes, each one character (bytes from 0x80 stand for characters from 0x100 up).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/gui/draw/win_draw.h"
#include "console/toolkit/core/drawing.h"
#include "console/toolkit/views/link_markup.h"

namespace pls {
namespace {

void check_parse(const std::wstring& text, const link_markup& m) {
  if (!m.found) {
    if (m.shown != text || m.position != -1) std::abort();
    return;
  }
  const size_t at = static_cast<size_t>(m.position);
  // "<a>" and "</a>", and maybe "<u>", the tooltip and "</u>".
  if (m.shown.size() > text.size()) std::abort();
  const size_t removed = text.size() - m.shown.size();
  if (!(removed == 7 && m.tooltip.empty()) && removed != 14 + m.tooltip.size()) std::abort();
  if (!m.tooltip.empty() && text.find(m.tooltip) == std::wstring::npos) std::abort();
  if (at > m.shown.size() || at + m.link.size() > m.shown.size()) std::abort();
  if (m.shown.compare(at, m.link.size(), m.link) != 0) std::abort();
  // Before the link and after it, the text is kept as it was.
  if (text.compare(0, at, m.shown, 0, at) != 0) std::abort();
  const size_t after = at + m.link.size();
  if (text.compare(text.size() - (m.shown.size() - after), std::wstring::npos, m.shown, after) != 0) std::abort();
}

void check_layout(const link_markup& m, HDC dc) {
  if (!m.found) return;
  for (const RECT area : {RECT{10, 20, 130, 80}, RECT{0, 0, 1, 1}, RECT{5, 5, 5, 5}}) {
    std::wstring shown = m.shown;
    const link_box box = LayoutLink(dc, shown, m.position, m.link, area, area);
    if (box.x < area.left || box.y < area.top || box.height < 0) std::abort();
    if (box.newline_inserted) {
      std::wstring expected = m.shown;
      expected.insert(static_cast<size_t>(m.position), 1, L'\n');
      if (shown != expected) std::abort();
    } else if (shown != m.shown) {
      std::abort();
    }
  }
}

}  // namespace

// Fontconfig keeps its configuration for the life of the process and frees it at no point: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::wstring text;
  text.reserve(size);
  for (size_t i = 0; i < size; ++i)
    text += data[i] < 0x80 ? static_cast<wchar_t>(data[i]) : static_cast<wchar_t>(0x100 + data[i]);
  const link_markup m = ParseLinkMarkup(text);
  check_parse(text, m);
  static HDC dc = [] {
    ScreenDC screen;
    HDC memory = CreateCompatibleDC(screen);
    SelectObject(memory, GetSkinFont(nullptr, 0, 0));
    return memory;
  }();
  check_layout(m, dc);
  return 0;
}

}  // namespace pls

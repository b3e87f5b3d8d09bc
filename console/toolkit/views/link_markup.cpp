#include "console/toolkit/views/link_markup.h"

#include <algorithm>
#include <climits>

namespace pls {

namespace {

// Tags are ASCII: folding only ASCII letters keeps every index of the copy equal to the original's.
std::wstring ascii_lower(const std::wstring& text) {
  std::wstring lower = text;
  for (wchar_t& c : lower)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return lower;
}

int clamp_int(size_t n) { return static_cast<int>(std::min<size_t>(n, INT_MAX)); }

// Height and width of `text` drawn with word breaks in a copy of `r`.
SIZE measure(HDC dc, const std::wstring& text, const RECT& r) {
  RECT m = r;
  DrawTextW(dc, text.c_str(), clamp_int(text.size()), &m, DT_CALCRECT | DT_WORDBREAK);
  return SIZE{m.right - m.left, m.bottom - m.top};
}

}  // namespace

link_markup ParseLinkMarkup(const std::wstring& text) {
  link_markup out;
  out.shown = text;
  const std::wstring lower = ascii_lower(text);
  const size_t open = lower.find(L"<a>");
  const size_t close = lower.find(L"</a>");
  if (open == std::wstring::npos || close == std::wstring::npos || open > close) return out;
  std::wstring inner = text.substr(open + 3, close - open - 3);
  const std::wstring inner_lower = lower.substr(open + 3, close - open - 3);
  const size_t u_open = inner_lower.find(L"<u>");
  const size_t u_close = inner_lower.find(L"</u>");
  if (u_open != std::wstring::npos && u_close != std::wstring::npos && u_open < u_close) {
    out.tooltip = inner.substr(u_open + 3, u_close - u_open - 3);
    inner = inner.substr(0, u_open) + inner.substr(u_close + 4);
  }
  out.found = true;
  out.link = inner;
  out.position = clamp_int(open);
  out.shown = text.substr(0, open) + inner + text.substr(close + 4);
  return out;
}

link_box LayoutLink(HDC dc, std::wstring& shown, int position, const std::wstring& link, const RECT& area,
                    const RECT& placed) {
  link_box box;
  if (position < 0 || static_cast<size_t>(position) > shown.size()) return box;
  const size_t at = static_cast<size_t>(position);
  const int line_height = measure(dc, L"t", area).cy;
  const std::wstring prefix = shown.substr(0, at);
  const SIZE p = measure(dc, prefix, area);
  const size_t link_end = std::min(shown.size(), at + link.size());
  const int through_link = measure(dc, shown.substr(0, link_end), area).cy;
  box.x = area.left;
  box.y = area.top;
  box.width = area.right - area.left;
  box.height = line_height;
  if (p.cy == 0) {
    box.height = through_link;
  } else if (through_link > p.cy) {
    // The link goes on past the prefix's last line: when it would not start there anyway, it starts a
    // new line of its own.
    const int joined = measure(dc, prefix + link, area).cy;
    const int broken = measure(dc, prefix + L"\n" + link, area).cy;
    if (joined == broken) {
      shown.insert(at, 1, L'\n');
      box.newline_inserted = true;
    }
    box.y = area.top + p.cy;
  } else if (through_link == line_height) {
    box.x = area.left + p.cx;
  } else {
    // The link starts on the last line of a prefix of several lines: cut words off the prefix's end
    // until the rest ends a line higher; what was cut is the start of that last line.
    std::wstring rest = prefix, tail;
    int rest_height = 0;
    do {
      const size_t cut = rest.find_last_of(L" \n\r\t");
      if (cut == std::wstring::npos) {
        tail = rest + tail;
        rest.clear();
      } else {
        tail = rest.substr(cut) + tail;
        rest.erase(cut);
      }
      rest_height = rest.empty() ? 0 : measure(dc, rest, placed).cy;
    } while (!rest.empty() && rest_height >= p.cy);
    tail.erase(0, std::min(tail.find_first_not_of(L' '), tail.size()));
    box.x = area.left + measure(dc, tail, area).cx;
    box.y = area.top + rest_height;
  }
  return box;
}

}  // namespace pls

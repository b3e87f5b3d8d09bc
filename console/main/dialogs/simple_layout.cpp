#include "console/main/dialogs/simple_layout.h"

#include <algorithm>
#include <string_view>

namespace pls {

namespace {

constexpr int margin = 10;
constexpr int wrap_reserve = 30;  // room the wrap limit keeps beside the text column
constexpr int check_box_room = 20;
constexpr int check_row_minimum = 20;
constexpr int button_row_gap = 20;
constexpr int keep_clear_gap = 8;  // between the box and the part it keeps clear of

// The longest prefix of `line` no wider than `max_width`, found by doubling then halving, so that a long
// line costs a few measurements of short prefixes instead of one per word.
// `probe` is the caller's buffer for the prefixes measured, kept from line to line: a fresh string per
// measurement would be a fresh block, of up to the text's size, each time.
size_t FittingLength(std::wstring_view line, int max_width, const std::function<int(const std::wstring&)>& width,
                     std::wstring& probe) {
  const size_t n = line.size();
  const auto fits = [&](size_t length) {
    probe.assign(line.data(), length);
    return width(probe) <= max_width;
  };
  size_t good = 0, bad = n + 1;
  for (size_t probe = std::min<size_t>(n, 32);; probe = std::min(n, probe * 2)) {
    if (!fits(probe)) {
      bad = probe;
      break;
    }
    good = probe;
    if (probe == n) return n;
  }
  while (bad - good > 1) {
    const size_t mid = good + (bad - good) / 2;
    (fits(mid) ? good : bad) = mid;
  }
  return good;
}

RECT ltwh(int left, int top, SIZE size) { return RECT{left, top, size.cx, size.cy}; }

// Sizes come from skins and texts: each side is kept within [0, a million] so the sums below stay in range.
constexpr LONG size_limit = 1000000;
SIZE sane(SIZE s) { return SIZE{std::clamp<LONG>(s.cx, 0, size_limit), std::clamp<LONG>(s.cy, 0, size_limit)}; }
simple_layout_element sane(simple_layout_element e) { return {e.present, sane(e.size)}; }

}  // namespace

std::wstring WrapLines(const std::wstring& text, int max_width, const std::function<int(const std::wstring&)>& width) {
  // With no room at all every word would stand alone; the text is left as it is.
  if (max_width <= 0) return text;
  std::wstring out;
  std::wstring probe;
  size_t start = 0;
  bool first = true;
  const auto emit = [&](std::wstring_view line) {
    if (!first) out += L'\n';
    out += line;
    first = false;
  };
  for (;;) {
    const size_t feed = text.find(L'\n', start);
    // A view that moves past each emitted line: erasing the front of a copy would cost the text's length
    // per line.
    std::wstring_view rest(text.data() + start, (feed == std::wstring::npos ? text.size() : feed) - start);
    for (;;) {
      const size_t fit = FittingLength(rest, max_width, width, probe);
      if (fit == rest.size()) {
        emit(rest);
        break;
      }
      // Cut at the last space that leaves a fitting line; when none does, after the first word.
      size_t cut = rest.rfind(L' ', fit);
      if (cut == std::wstring_view::npos) cut = rest.find(L' ');
      if (cut == std::wstring_view::npos) {
        emit(rest);
        break;
      }
      emit(rest.substr(0, cut));
      rest.remove_prefix(cut + 1);
    }
    if (feed == std::wstring::npos) break;
    start = feed + 1;
  }
  return out;
}

SIZE SimpleDialogWrapLimits(SIZE max_track, SIZE frame, int icon_width) {
  // Each side as the layout takes it: a skin's size of any value leaves the differences in range, and an
  // icon the layout counts as 0 wide takes no room from the text here either.
  const SIZE track = sane(max_track), edge = sane(frame);
  const LONG icon = sane(SIZE{icon_width, 0}).cx;
  return SIZE{track.cx - icon - edge.cx - wrap_reserve, track.cy - edge.cy};
}

simple_layout_result LayOutSimpleDialog(const simple_layout_input& given) {
  simple_layout_input in = given;
  for (auto* e : {&in.icon, &in.text, &in.label, &in.input, &in.check}) *e = sane(*e);
  for (SIZE& b : in.buttons) b = sane(b);
  in.frame = sane(in.frame);
  simple_layout_result out;
  const SIZE pic = in.icon.present ? in.icon.size : SIZE{0, 0};

  // The button row: every button at the size of the largest.
  int bw = 0, bh = 0;
  for (const SIZE& b : in.buttons) {
    bw = std::max(bw, static_cast<int>(b.cx));
    bh = std::max(bh, static_cast<int>(b.cy));
  }
  const int n = static_cast<int>(in.buttons.size());
  const int row_width = (bw + margin) * n - margin;

  const SIZE text = in.text.present ? in.text.size : SIZE{0, 0};
  const SIZE label = in.label.present ? in.label.size : SIZE{0, 0};
  const SIZE input = in.input.present ? in.input.size : SIZE{0, 0};
  SIZE check{0, 0};
  if (in.check.present)
    check = SIZE{in.check.size.cx + check_box_room, std::max<LONG>(in.check.size.cy, check_row_minimum)};

  const int column = std::max(
      {static_cast<int>(text.cx), static_cast<int>(label.cx), static_cast<int>(check.cx), static_cast<int>(input.cx)});
  const int icon_room = in.icon.present ? pic.cx + margin : 0;
  const int width = std::max(column + icon_room, row_width) + 2 * margin;
  const int column_left = icon_room + margin;

  int height = 0, parts = 0;
  for (const auto* e : {&in.text, &in.label, &in.input})
    if (e->present) {
      height += e->size.cy;
      ++parts;
    }
  if (parts) height += margin * (parts - 1);
  const int row_height = std::max(height, static_cast<int>(pic.cy));
  const int label_offset = in.text.present ? text.cy + margin : 0;
  const int input_offset = in.label.present ? label_offset + label.cy + margin : label_offset;
  const int above_buttons = in.check.present ? row_height + check.cy + margin : row_height;
  const int buttons_top = above_buttons + button_row_gap;
  int client_height = above_buttons + button_row_gap;
  if (bh) client_height += bh + margin;

  const int column_top = (row_height - height) / 2 + margin;
  if (in.icon.present) out.icon = ltwh(margin, (row_height - pic.cy) / 2 + margin, pic);
  if (in.text.present) out.text = ltwh(column_left + (column - text.cx) / 2, column_top, text);
  if (in.label.present) out.label = ltwh(column_left, column_top + label_offset, label);
  if (in.input.present) out.input = ltwh(column_left, column_top + input_offset, input);
  if (in.check.present) out.check = ltwh((width - check.cx) / 2, row_height + margin, check);
  int left = (width - row_width) / 2;
  for (int i = 0; i < n; ++i, left += bw + margin) out.buttons.push_back(RECT{left, buttons_top, bw, bh});
  out.client_width = width;
  out.client_height = client_height;

  // The box is centred on its owner, then kept inside the work area. A box larger than the work area
  // (an unbreakable word, a text of many lines) is cut down to it, so that it never hangs off the screen.
  const RECT& w = in.work;
  const int ww = std::min(width + static_cast<int>(in.frame.cx), std::max(0, static_cast<int>(w.right - w.left)));
  const int wh =
      std::min(client_height + static_cast<int>(in.frame.cy), std::max(0, static_cast<int>(w.bottom - w.top)));
  const RECT o = in.has_owner ? in.owner : RECT{0, 0, 0, 0};
  int x = o.left + ((o.right - o.left) - ww) / 2;
  int y = o.top + ((o.bottom - o.top) - wh) / 2;
  if (x < w.left)
    x = w.left;
  else if (x + ww > w.right)
    x = w.right - ww;
  if (y < w.top)
    y = w.top;
  else if (y + wh > w.bottom)
    y = w.bottom - wh;
  if (in.has_keep_clear) {
    // Moved off the part it would cover: below it, above it, right of it or left of it, whichever first
    // lies whole inside the work area; when none does the box stays where it is.
    const RECT& k = in.keep_clear;
    const auto covers = [&](int left, int top) {
      return left < k.right && k.left < left + ww && top < k.bottom && k.top < top + wh;
    };
    const auto inside = [&](int left, int top) {
      return left >= w.left && top >= w.top && left + ww <= w.right && top + wh <= w.bottom;
    };
    if (covers(x, y)) {
      const POINT places[] = {{x, static_cast<int>(k.bottom) + keep_clear_gap},
                              {x, static_cast<int>(k.top) - keep_clear_gap - wh},
                              {static_cast<int>(k.right) + keep_clear_gap, y},
                              {static_cast<int>(k.left) - keep_clear_gap - ww, y}};
      for (const POINT& p : places)
        if (inside(p.x, p.y)) {
          x = p.x;
          y = p.y;
          break;
        }
    }
  }
  out.window = RECT{x, y, ww, wh};
  return out;
}

}  // namespace pls

// "SysAnimate32": opens a clip file (a RIFF "AVI " file, read by avi_clip), plays it on a timer at the
// clip's frame rate and draws the current frame. With ACS_TRANSPARENT the colour of the first frame's
// top-left pixel shows the parent's background (the WM_CTLCOLORSTATIC brush) instead; ACS_CENTER centres
// the clip in the control. A hidden control keeps its place in the clip but lets its timer go until it
// is painted again, so clips on pages not shown never wake the program. GUI thread only.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "console/gui/base/text_codec.h"
#include "console/gui/controls/avi_clip.h"
#include "console/gui/controls/control_base.h"
#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::controls {
namespace {

constexpr UINT_PTR frame_timer = 1;
// Clips are small pictures; a larger file is not one.
constexpr std::streamoff max_clip_file = 64 << 20;
// Bounds on the frame period a clip may ask for.
constexpr uint32_t min_period_ms = 10, max_period_ms = 10000;

struct animate_state {
  std::optional<avi_clip> clip;
  bool playing = false;
  bool paused = false;  // playing, but hidden: no timer until the next paint
  size_t frame = 0;
  size_t first = 0, last = 0;
  UINT repeats_left = 0;  // UINT(-1): for ever
};

std::optional<avi_clip> open_clip(const std::wstring& path) {
  std::ifstream in(utf8_from_wide(path), std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > max_clip_file) return std::nullopt;
  in.seekg(0);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return read_avi_clip(bytes);
}

UINT period_ms(const avi_clip& clip) {
  return std::clamp<uint32_t>(clip.frame_period_us / 1000, min_period_ms, max_period_ms);
}

void stop(HWND h, animate_state* s) {
  if (s->playing && !s->paused) KillTimer(h, frame_timer);
  s->playing = false;
  s->paused = false;
}

void show_frame(HWND h, animate_state* s, size_t frame) {
  s->frame = frame;
  InvalidateRect(h, nullptr, FALSE);
}

// ACM_PLAY: repeat count, and the first and last frame (0xFFFF: the clip's last).
BOOL play(HWND h, animate_state* s, UINT repeats, WORD from, WORD to) {
  if (!s->clip) return FALSE;
  const size_t count = s->clip->frames.size();
  const size_t last = to == 0xFFFF ? count - 1 : to;
  if (from >= count || last >= count || from > last) return FALSE;
  stop(h, s);
  s->first = from;
  s->last = last;
  show_frame(h, s, from);
  if (repeats == 0) return TRUE;
  s->repeats_left = repeats;
  s->playing = true;
  SetTimer(h, frame_timer, period_ms(*s->clip), nullptr);
  return TRUE;
}

void next_frame(HWND h, animate_state* s) {
  if (!s->playing || !s->clip) return;
  if (s->frame < s->last) {
    show_frame(h, s, s->frame + 1);
    return;
  }
  if (s->repeats_left != static_cast<UINT>(-1) && --s->repeats_left == 0) {
    stop(h, s);
    return;
  }
  show_frame(h, s, s->first);
}

void paint(HWND h, animate_state* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r = client_rect(h);
  HBRUSH background = parent_brush(h, dc, WM_CTLCOLORSTATIC);
  const int cw = r.right - r.left, ch = r.bottom - r.top;
  if (!s->clip || cw <= 0 || ch <= 0) {
    FillRect(dc, &r, background);
    EndPaint(h, &ps);
    return;
  }
  // The frame is put together off the screen: the background first, then the clip's pixels over it.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = cw;
  info.bmiHeader.biHeight = -ch;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP canvas = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!memory || !canvas || !bits) {
    FillRect(dc, &r, background);
  } else {
    HGDIOBJ old = SelectObject(memory, canvas);
    FillRect(memory, &r, background);
    const avi_clip& clip = *s->clip;
    const bool transparent = style_of(h) & ACS_TRANSPARENT;
    const uint32_t key = clip.frames.front().front();
    const int ox = (style_of(h) & ACS_CENTER) ? (cw - clip.width) / 2 : 0;
    const int oy = (style_of(h) & ACS_CENTER) ? (ch - clip.height) / 2 : 0;
    const std::vector<uint32_t>& frame = clip.frames[std::min(s->frame, clip.frames.size() - 1)];
    auto* out = static_cast<uint32_t*>(bits);
    for (int y = std::max(0, -oy); y < clip.height && y + oy < ch; ++y)
      for (int x = std::max(0, -ox); x < clip.width && x + ox < cw; ++x) {
        const uint32_t p = frame[static_cast<size_t>(y) * clip.width + x];
        if (transparent && p == key) continue;
        out[static_cast<size_t>(y + oy) * cw + (x + ox)] = p;
      }
    BitBlt(dc, 0, 0, cw, ch, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
  }
  if (canvas) DeleteObject(canvas);
  if (memory) DeleteDC(memory);
  EndPaint(h, &ps);
}

LRESULT CALLBACK animate_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  animate_state* s = state_hook<animate_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  switch (msg) {
    case ACM_OPENW: {
      stop(h, s);
      auto path = reinterpret_cast<LPCWSTR>(lParam);
      s->clip = path && !IS_INTRESOURCE(path) ? open_clip(path) : std::nullopt;  // a null path closes the clip
      s->frame = 0;
      InvalidateRect(h, nullptr, TRUE);
      if (s->clip && (style_of(h) & ACS_AUTOPLAY)) play(h, s, static_cast<UINT>(-1), 0, 0xFFFF);
      return s->clip ? TRUE : FALSE;
    }
    case ACM_PLAY: return play(h, s, static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
    case ACM_STOP: stop(h, s); return TRUE;
    case ACM_ISPLAYING: return s->playing;
    case WM_TIMER:
      if (wParam != frame_timer) return 0;
      if (s->playing && !IsWindowVisible(h)) {
        KillTimer(h, frame_timer);
        s->paused = true;
        return 0;
      }
      next_frame(h, s);
      return 0;
    case WM_ERASEBKGND: return 1;  // the paint covers every pixel
    case WM_PAINT:
      // Shown again: the clip goes on from the frame where it paused.
      if (s->paused && s->clip) {
        s->paused = false;
        SetTimer(h, frame_timer, period_ms(*s->clip), nullptr);
      }
      paint(h, s);
      return 0;
    case WM_DESTROY: stop(h, s); break;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

void register_animate_class() { register_control_class(ANIMATE_CLASSW, animate_proc, 0, IDC_ARROW); }

}  // namespace pls::gui::controls

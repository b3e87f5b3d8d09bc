// "SysAnimate32": opens a clip file (a RIFF "AVI " file), plays and stops it. Frames are not decoded
// here: the control shows the parent's background, and playing is a state others can ask about.
#include <fstream>
#include <string>

#include "console/gui/base/text_codec.h"
#include "console/gui/controls/control_base.h"
#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::controls {
namespace {

struct animate_state {
  bool open = false;
  bool playing = false;
};

// Whether the file starts like an AVI clip.
bool is_clip(const std::wstring& path) {
  std::ifstream in(utf8_from_wide(path), std::ios::binary);
  char head[12] = {};
  if (!in.read(head, sizeof head)) return false;
  return std::string(head, 4) == "RIFF" && std::string(head + 8, 4) == "AVI ";
}

void paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r = client_rect(h);
  FillRect(dc, &r, parent_brush(h, dc, WM_CTLCOLORSTATIC));
  EndPaint(h, &ps);
}

LRESULT CALLBACK animate_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  animate_state* s = state_hook<animate_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  switch (msg) {
    case ACM_OPENW: {
      s->playing = false;
      auto path = reinterpret_cast<LPCWSTR>(lParam);
      s->open = path && is_clip(path);  // a null path closes the clip
      if (s->open && (style_of(h) & ACS_AUTOPLAY)) s->playing = true;
      InvalidateRect(h, nullptr, TRUE);
      return s->open;
    }
    case ACM_PLAY:
      if (!s->open) return FALSE;
      s->playing = true;
      return TRUE;
    case ACM_STOP: s->playing = false; return TRUE;
    case ACM_ISPLAYING: return s->playing;
    case WM_PAINT: paint(h); return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

void register_animate_class() { register_control_class(ANIMATE_CLASSW, animate_proc, 0, IDC_ARROW); }

}  // namespace pls::gui::controls

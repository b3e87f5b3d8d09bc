// The scroll-bar state of windows: range, page and position per window and bar, kept apart from the
// windows themselves. A window's entries go with its WM_NCDESTROY: lists are made and destroyed all
// through a session, and the entries of each would otherwise stay for good. The lock is for that
// message, which comes on the thread of the window going, whatever thread reads the table.
#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

#include "console/gui/controls/control_base.h"
#include "console/gui/window/gui_layer.h"

namespace {

std::map<std::pair<HWND, int>, SCROLLINFO>& bars() {
  static std::map<std::pair<HWND, int>, SCROLLINFO> b;
  return b;
}
std::mutex bars_lock;

void forget_destroyed_windows() {
  static const int observer = pls::gui::add_message_observer([](HWND h, UINT msg, WPARAM, LPARAM, pls::gui::delivery) {
    if (msg != WM_NCDESTROY) return;
    std::lock_guard g(bars_lock);
    auto& b = bars();
    b.erase(b.lower_bound({h, INT_MIN}), b.upper_bound({h, INT_MAX}));
  });
  (void)observer;
}

// The position kept inside the range less the page, as scroll bars do.
int clamp_pos(const SCROLLINFO& i, int pos) {
  int page = static_cast<int>(i.nPage);
  int top = i.nMax - std::max(page - 1, 0);
  return std::clamp(pos, i.nMin, std::max(i.nMin, top));
}

}  // namespace

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL) {
  if (!info || !IsWindow(hwnd)) return 0;
  forget_destroyed_windows();
  std::lock_guard g(bars_lock);
  SCROLLINFO& b = bars()[{hwnd, bar}];
  if (info->fMask & SIF_RANGE) b.nMin = info->nMin, b.nMax = info->nMax;
  if (info->fMask & SIF_PAGE) b.nPage = info->nPage;
  if (info->fMask & SIF_POS) b.nPos = info->nPos;
  b.nPos = clamp_pos(b, b.nPos);
  return b.nPos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  if (!info || !IsWindow(hwnd)) return FALSE;
  SCROLLINFO b{};
  {
    std::lock_guard g(bars_lock);
    auto it = bars().find({hwnd, bar});
    if (it != bars().end()) b = it->second;
  }
  if (info->fMask & SIF_RANGE) info->nMin = b.nMin, info->nMax = b.nMax;
  if (info->fMask & SIF_PAGE) info->nPage = b.nPage;
  if (info->fMask & SIF_POS) info->nPos = b.nPos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.nPos;
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  int old = GetScrollPos(hwnd, bar);
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(hwnd, bar, &si, redraw);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(hwnd, bar, &si);
  return si.nPos;
}

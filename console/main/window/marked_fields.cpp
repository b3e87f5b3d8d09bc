// Red text for the controls the server rejected in the last apply of a settings page; a marked container
// passes the colour to its children that have windows.
#include "console/gui/draw/win_draw.h"
#include "console/main/window/main_dlg.h"

namespace pls {

namespace {

// The descendant of `container` that owns `window` itself (windowless elements report their host's window,
// so the window registry may name one of those instead).
IObjectTS* FindWindowed(IContainerTS* container, HWND window) {
  for (int i = 0, n = container->GetChildCount(); i < n; ++i) {
    IObjectTS* child = container->GetChildAt(i);
    if (!child) continue;
    if (child->HasWindow() && child->GetHwnd() == window) return child;
    if (child->IsContainer())
      if (auto* nested = dynamic_cast<IContainerTS*>(child))
        if (IObjectTS* found = FindWindowed(nested, window)) return found;
  }
  return nullptr;
}

}  // namespace

LRESULT CMainDlg::OnCtlColor(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  HWND window = reinterpret_cast<HWND>(lParam);
  for (HWND marked : marked_controls_) {
    bool match = window && marked == window;
    if (!match && window && marked) {
      IObjectTS* object = FindWindowed(this, marked);
      auto* container = object && object->IsContainer() ? dynamic_cast<IContainerTS*>(object) : nullptr;
      match = container && FindWindowed(container, window) != nullptr;
    }
    if (!match) continue;
    HDC dc = reinterpret_cast<HDC>(wParam);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(255, 0, 0));
    return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
  }
  // The default colours: the base's own handling goes on.
  handled = FALSE;
  return 0;
}

}  // namespace pls

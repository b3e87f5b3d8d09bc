#include "console/toolkit/views/self_paint.h"

#include "console/gui/window/win_window.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

void PaintThroughBitmap(HWND window, HDC dc, const std::function<void(HDC memory)>& paint) {
  RECT client{};
  ::GetClientRect(window, &client);
  RECT clip{};
  if (::GetClipBox(dc, &clip) == ERROR) clip = client;
  const int width = client.right - client.left, height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return;
  ScreenDC screen;
  HDC memory = ::CreateCompatibleDC(screen);
  if (!memory) return;
  HBITMAP bitmap = MakeScreenSurface(memory, width, height);
  if (!bitmap) {
    ::DeleteDC(memory);
    return;
  }
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  // The control draws only into what will be copied: a paint of one row costs one row.
  ::IntersectClipRect(memory, clip.left - client.left, clip.top - client.top, clip.right - client.left,
                      clip.bottom - client.top);
  paint(memory);
  ::BitBlt(dc, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, memory, clip.left - client.left,
           clip.top - client.top, SRCCOPY);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
}

}  // namespace pls

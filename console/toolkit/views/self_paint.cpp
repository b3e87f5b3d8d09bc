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
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // Top-down rows, the drawing layer's own layout: drawn on in place, never copied in and out.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(::GetDeviceCaps(screen, BITSPIXEL));
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!bitmap) {
    ::DeleteDC(memory);
    return;
  }
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  paint(memory);
  ::BitBlt(dc, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, memory, clip.left - client.left,
           clip.top - client.top, SRCCOPY);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
}

}  // namespace pls

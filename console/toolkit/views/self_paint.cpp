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
  // A list or tree paints itself whole at every change; a surface kept from the last paint of its size
  // saves making and clearing a bitmap the size of the control each time.
  ScratchSurface surface(SIZE{width, height});
  HDC memory = surface.dc();
  if (!memory) return;
  // The control draws only into what will be copied: a paint of one row costs one row.
  ::IntersectClipRect(memory, clip.left - client.left, clip.top - client.top, clip.right - client.left,
                      clip.bottom - client.top);
  paint(memory);
  ::BitBlt(dc, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, memory, clip.left - client.left,
           clip.top - client.top, SRCCOPY);
}

}  // namespace pls

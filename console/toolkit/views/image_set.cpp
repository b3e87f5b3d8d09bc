/*
 * Reads picture paths from the description and paints the one index_ names, over a copy of the
 * parent's background, in an off-screen bitmap. OnTimer and SetIndex move index_ and drop
 * picture_, which makes the next OnPaint ask the image engine again. The timer starts with the
 * window and is killed in OnDestroy.
 */
#include "console/toolkit/views/image_set.h"

#include "console/skin/image_engine.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

CImageSetTS::CImageSetTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {
  CImageSetTS::Create(description, FALSE);
}

void CImageSetTS::Create(const CParamBag& description, BOOL init_base) {
  // Cleared first, so that a repeated Create replaces the frames instead of adding to them.
  pictures_.clear();
  index_ = 0;
  picture_ = nullptr;
  if (init_base) CControlWndTS::Create(description, TRUE);
  const CParamValue frames = description.Get(toolkit_keys::image_set_frames);
  if (frames.GetKey() != -1) {
    const CParamBag list = frames.GetBag();
    const int count = list.GetCount();
    // The list's keys count from 1, so the last one equals count.
    for (int i = 1; i <= count; ++i)
      pictures_.push_back(list.Get(i).GetBag().Get(toolkit_keys::picture_path).GetWString());
  }
  period_ = description.Get(toolkit_keys::image_set_period).GetInt();
}

HWND CImageSetTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                                   void* param) {
  HWND h = CControlWndTS::CreateCtrlWindow(parent, rect, title, style, ex_style, id, param);
  // A negative period from a skin would be a huge unsigned one: no timer, as for 0.
  if (h && period_ > 0) timer_set_ = ::SetTimer(h, image_set_timer, static_cast<UINT>(period_), nullptr) != 0;
  return h;
}

// Clamps to the last frame: with 17 pictures, 99 becomes 16. It only records the choice, which
// shows at the next paint.
void CImageSetTS::SetIndex(unsigned index) {
  if (pictures_.empty())
    index_ = 0;
  else
    index_ = index < pictures_.size() ? index : static_cast<unsigned>(pictures_.size() - 1);
  picture_ = nullptr;
}

LRESULT CImageSetTS::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps{};
  // BeginPaint runs even if the bitmap fails, because a region left invalid would bring WM_PAINT
  // back again and again.
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  const int width = placed_.right - placed_.left, height = placed_.bottom - placed_.top;
  CMemoryDC memory(SIZE{width, height});
  if (memory.dc()) {
    CopyParentBackground(memory.dc());
    // Without frames the index names no picture: only the background shows.
    if (!picture_ && index_ < pictures_.size())
      if (IImageEngine* images = ImageEngineOf(this)) picture_ = images->GetImage(pictures_[index_]);
    if (picture_) picture_->Draw(memory.dc(), 0, 0, width, height, false, false);
    ::BitBlt(dc, 0, 0, width, height, memory.dc(), 0, 0, SRCCOPY);
  }
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CImageSetTS::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (wParam != image_set_timer) return 0;
  if (IsVisible()) {
    ++index_;
    // With no pictures the index goes to 1 and straight back to 0.
    if (index_ >= pictures_.size()) index_ = 0;
    picture_ = nullptr;
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
  }
  return 0;
}

LRESULT CImageSetTS::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (timer_set_) ::KillTimer(m_hWnd, image_set_timer);
  timer_set_ = false;
  handled = FALSE;
  return 0;
}

}  // namespace pls

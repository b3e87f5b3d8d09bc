/*
 * Paints a native trackbar from pictures while the trackbar itself keeps the position and the
 * thumb geometry. Creating the window makes the memory DC, a later size message puts a bitmap of
 * the window's size into it, and painting composes the layers there before copying them out. With
 * no bitmap, painting only validates the window. The settings variant turns text into a position
 * and back.
 */
#include "console/toolkit/controls/slider.h"

#include <climits>

#include "console/skin/image_engine.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace keys = toolkit_keys;

int DecimalPrefix(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
  bool negative = false;
  // The sign must touch the digits: in "- 3" the blank after it ends the number and the result is
  // 0.
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    // Stops one past INT_MAX, so 2147483648 is still held exactly for a negative INT_MIN, and a
    // long run of digits cannot overflow the 64-bit value.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

CSliderTS::CSliderTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {
  // The base constructor has already been given the description, so only the two picture paths are
  // read here.
  CSliderTS::Create(description, FALSE);
}

CSliderTS::~CSliderTS() {
  // The window goes before its back buffer: a last paint must not find it half freed.
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    if (tooltip_) tooltip_->DestroyTooltipWindow();
    DestroyElementWindow();
  }
  ReleaseBackBuffer();
  if (memory_dc_) ::DeleteDC(memory_dc_);
  memory_dc_ = nullptr;
}

void CSliderTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CControlWndTS::Create(description, TRUE);
  channel_ = description.Get(keys::slider_channel).GetWString();
  thumb_ = description.Get(keys::slider_thumb).GetWString();
}

// Returns null for an empty path or without an image engine, so callers test the result before
// use. The picture is looked up at each call, not kept.
IImageTS* CSliderTS::Picture(const std::wstring& path) {
  if (path.empty()) return nullptr;
  IImageEngine* images = ImageEngineOf(this);
  return images ? images->GetImage(path) : nullptr;
}

HWND CSliderTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                                 void* param) {
  HWND h = CControlWndTS::CreateCtrlWindow(parent, rect, title, style | TBS_FIXEDLENGTH | TBS_DOWNISLEFT, ex_style, id,
                                           param);
  if (!h) return nullptr;
  if (!memory_dc_) memory_dc_ = ::CreateCompatibleDC(ScreenDC());
  // TBS_FIXEDLENGTH above is what lets this message change the thumb. A picture 7 wide sets a
  // length of 14; without a picture the trackbar's own length stays.
  if (IImageTS* thumb = Picture(thumb_)) ::SendMessageW(h, TBM_SETTHUMBLENGTH, 2 * thumb->GetWidth(), 0);
  return h;
}

// GDI does not delete a bitmap that is selected into a DC, so the previous one is put back first.
void CSliderTS::ReleaseBackBuffer() {
  if (!back_buffer_) return;
  ::SelectObject(memory_dc_, previous_bitmap_);
  ::DeleteObject(back_buffer_);
  back_buffer_ = nullptr;
  previous_bitmap_ = nullptr;
}

LRESULT CSliderTS::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  handled = FALSE;  // the trackbar lays itself out as well
  if (!memory_dc_) return 0;
  // Released before the size check, so a window of zero width or height is left without a buffer
  // and the next usable size makes a new one.
  ReleaseBackBuffer();
  const int width = static_cast<short>(LOWORD(lParam));
  const int height = static_cast<int>(static_cast<DWORD>(lParam) >> 16);
  if (width <= 0 || height <= 0 || width > surface_side_limit || height > surface_side_limit) return 0;
  back_buffer_ = MakeScreenSurface(memory_dc_, width, height);
  if (back_buffer_) previous_bitmap_ = ::SelectObject(memory_dc_, back_buffer_);
  return 0;
}

LRESULT CSliderTS::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps{};
  // BeginPaint and EndPaint run even without a buffer; otherwise the window would stay invalid and
  // be sent WM_PAINT again and again.
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  if (dc && back_buffer_) {
    CopyParentBackground(memory_dc_);
    RECT channel{}, thumb{};
    ::SendMessageW(m_hWnd, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    ::SendMessageW(m_hWnd, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    if (IImageTS* picture = Picture(channel_)) picture->Draw(memory_dc_, 0, 0, -1, -1, false, false);
    if (::IsWindowEnabled(m_hWnd)) {
      if (IImageTS* picture = Picture(thumb_)) {
        // For a thumb from 20 to 30 and a picture 7 wide, x is 20 + (10 - 7) / 2 = 21. A wider
        // picture gives a negative shift and overhangs on both sides.
        const int x = thumb.left + (thumb.right - thumb.left - picture->GetWidth()) / 2;
        picture->Draw(memory_dc_, x, thumb.top, -1, -1, false, false);
      }
    }
    if (::GetFocus() == m_hWnd) {
      RECT client{};
      ::GetClientRect(m_hWnd, &client);
      ::DrawFocusRect(memory_dc_, &client);
    }
    ::BitBlt(dc, 0, 0, placed_.right - placed_.left, placed_.bottom - placed_.top, memory_dc_, 0, 0, SRCCOPY);
  }
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

CSliderParamTS::CSliderParamTS(IContainerTS* parent, const CParamBag& description) : CSliderTS(parent, description) {
  CSliderTS::Create(description, FALSE);
}

// The trackbar limits the position to its range: with 0 to 10, "99999999999" is first cut to
// INT_MAX and then shown as 10.
void CSliderParamTS::SetValue(const std::wstring& value, DWORD access) {
  ::SendMessageW(m_hWnd, TBM_SETPOS, TRUE, DecimalPrefix(value));
  Enable(AccessAllowsChange(access));
}

std::wstring CSliderParamTS::GetValue() { return std::to_wstring(GetPosition()); }

}  // namespace pls

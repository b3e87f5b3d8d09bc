#pragma once
// CSliderTS: the skinned slider, a trackbar that keeps its own range, position, keys, mouse and WM_HSCROLL
// reports but is painted entirely here: the parent's pixels, a channel picture and a thumb picture centred
// on the trackbar's thumb, composed in a back buffer of the window's size and copied in one blit, so the
// slider never flickers. CSliderParamTS is the settings variant: its value is the position as decimal text.
// Owns its memory DC and back buffer. GUI thread only.
#include <string>

#include "console/skin/description_format.h"
#include "console/skin/image_ts.h"
#include "console/toolkit/controls/control_wnd.h"

namespace pls {

// Element type of the slider and its description keys.
inline constexpr int element_slider = desc::code_slider;
namespace toolkit_keys {
inline constexpr int slider_channel = 16;  // path of the channel picture
inline constexpr int slider_thumb = 17;    // path of the thumb picture
}  // namespace toolkit_keys

class CSliderTS : public CControlWndTS<CSliderTS, CTrackBarCtrlT<>> {
 public:
  // Key 16 is the channel picture's path: the slider has no tooltip of its own.
  static constexpr bool no_template_tooltip = true;

  CSliderTS(IContainerTS* parent, const CParamBag& description);
  ~CSliderTS() override;

  using CControlWndTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);

  const std::wstring& channel_picture() const { return channel_; }
  const std::wstring& thumb_picture() const { return thumb_; }
  int GetPosition() const { return static_cast<int>(::SendMessageW(m_hWnd, TBM_GETPOS, 0, 0)); }

  BEGIN_MSG_MAP(CSliderTS)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()

 private:
  void ReleaseBackBuffer();
  IImageTS* Picture(const std::wstring& path);

  LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

  HDC memory_dc_ = nullptr;
  HBITMAP back_buffer_ = nullptr;
  HGDIOBJ previous_bitmap_ = nullptr;
  std::wstring channel_;
  std::wstring thumb_;
};

class CSliderParamTS : public CSliderTS, public ISettingsParamTS {
 public:
  CSliderParamTS(IContainerTS* parent, const CParamBag& description);
  ~CSliderParamTS() override = default;

  // The position as decimal text; a text that is no number moves the thumb to 0.
  void SetValue(const std::wstring& value, DWORD access) override;
  std::wstring GetValue() override;
  void Unused(int) override {}
};

// The leading decimal number of a text as the C library's wide "to int" reads it: blanks skipped, an
// optional sign, digits up to the first other character; 0 when there are none. Out-of-range numbers
// stop at the int limits.
int DecimalPrefix(const std::wstring& text);

}  // namespace pls

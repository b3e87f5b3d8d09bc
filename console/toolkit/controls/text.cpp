#include "console/toolkit/controls/text.h"

#include <algorithm>

#include "console/gui/draw/text_heads.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/window/win_window.h"
#include "console/skin/image_engine.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace keys = toolkit_keys;

namespace {
constexpr DWORD multi_line = 0x100;
constexpr DWORD dotted_underline = 0x200;
}  // namespace

CTextTS::CTextTS(IContainerTS* parent, const CParamBag& description) : CObjectTS(parent, description) {
  CTextTS::Create(description, FALSE);
}

void CTextTS::ReadOwnKeys(const CParamBag& d) {
  text_ = d.Get(keys::text).GetWString();
  format_ = d.Get(keys::text_format).GetUInt();
  text_colour_ = d.Get(keys::text_colour).GetUInt();
  background_ = d.Get(keys::text_background).GetUInt();
  const std::wstring face = d.Get(keys::font_face).GetWString();
  const int size = d.Get(keys::font_size).GetInt() & 0xFF;
  font_flags_ = d.Get(keys::font_flags).GetInt();
  if (state_ & state_transparent) transparent_ = TRUE;
  if (state_ & multi_line)
    format_ &= ~static_cast<DWORD>(DT_SINGLELINE);
  else
    format_ |= DT_SINGLELINE;
  if (!(format_ & DT_SINGLELINE)) format_ |= DT_WORDBREAK;
  font_ = GetSkinFont(face.c_str(), size, static_cast<DWORD>(font_flags_));
}

void CTextTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CObjectTS::Create(description, TRUE);
  ReadOwnKeys(description);
  auto_size_ = IsSizePending();
}

void CTextTS::ApplyDescription(const CParamBag& description) {
  CObjectTS::ApplyDescription(description);
  ReadOwnKeys(description);
}

BOOL CTextTS::GetAutoSize(int* cx, int* cy) {
  const SIZE s = GetTextSize();
  *cx = s.cx;
  *cy = s.cy;
  return TRUE;
}

RECT CTextTS::MeasureText() {
  RECT r{};
  HDC dc = CreateCompatibleDC(ScreenDC());
  if (!dc) return r;
  HGDIOBJ old = font_ ? SelectObject(dc, font_) : nullptr;
  DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &r, DT_CALCRECT | DT_SINGLELINE);
  if (old) SelectObject(dc, old);
  DeleteDC(dc);
  return r;
}

void CTextTS::SetText(const std::wstring& text) {
  text_ = text;
  if (auto_size_) SetAlign(GetAlign() | align_autoresize);
}

void CTextTS::SetText(const wchar_t* text) {
  if (!text || !*text) {
    text_.clear();
    return;
  }
  SetText(std::wstring(text));
}

SIZE CTextTS::GetTextSize() {
  const RECT r = MeasureText();
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void CTextTS::FitWidthToText() { offsets_.right = GetTextSize().cx; }

int CTextTS::FitWidthToTextWithin(int limit) {
  const int64_t width = GetTextSize().cx;
  if (static_cast<int64_t>(offsets_.left) + width < limit)
    offsets_.right = static_cast<LONG>(width);
  else
    offsets_.right =
        static_cast<LONG>(std::clamp<int64_t>(static_cast<int64_t>(limit) - offsets_.left, INT32_MIN, INT32_MAX));
  return offsets_.left;
}

int64_t CountTextLines(const std::wstring& text, int64_t one_line_width, int64_t width) {
  if (width <= 0) return 0;
  int64_t lines = one_line_width / width + (one_line_width % width ? 1 : 0);
  lines += std::count(text.begin(), text.end(), L'\n');
  return lines;
}

bool CTextTS::KnownLinesFillPastDrawable(HDC dc, RECT& r) const {
  // The line count below is the one-line width's share plus the number of line feeds, and a text with a
  // line feed has a width (measured on one line a feed is a glyph, and no glyph of the shipped fonts takes
  // width away): at least one line more than it has feeds. A head of the text (ending where head_end says)
  // is no wider on one line than the whole, so its share counts too. When those lines alone fill the box
  // and reach past the bottom of what a memory DC can draw on, the box's bottom is past it whatever the
  // one-line width is, and that width (shaping the whole text as one line) is not needed: the bottom is put
  // where they end. A window's DC reports only what of it is on the screen, less than it draws on: it is
  // measured as before.
  const int64_t width = static_cast<int64_t>(r.right) - r.left;
  if (width <= 0 || WindowFromDC(dc)) return false;
  constexpr size_t first_head = 4096;
  const int64_t feeds = std::count(text_.begin(), text_.end(), L'\n');
  if (feeds == 0 && text_.size() < 4 * first_head) return false;
  TEXTMETRICW tm{};
  RECT drawable{};
  if (!GetTextMetricsW(dc, &tm) || GetClipBox(dc, &drawable) == ERROR) return false;
  const auto ends_past = [&](int64_t lines) {
    const int64_t end = static_cast<int64_t>(r.top) + lines * int64_t{tm.tmHeight};
    if (end < r.bottom || end < drawable.bottom) return false;
    r.bottom = static_cast<LONG>(std::min<int64_t>(end, INT32_MAX));
    return true;
  };
  if (feeds != 0 && ends_past(feeds + 1)) return true;
  // Heads a quarter of the text or less, each four times the last, measured as the whole would be.
  for (size_t n = first_head; n * 4 <= text_.size(); n *= 4) {
    const size_t cut = gui::head_end(text_, n);
    if (cut == std::wstring::npos) break;
    RECT one{};
    DrawTextW(dc, text_.c_str(), static_cast<int>(cut), &one, DT_CALCRECT | DT_SINGLELINE);
    if (ends_past(CountTextLines(text_, static_cast<int64_t>(one.right) - one.left, width))) return true;
  }
  return false;
}

void CTextTS::Draw(HDC dc, int dx, int dy) {
  if (!CObjectTS::IsVisible()) return;
  RECT r = placed_;
  OffsetRect(&r, dx, dy);
  if (!transparent_) {
    if (background_ < 0x1000000) {
      HBRUSH brush = CreateSolidBrush(background_);
      FillRect(dc, &r, brush);
      DeleteObject(brush);
    } else if (IImageEngine* images = ImageEngineOf(this)) {
      images->FillClipped(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, background_);
    }
  }
  if (text_.empty()) return;
  HGDIOBJ old_font = font_ ? SelectObject(dc, font_) : nullptr;
  const int old_mode = SetBkMode(dc, TRANSPARENT);
  const int length = static_cast<int>(std::min<size_t>(text_.size(), INT32_MAX));
  if ((state_ & multi_line) && !IsRectEmpty(&r) && !KnownLinesFillPastDrawable(dc, r)) {
    RECT one{};
    DrawTextW(dc, text_.c_str(), length, &one, DT_CALCRECT | DT_SINGLELINE);
    const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
    const int64_t total =
        CountTextLines(text_, one.right - one.left, static_cast<int64_t>(r.right) - r.left) * (one.bottom - one.top);
    if (total < height) {
      r.top = static_cast<LONG>(r.top + (height - total) / 2);
      r.bottom = static_cast<LONG>(r.top + total);
    } else {
      r.bottom = static_cast<LONG>(std::min<int64_t>(r.top + total, INT32_MAX));
    }
  }
  const bool enabled = CObjectTS::IsEnabled();
  if (enabled) {
    const COLORREF old = ::SetTextColor(dc, text_colour_);
    DrawTextW(dc, text_.c_str(), length, &r, format_);
    ::SetTextColor(dc, old);
  } else {
    const COLORREF old = ::SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    OffsetRect(&r, 1, 1);
    DrawTextW(dc, text_.c_str(), length, &r, format_);
    OffsetRect(&r, -1, -1);
    ::SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
    DrawTextW(dc, text_.c_str(), length, &r, format_);
    ::SetTextColor(dc, old);
  }
  if (state_ & dotted_underline) {
    RECT m = r;
    DrawTextW(dc, text_.c_str(), length, &m, format_ | DT_CALCRECT | DT_SINGLELINE);
    HPEN pen = CreatePen(PS_ALTERNATE, 1, enabled ? text_colour_ : GetSysColor(COLOR_BTNHIGHLIGHT));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    MoveToEx(dc, m.left, m.bottom, nullptr);
    LineTo(dc, m.right, m.bottom);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
  }
  SetBkMode(dc, old_mode);
  if (old_font) SelectObject(dc, old_font);
}

}  // namespace pls

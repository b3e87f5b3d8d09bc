#pragma once
// CTextTS: a windowless text drawn with its own font, colours and DrawText format into its container's back
// buffer, optionally over a filled background; it can fit its width to its text. GUI thread only.
#include <string>

#include "console/toolkit/core/object.h"

namespace pls {

class CTextTS : public CObjectTS {
 public:
  CTextTS(IContainerTS* parent, const CParamBag& description);
  ~CTextTS() override = default;

  BOOL GetAutoSize(int* cx, int* cy) override;
  void Create(const CParamBag& description, BOOL init_base) override;
  void ApplyDescription(const CParamBag& description) override;
  void Draw(HDC dc, int dx, int dy) override;

  RECT MeasureText();
  void SetText(const std::wstring& text);
  void SetText(const wchar_t* text);
  const std::wstring& GetText() const { return text_; }
  HFONT GetFont() const { return font_; }
  BOOL IsTransparent() const { return transparent_; }
  DWORD GetFormat() const { return format_; }
  void SetTextColor(COLORREF colour) { text_colour_ = colour; }
  COLORREF GetTextColor() const { return text_colour_; }
  void SetBkColor(DWORD colour) { background_ = colour; }
  DWORD GetBkColor() const { return background_; }
  SIZE GetTextSize();
  void FitWidthToText();
  int FitWidthToTextWithin(int limit);

 private:
  void ReadOwnKeys(const CParamBag& description);
  // Whether the lines a multi-line text placed at `r` has at least (its feeds and one, or its feeds and the
  // share of a head's one-line width) already reach past both the box and what `dc` draws on; if so `r`'s
  // bottom is put where they end and the one-line width is not needed.
  bool KnownLinesFillPastDrawable(HDC dc, RECT& r) const;

  std::wstring text_;
  DWORD format_ = 0;
  COLORREF text_colour_ = 0;
  DWORD background_ = 0;
  int font_flags_ = 0;
  HFONT font_ = nullptr;
  BOOL transparent_ = FALSE;
  BOOL auto_size_ = FALSE;
};

// The number of lines a multi-line text takes in a rectangle `width` wide, from its one-line width.
int64_t CountTextLines(const std::wstring& text, int64_t one_line_width, int64_t width);

}  // namespace pls

/*
 * Reads a captioned frame's look from its description once, then paints it on demand into whatever
 * device context it is given. Draw works in a fixed order: it selects the font, measures the
 * caption, derives the top line's height and gap from that, strokes the frame, writes the caption,
 * and puts the context's objects and modes back. It relies on placed_, so the element has to be
 * placed first.
 */
#include "console/toolkit/panels/group_box.h"

#include "console/gui/window/win_window.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace keys = toolkit_keys;

// The base constructor has already been given the description, hence FALSE: Create then reads just
// this class's own keys.
CGroupBoxTS::CGroupBoxTS(IContainerTS* parent, const CParamBag& description) : CObjectTS(parent, description) {
  CGroupBoxTS::Create(description, FALSE);
}

void CGroupBoxTS::Create(const CParamBag& d, BOOL init_base) {
  if (init_base) CObjectTS::Create(d, TRUE);
  caption_ = d.Get(keys::text).GetWString();
  text_flags_ = d.Get(keys::text_format).GetUInt();
  text_colour_ = d.Get(keys::text_colour).GetUInt();
  // The frame takes its colour from the text background key; the caption itself is drawn on a
  // transparent background.
  frame_colour_ = d.Get(keys::text_background).GetUInt();
  font_flags_ = d.Get(keys::font_flags).GetUInt();
  disabled_look_ = (text_flags_ & 0x1) ? TRUE : FALSE;
  const std::wstring face = d.Get(keys::font_face).GetWString();
  // Just the low byte of the size counts. The font is not deleted by this class.
  font_ = GetSkinFont(face.c_str(), d.Get(keys::font_size).GetInt() & 0xFF, font_flags_);
}

void CGroupBoxTS::Draw(HDC dc, int dx, int dy) {
  if (!IsVisible()) return;
  RECT r = placed_;
  r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
  // Selected before measuring, because the text extent depends on the font in the context.
  HGDIOBJ old_font = font_ ? ::SelectObject(dc, font_) : nullptr;
  const int old_mode = ::SetBkMode(dc, TRANSPARENT);

  RECT caption{r.left + 10, r.top, 0, r.bottom};
  int y;
  if (!caption_.empty()) {
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, caption_.c_str(), static_cast<int>(caption_.size()), &extent);
    caption.right = caption.left + extent.cx;
    // The line runs through about the middle of the text: a caption 14 high puts it at r.top + 8.
    y = r.top + extent.cy / 2 + 1;
  } else {
    // Chosen so that the gap closes: the top line starts at L + 7, and the last segment, which
    // ends before L + 8, meets it there.
    caption.right = r.left + 6;
    y = r.top + 7;
  }

  HPEN pen = ::CreatePen(PS_SOLID, 1, frame_colour_);
  HGDIOBJ old_pen = pen ? ::SelectObject(dc, pen) : nullptr;
  // R and B lie just outside the box, so its last pixels are at R - 1 and B - 1. LineTo leaves out
  // its end point, which the next segment then draws.
  const int R = r.right, B = r.bottom, L = r.left;
  // Each corner is a three-pixel diagonal thickened by a second one beside it; the top line leaves the
  // caption's gap.
  ::MoveToEx(dc, caption.right + 1, y, nullptr);
  ::LineTo(dc, R - 4, y);
  ::LineTo(dc, R - 1, y + 3);
  ::MoveToEx(dc, R - 3, y, nullptr);
  ::LineTo(dc, R - 1, y + 2);
  ::LineTo(dc, R - 1, B - 4);
  ::LineTo(dc, R - 4, B - 1);
  ::MoveToEx(dc, R - 1, B - 3, nullptr);
  ::LineTo(dc, R - 3, B - 1);
  ::LineTo(dc, L + 3, B - 1);
  ::LineTo(dc, L, B - 4);
  ::MoveToEx(dc, L + 2, B - 1, nullptr);
  ::LineTo(dc, L, B - 3);
  ::LineTo(dc, L, y + 3);
  ::LineTo(dc, L + 3, y);
  ::MoveToEx(dc, L, y + 2, nullptr);
  ::LineTo(dc, L + 2, y);
  ::LineTo(dc, caption.left - 2, y);

  if (!caption_.empty()) {
    const int length = static_cast<int>(caption_.size());
    if (disabled_look_) {
      // The highlight copy, one pixel right and down, goes first so that the grey text lies over
      // it.
      const COLORREF old_colour = ::SetTextColor(dc, ::GetSysColor(COLOR_3DHILIGHT));
      RECT raised = caption;
      ::OffsetRect(&raised, 1, 1);
      ::DrawTextW(dc, caption_.c_str(), length, &raised, 0);
      ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
      ::DrawTextW(dc, caption_.c_str(), length, &caption, 0);
      ::SetTextColor(dc, old_colour);
    } else {
      const COLORREF old_colour = ::SetTextColor(dc, text_colour_);
      ::DrawTextW(dc, caption_.c_str(), length, &caption, 0);
      ::SetTextColor(dc, old_colour);
    }
  }

  // A pen still selected into a context cannot be deleted, so the old one goes back first.
  if (old_pen) ::SelectObject(dc, old_pen);
  if (pen) ::DeleteObject(pen);
  ::SetBkMode(dc, old_mode);
  if (old_font) ::SelectObject(dc, old_font);
}

}  // namespace pls

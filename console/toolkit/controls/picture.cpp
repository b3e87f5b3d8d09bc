/*
 * Three elements that draw images: one picture, one of several pictures chosen by level, and a
 * private copy of a device context's pixels. The first two keep names and fetch the image from the
 * engine, caching the pointer; most setters just clear that pointer, and the next Draw fetches
 * again. The third owns its memory DC and bitmap and needs no engine.
 */
#include "console/toolkit/controls/picture.h"

#include "console/gui/draw/window_dc.h"
#include "console/gui/window/win_window.h"
#include "console/skin/image_engine.h"
#include "console/toolkit/core/bag_values.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace keys = toolkit_keys;

namespace {
// Without this bit the picture is tiled over the placed rectangle; with it, stretched to fit.
constexpr DWORD scale_picture = 0x100;
constexpr DWORD smooth_scaling = 0x200;
}  // namespace

// The base constructor has already been given the description, so FALSE skips the base part here.
CPictureTS::CPictureTS(IContainerTS* parent, const CParamBag& description) : CObjectTS(parent, description) {
  CPictureTS::Create(description, FALSE);
}

// The filter comes before the group: path "p", filter "f" and group "g" give "p#f#g", and an empty
// part drops out along with its "#".
std::wstring CPictureTS::PictureName() const {
  std::wstring name = path_;
  if (!filter_.empty()) name += L"#" + filter_;
  if (!group_.empty()) name += L"#" + group_;
  return name;
}

void CPictureTS::Create(const CParamBag& d, BOOL init_base) {
  if (init_base) CObjectTS::Create(d, TRUE);
  path_ = ValueAt(d, keys::picture_path).GetWString();
  group_ = ValueAt(d, keys::picture_hsb_group).GetWString();
  filter_ = ValueAt(d, keys::picture_filter).GetWString();
  picture_ = nullptr;
  IImageEngine* images = ImageEngineOf(this);
  // With no engine or path the offsets keep any -1 they have. Draw may still find the picture
  // later, but it does not resolve the size.
  if (!images || path_.empty()) return;
  picture_ = images->GetImage(PictureName());
  ResolveOwnSize();
}

// Replaces just the offsets that are exactly -1. For a 20 by 10 picture aligned right and bottom,
// {-1, -1, -1, -1} becomes {20, 10, 20, 10}; aligned left and top, the left and top offsets stay
// as described.
void CPictureTS::ResolveOwnSize() {
  if (!picture_) return;
  const LONG w = picture_->GetWidth(), h = picture_->GetHeight();
  if (align_ & (align_left | align_hcenter)) {
    if (offsets_.right == -1) offsets_.right = w;
  } else if (align_ & align_right) {
    if (offsets_.left == -1) offsets_.left = w;
    if (offsets_.right == -1) offsets_.right = w;
  }
  if (align_ & (align_top | align_vcenter)) {
    if (offsets_.bottom == -1) offsets_.bottom = h;
  } else if (align_ & align_bottom) {
    if (offsets_.top == -1) offsets_.top = h;
    if (offsets_.bottom == -1) offsets_.bottom = h;
  }
}

void CPictureTS::ApplyDescription(const CParamBag& description) {
  CObjectTS::ApplyDescription(description);
  // The common part reads the offsets again: a size of -1 is the picture's own once more.
  ResolveOwnSize();
}

void CPictureTS::Draw(HDC dc, int dx, int dy) {
  if (!CObjectTS::IsVisible()) return;
  // Repeats the lookup on each draw until the engine returns a picture, which is also how a new
  // path or filter takes effect.
  if (!picture_ && !path_.empty())
    if (IImageEngine* images = ImageEngineOf(this)) picture_ = images->GetImage(PictureName());
  if (!picture_) return;
  const RECT& r = placed_;
  picture_->Draw(dc, r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, !(state_ & scale_picture),
                 (state_ & smooth_scaling) != 0);
}

// The new picture is fetched at the next Draw. The offsets are left alone, so it is drawn in the
// rectangle already placed.
void CPictureTS::SetPath(const std::wstring& path) {
  path_ = path;
  picture_ = nullptr;
}

void CPictureTS::SetFilter(const std::wstring& filter) {
  filter_ = filter;
  picture_ = nullptr;
}

// Unlike the two setters above, this keeps a picture that is already loaded and passes the group
// on to it.
void CPictureTS::SetHsbGroup(const std::wstring& group) {
  group_ = group;
  if (!picture_ && !path_.empty())
    if (IImageEngine* images = ImageEngineOf(this))
      picture_ = images->GetImage(group.empty() ? path_ : path_ + L"#" + group);
  if (picture_) picture_->SetHsbGroup(group);
}

CLevelTS::CLevelTS(IContainerTS* parent, const CParamBag& description) : CObjectTS(parent, description) {
  CLevelTS::Create(description, FALSE);
}

void CLevelTS::Create(const CParamBag& d, BOOL init_base) {
  pictures_.clear();
  level_ = 0;
  picture_ = nullptr;
  if (init_base) CObjectTS::Create(d, TRUE);
  CParamBag parsed_list;
  const CParamBag& list = ValueAt(d, keys::level_pictures).ReadBag(parsed_list);
  const int n = static_cast<int>(list.GetCount());
  // The description numbers its pictures from 1 and pictures_ from 0, so entry 1 is level 0.
  for (int i = 1; i <= n; ++i) {
    CParamBag parsed;
    pictures_.push_back(ValueAt(ValueAt(list, i).ReadBag(parsed), keys::picture_path).GetWString());
  }
}

// A level past the end selects the last picture: with three pictures, 7 becomes 2. With none, the
// subtraction wraps to the largest unsigned value, which the range check in Draw turns away.
void CLevelTS::SetLevel(unsigned level) {
  // Without pictures the level names none; Draw then draws nothing.
  level_ = level < pictures_.size() ? level : static_cast<unsigned>(pictures_.size()) - 1;
  picture_ = nullptr;
}

void CLevelTS::Draw(HDC dc, int dx, int dy) {
  if (!CObjectTS::IsVisible()) return;
  if (!picture_) {
    if (level_ >= pictures_.size()) return;
    if (IImageEngine* images = ImageEngineOf(this)) picture_ = images->GetImage(pictures_[level_]);
  }
  if (!picture_) return;
  const RECT& r = placed_;
  // Neither tiled nor smoothed: a level picture is stretched to its placed rectangle.
  picture_->Draw(dc, r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, false, false);
}

CPictureHDCTS::CPictureHDCTS(IContainerTS* parent, const CParamBag& description) : CObjectTS(parent, description) {
  dc_ = CreateCompatibleDC(ScreenDC());
}

CPictureHDCTS::~CPictureHDCTS() {
  // The bitmap has to leave the DC before the DC is deleted.
  Release();
  if (dc_) DeleteDC(dc_);
}

void CPictureHDCTS::Create(const CParamBag& d, BOOL init_base) {
  if (init_base) CObjectTS::Create(d, TRUE);
}

void CPictureHDCTS::Release() {
  if (!bitmap_) return;
  // GDI does not delete a bitmap that is selected into a DC, so the DC's original one goes back in
  // first.
  SelectObject(dc_, previous_);
  DeleteObject(bitmap_);
  bitmap_ = nullptr;
  previous_ = nullptr;
  width_ = height_ = 0;
}

// Copies the pixels, so the source DC is not needed after the call. The old picture is released
// before the size is checked, so a side of 0 or less, or above the limit, empties the element.
void CPictureHDCTS::SetPicture(HDC source, int cx, int cy) {
  Release();
  if (!dc_ || cx <= 0 || cy <= 0 || cx > surface_side_limit || cy > surface_side_limit) return;
  ScreenDC screen;
  BITMAPINFO info{};
  // Top-down rows, the drawing layer's own layout: drawn on in place, never copied in and out.
  info.bmiHeader = {
      sizeof(BITMAPINFOHEADER), cx, -cy, 1, static_cast<WORD>(GetDeviceCaps(screen, BITSPIXEL)), BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return;
  // The bitmap selected before is kept for Release to put back.
  previous_ = SelectObject(dc_, bitmap);
  bitmap_ = bitmap;
  width_ = cx;
  height_ = cy;
  BitBlt(dc_, 0, 0, cx, cy, source, 0, 0, SRCCOPY);
}

// Uses the copied size and not the placed rectangle's, so the picture is never scaled.
void CPictureHDCTS::Draw(HDC dc, int dx, int dy) {
  if (!CObjectTS::IsVisible() || !bitmap_) return;
  BitBlt(dc, placed_.left + dx, placed_.top + dy, width_, height_, dc_, 0, 0, SRCCOPY);
}

}  // namespace pls

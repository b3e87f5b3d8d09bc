#include "console/toolkit/controls/button_sides.h"

#include <optional>

#include "console/toolkit/controls/button.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace {

// The standard button frame a face with state bit 0x100 draws under its pictures. The layer has no
// visual-styles library: the classic frame stands for the themed one.
void draw_frame(HDC dc, RECT r, int kind, DWORD face) {
  UINT flags = 0;
  if (face & face_disabled)
    flags |= DFCS_INACTIVE;
  else if (face & face_pressed)
    flags |= DFCS_PUSHED;
  else if (face & face_over)
    flags |= DFCS_HOT;
  if (kind == 1 || kind == 2) {
    r.right = r.left + ::GetSystemMetrics(SM_CXMENUCHECK);
    flags |= kind == 2 ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    if (face & face_check_side) flags |= DFCS_CHECKED;
  } else {
    if (kind == 3) r.top += 8;
    flags |= DFCS_BUTTONPUSH;
  }
  ::DrawFrameControl(dc, &r, DFC_BUTTON, flags);
}

}  // namespace

CBtnStateFace::CBtnStateFace(CButtonTS* owner, DWORD state, CParamValue pictures, bool at_first_use)
    : owner_(owner),
      state_(state),
      keeps_surface_(!(owner->GetState() & button_no_face_dc)),
      pictures_(std::move(pictures)) {
  if (!at_first_use) MakePictures();
}

void CBtnStateFace::MakePictures() {
  if (pictures_made_) return;
  pictures_made_ = true;
  CParamBag parsed_list;
  const CParamBag& list = pictures_.ReadBag(parsed_list);
  const int n = static_cast<int>(list.GetCount());
  order_.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    const CParamValue value = list.Get(i);
    CParamBag parsed;
    const CParamBag& item = value.ReadBag(parsed);
    order_.push_back(std::make_unique<CPictureTS>(owner_->GetParent(), item));
  }
  pictures_ = CParamValue();
  if (!IsRectEmptyTS(rect_))
    for (auto& picture : order_) picture->Place(rect_, FALSE);
}

CBtnStateFace::~CBtnStateFace() {
  if (dc_) {
    if (initial_) ::SelectObject(dc_, initial_);
    ::DeleteDC(dc_);
  }
  if (bitmap_) ::DeleteObject(bitmap_);
}

void CBtnStateFace::Resize(const RECT& rect) {
  if (IsRectEmptyTS(rect)) return;
  if (!EqualRect(&rect, &rect_)) {
    // The surface is made when the face is first drawn at this size: most faces (over, pressed,
    // disabled) are never drawn, and none before the window shows.
    surface_stale_ = true;
    if (pictures_made_)
      for (auto& picture : order_) picture->Place(rect, FALSE);
    rect_ = rect;
  }
  dirty_ = true;
}

void CBtnStateFace::MakeSurface() {
  surface_stale_ = false;
  if (!keeps_surface_) return;
  const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
  // A face too large for a surface is drawn straight into the target: the last size's surface must not
  // stand in for it.
  const bool fits =
      w > 0 && h > 0 && w <= surface_side_limit && h <= surface_side_limit && int64_t{w} * h <= surface_area_limit;
  // The DC too is made when the face is first drawn: a button has eight faces, most of them never drawn.
  if (fits && !dc_) dc_ = ::CreateCompatibleDC(ScreenDC());
  HBITMAP bitmap = fits && dc_ ? MakeScreenSurface(dc_, w, h) : nullptr;
  if (!bitmap) {
    if (bitmap_) {
      if (initial_) ::SelectObject(dc_, initial_);
      ::DeleteObject(bitmap_);
      bitmap_ = nullptr;
    }
    return;
  }
  HGDIOBJ replaced = ::SelectObject(dc_, bitmap);
  if (!initial_) initial_ = replaced;
  if (bitmap_) ::DeleteObject(bitmap_);
  bitmap_ = bitmap;
}

void CBtnStateFace::Draw(HDC dc, const RECT& rect) {
  MakePictures();
  if (surface_stale_) MakeSurface();
  const bool cached = dc_ && bitmap_;
  HDC target = cached ? dc_ : dc;
  const RECT origin = cached ? RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top} : rect;
  const DWORD owner_state = owner_->GetState();
  if (!cached || dirty_) {
    if (cached && (owner_state & (state_transparent | button_default)))
      ::BitBlt(dc_, 0, 0, origin.right, origin.bottom, dc, rect.left, rect.top, SRCCOPY);
    if (owner_state & button_default) draw_frame(target, origin, owner_->kind(), state_);
    for (auto& picture : order_) picture->Draw(target, origin.left, origin.top);
    dirty_ = false;
  }
  if (cached) ::BitBlt(dc, rect.left, rect.top, origin.right, origin.bottom, dc_, 0, 0, SRCCOPY);
}

CPictureTS* CBtnStateFace::GetPicture(const std::wstring& name) {
  MakePictures();
  // A face has a few pictures and is asked by name seldom: no table of names is kept. The first of a name
  // answers.
  for (const auto& picture : order_)
    if (picture->GetName() == name) return picture.get();
  return nullptr;
}

void CBtnCheckState::Load(CButtonTS* owner, const CParamBag& d, int k) {
  owner_ = owner;
  // Read in place: every button reads eight of these, most of them never drawn.
  const auto& values = d.Values();
  auto bag_at = [&values](int key, CParamBag& parsed) -> const CParamBag& {
    const auto it = values.find(key);
    if (it == values.end()) return parsed;
    return it->second.ReadBag(parsed);
  };
  CParamBag parsed_caption, parsed_tip;
  const CParamBag& caption = bag_at(k, parsed_caption);
  if (caption.GetCount() > 0) caption_ = std::make_unique<CTextTS>(owner->GetParent(), caption);
  const CParamBag& tip = bag_at(k + 1, parsed_tip);
  if (tip.GetCount() > 0) tooltip_ = std::make_unique<CToolTipTS>(owner->GetParent(), tip);
  const DWORD side = check_side_ ? face_check_side : 0;
  const DWORD states[4] = {face_normal, face_over, face_pressed, face_disabled};
  // The normal face is drawn whenever the button shows: made now, it costs a page nothing at its first show.
  for (int i = 0; i < 4; ++i) {
    const auto it = values.find(k + 2 + i);
    faces_[i] = std::make_unique<CBtnStateFace>(owner, states[i] | side,
                                                it == values.end() ? CParamValue() : it->second, i != 0);
  }
}

void CBtnCheckState::Place(const RECT& rect) {
  if (caption_) caption_->Place(rect, FALSE);
  for (auto& face : faces_)
    if (face) face->Resize(rect);
  if (tooltip_) tooltip_->Place(rect, FALSE);
}

void CBtnCheckState::Draw(HDC dc, RECT& rect) {
  if (!owner_) return;
  const DWORD state = owner_->GetState();
  std::optional<ScratchSurface> saved;
  RECT caption_rect = caption_ ? caption_->GetPlacedRect() : RECT{};
  if (owner_->kind() == 3 && caption_ && caption_->IsTransparent() && !IsRectEmptyTS(caption_rect)) {
    saved.emplace(SIZE{caption_rect.right - caption_rect.left, caption_rect.bottom - caption_rect.top});
    if (saved->dc())
      ::BitBlt(saved->dc(), 0, 0, caption_rect.right - caption_rect.left, caption_rect.bottom - caption_rect.top, dc,
               rect.left + caption_rect.left, rect.top + caption_rect.top, SRCCOPY);
  }
  int index = 0;
  if (!owner_->IsEnabled())
    index = 3;
  else if (owner_->IsPressed() && ((state & button_has_menu) || owner_->IsHover()))
    index = 2;
  else if (owner_->IsHover())
    index = 1;
  if (faces_[index]) faces_[index]->Draw(dc, rect);
  if (caption_) {
    if (saved && saved->dc())
      ::BitBlt(dc, rect.left + caption_rect.left, rect.top + caption_rect.top, caption_rect.right - caption_rect.left,
               caption_rect.bottom - caption_rect.top, saved->dc(), 0, 0, SRCCOPY);
    caption_->Enable(owner_->IsEnabled());
    caption_->Draw(dc, rect.left, rect.top);
  }
  if (state & button_groupbox) return;
  const int kind = owner_->kind();
  if (caption_ && ((state & button_text_focus) || ((state & button_default) && (kind == 1 || kind == 2)))) {
    RECT focus = caption_rect;
    if (state & button_link)
      ::InflateRect(&focus, 1, 1);
    else
      ::InflateRect(&focus, 5, 3);
    const RECT client = owner_->LocalClientRect();
    ::IntersectRect(&rect, &focus, &client);
  }
}

CPictureTS* CBtnCheckState::GetStateImage(int state, const std::wstring& name) const {
  int index = -1;
  switch (state) {
    case face_normal: index = 0; break;
    case face_over: index = 1; break;
    case face_pressed: index = 2; break;
    case face_disabled: index = 3; break;
    default: return nullptr;
  }
  return faces_[index] ? faces_[index]->GetPicture(name) : nullptr;
}

void CBtnCheckState::CreateTooltip(HWND button) {
  if (!tooltip_ || !owner_) return;
  const BOOL active = (check_side_ != FALSE) == (owner_->GetCheck() != FALSE);
  tooltip_->CreateTooltipWindow(button, active);
}

void CBtnCheckState::ActivateTooltip(BOOL active) {
  if (tooltip_ && tooltip_->m_hWnd && ::IsWindow(tooltip_->m_hWnd))
    ::SendMessageW(tooltip_->m_hWnd, TTM_ACTIVATE, active, 0);
}

void CBtnCheckState::DestroyTooltip() {
  if (tooltip_) tooltip_->DestroyTooltipWindow();
}

void CBtnCheckState::Clear() {
  tooltip_.reset();
  for (auto& face : faces_) face.reset();
  caption_.reset();
}

}  // namespace pls

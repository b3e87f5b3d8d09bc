/*
 * Takes a link in inline markup out of a text and keeps a button over the place where the link's
 * characters are drawn. A description or a new text goes through ParseShownText, which stores the
 * link and leaves the plain text in the base class, then DropLinkButton and MakeLinkButton replace
 * the button. Place measures the text in its font and moves the button, and Draw makes the
 * button's visibility follow the text's. The text and its button point at each other, and
 * whichever goes first must clear the other's pointer.
 */
#include "console/toolkit/views/text_link.h"

#include <algorithm>

#include "console/toolkit/core/drawing.h"

namespace pls {

namespace keys = toolkit_keys;

namespace {
constexpr DWORD multi_line = 0x100;
constexpr uint32_t link_button_align = 0x103;
constexpr uint32_t link_button_state = 0x900A;
constexpr uint32_t underline = 0x200;

CParamBag bag_of(int code, const std::wstring& name, uint32_t align, rect32 offsets, uint32_t state) {
  CParamBag b(code);
  b.Set(CParamValue(keys::name, name));
  b.Set(CParamValue(keys::align, align));
  b.Set(CParamValue(keys::offsets, offsets));
  b.Set(CParamValue(keys::state, state));
  return b;
}
}  // namespace

// Runs whoever deletes the button. The comparison matters because the text may have let go of this
// button already or hold a newer one, which must stay as it is.
CLinkButtonTS::~CLinkButtonTS() {
  if (text_ && text_->button_ == this) {
    text_->button_ = nullptr;
    text_->owns_button_ = false;
  }
}

// A virtual call made in a constructor does not reach a derived class, so the qualified name only
// states what would happen anyway.
CTextWithLinkTS::CTextWithLinkTS(IContainerTS* parent, const CParamBag& description) : CTextTS(parent, description) {
  CTextWithLinkTS::Create(description, FALSE);
}

CTextWithLinkTS::~CTextWithLinkTS() { DropLinkButton(); }

void CTextWithLinkTS::Create(const CParamBag& description, BOOL init_base) {
  CTextTS::Create(description, init_base);
  ReadLink(description);
}

// The base class has just stored the text with its markup, so the link must be read again after
// it, as in Create.
void CTextWithLinkTS::ApplyDescription(const CParamBag& description) {
  CTextTS::ApplyDescription(description);
  ReadLink(description);
}

// The order counts: ButtonDescription uses the link text, font and id, so they must be in place
// before the button is made.
void CTextWithLinkTS::ReadLink(const CParamBag& description) {
  ParseShownText();
  DropLinkButton();
  link_font_face_ = description.Get(keys::font_face).GetWString();
  link_font_size_ = description.Get(keys::font_size).GetInt();
  link_font_flags_ = description.Get(keys::font_flags).GetInt();
  link_id_ = description.Get(keys::control_id).GetInt();
  MakeLinkButton();
}

// Font and id stay those of the last description; only the link and its button are made anew.
void CTextWithLinkTS::SetText(const std::wstring& text) {
  CTextTS::SetText(text);
  ParseShownText();
  DropLinkButton();
  MakeLinkButton();
}

void CTextWithLinkTS::SetText(const wchar_t* text) { SetText(std::wstring(text ? text : L"")); }

void CTextWithLinkTS::ParseShownText() {
  // The text is a new one, so a line break at the link's position would be its own and Place must
  // not take it out.
  newline_inserted_ = FALSE;
  const link_markup parsed = ParseLinkMarkup(GetText());
  if (!parsed.found) {
    // A text without a link leaves no link behind that could still be clicked.
    link_position_ = -1;
    link_text_.clear();
    tooltip_text_.clear();
    return;
  }
  link_text_ = parsed.link;
  link_position_ = parsed.position;
  tooltip_text_ = parsed.tooltip;
  // For "Visit <a>our site</a> now" the base gets "Visit our site now", the link is "our site" and
  // the position 6. The base's SetText is named because this class's would come back here and
  // parse what is left: "one and <a>two</a>" would then lose its second pair too.
  CTextTS::SetText(parsed.shown);
}

// Compares pointers, not names, since a sibling may have the same name, and does not touch the
// child itself.
bool CTextWithLinkTS::InParentList(IObjectTS* child) const {
  if (!parent_ || !child) return false;
  const int count = parent_->GetChildCount();
  for (int i = 0; i < count; ++i)
    if (parent_->GetChildAt(i) == child) return true;
  return false;
}

// Three cases: the text owns the button and deletes it, the container lists it and removes it, or
// neither holds and only the tie is cut. Does nothing without a button, and button_ is null
// afterwards in each case.
void CTextWithLinkTS::DropLinkButton() {
  CLinkButtonTS* button = button_;
  if (!button) return;
  if (owns_button_) {
    // Cleared before the delete, so the button's destructor finds that it is no longer this text's
    // button and leaves the fields alone.
    button_ = nullptr;
    owns_button_ = false;
    delete button;
  } else if (InParentList(button)) {
    // Names are unique in the list: the child of this name is this text's own button.
    parent_->RemoveChild(button->GetName(), TRUE);
  } else {
    // The container is letting go of its children and deletes the button itself.
    button->Release();
    button_ = nullptr;
  }
  button_ = nullptr;
}

// Bags nest by serialization: the caption and the tooltip become string values inside the button's
// own bag.
CParamBag CTextWithLinkTS::ButtonDescription() const {
  CParamBag caption = bag_of(element_text, L"text", 0x103, rect32{1, 1, 70, 16}, 10);
  caption.Set(CParamValue(keys::text, link_text_));
  caption.Set(CParamValue(keys::text_format, 0u));
  caption.Set(CParamValue(keys::text_colour, 0xFF0000u));
  caption.Set(CParamValue(keys::text_background, 0xFFFFFFu));
  caption.Set(CParamValue(keys::font_face, link_font_face_));
  caption.Set(CParamValue(keys::font_size, static_cast<uint32_t>(link_font_size_)));
  caption.Set(CParamValue(keys::font_flags, static_cast<uint32_t>(link_font_flags_) | underline));

  CParamBag tip = bag_of(element_tooltip, L"tooltip", 0x30, rect32{0, 0, 0, 0}, 0);
  tip.Set(CParamValue(keys::depend_id, std::wstring()));
  tip.Set(CParamValue(keys::depend_align, 0u));
  tip.Set(CParamValue(8, 0u));
  tip.Set(CParamValue(keys::tooltip_title_icon, 0u));
  tip.Set(CParamValue(keys::tooltip_title, std::wstring()));
  // Without a tooltip in the markup the link's own text serves as one.
  tip.Set(CParamValue(keys::tooltip_text, tooltip_text_.empty() ? link_text_ : tooltip_text_));
  tip.Set(CParamValue(keys::tooltip_flags, 16u));

  CParamBag button = bag_of(element_button, L"button", link_button_align, rect32{0, 0, 100, 27}, link_button_state);
  button.Set(CParamValue(keys::depend_id, std::wstring()));
  button.Set(CParamValue(keys::depend_align, 0u));
  button.Set(CParamValue(keys::control_id, static_cast<uint32_t>(link_id_)));
  button.Set(CParamValue(8, 0u));
  button.Set(CParamValue(keys::button_uncheck_side, caption.Serialize()));
  button.Set(CParamValue(keys::button_uncheck_side + 1, tip.Serialize()));
  // Fills the four keys after the tooltip's, button_uncheck_side + 2 to + 5, with empty bags.
  for (int face = 0; face < 4; ++face)
    button.Set(CParamValue(keys::button_uncheck_side + 2 + face, CParamBag().Serialize()));
  return button;
}

// A button is made even when there is no link; it is then hidden, and Place and Draw leave it so
// because link_text_ is empty.
void CTextWithLinkTS::MakeLinkButton() {
  auto* button = new CLinkButtonTS(parent_, ButtonDescription(), this);
  HWND owner = parent_ ? parent_->GetHwnd() : nullptr;
  button->CreateCtrlWindow(owner, nullptr, nullptr, 0, 0, static_cast<UINT>(button->GetCtrlId()), nullptr);
  button->Show(link_text_.empty() ? FALSE : TRUE);
  button_ = button;
  // Holds until a container is seen to have taken the button, so a text without a parent deletes
  // it itself.
  owns_button_ = true;
  if (parent_) {
    parent_->AddChild(button);
    // A sibling of the same name keeps its place: the text then keeps its button itself.
    owns_button_ = !InParentList(button);
  }
}

void CTextWithLinkTS::Place(const RECT& parent_rect, BOOL force) {
  CObjectTS::Place(parent_rect, force);
  // Most texts have no link: their text (which may be long) is not copied at every layout.
  if (!button_ || link_text_.empty() || GetText().empty()) return;
  std::wstring shown = GetText();
  ScreenDC screen;
  HDC dc = CreateCompatibleDC(screen);
  if (!dc) return;
  HGDIOBJ old_font = GetFont() ? SelectObject(dc, GetFont()) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  RECT area = placed_;
  // Shrinks or extends the area to the lines the text needs. Three lines of 16 in a height of 100
  // need 48, so the top moves down by 26; in a height of 30 the top stays and the bottom moves to
  // top + 48. The 64-bit sums keep large products from overflowing.
  if ((state_ & multi_line) && !IsRectEmpty(&area)) {
    RECT one{};
    DrawTextW(dc, shown.c_str(), static_cast<int>(std::min<size_t>(shown.size(), INT32_MAX)), &one,
              DT_CALCRECT | DT_SINGLELINE);
    const int64_t height = static_cast<int64_t>(area.bottom) - area.top;
    const int64_t total = CountTextLines(shown, one.right - one.left, static_cast<int64_t>(area.right) - area.left) *
                          (one.bottom - one.top);
    if (total < height) {
      area.top = static_cast<LONG>(area.top + (height - total) / 2);
      area.bottom = static_cast<LONG>(area.top + total);
    } else {
      area.bottom = static_cast<LONG>(std::min<int64_t>(area.top + total, INT32_MAX));
    }
  }
  // Undoes the break the last layout put in, since link_position_ counts without it. In "Some
  // words here \nlinkword" the position is 16, which is the break itself; the flag keeps a break
  // of the text's own from being taken.
  if (newline_inserted_ && link_position_ >= 0 && static_cast<size_t>(link_position_) < shown.size() &&
      shown[static_cast<size_t>(link_position_)] == L'\n') {
    shown.erase(static_cast<size_t>(link_position_), 1);
  }
  newline_inserted_ = FALSE;
  // The offsets set below hold width and height in their last two fields: a box at (80, 30) of 50
  // by 16 in a parent at (0, 0) gives 79, 29, 50 and 19.
  const link_box box = LayoutLink(dc, shown, link_position_, link_text_, area, placed_);
  newline_inserted_ = box.newline_inserted ? TRUE : FALSE;
  // The base's SetText again: this class's would parse the text, reset the newline flag and
  // replace the button in the middle of the layout.
  CTextTS::SetText(shown);
  if (old_font) SelectObject(dc, old_font);
  DeleteDC(dc);
  // The button sits in the same parent rectangle: its offsets are counted from that rectangle's corner.
  button_->SetOffsets(RECT{box.x - 1 - parent_rect.left, box.y - 1 - parent_rect.top, box.width, box.height + 3});
  button_->SetAlign(link_button_align);
  button_->Place(parent_rect, force);
}

void CTextWithLinkTS::Draw(HDC dc, int dx, int dy) {
  // Acts only on a visible button, so repeated paints of a hidden text do no further work.
  auto hide_button = [&] {
    if (button_ && button_->IsVisible()) {
      button_->Show(FALSE);
      button_->Draw(dc, 0, 0);
      ShowWindow(button_->m_hWnd, SW_HIDE);
    }
  };
  if (!CObjectTS::IsVisible()) {
    hide_button();
    return;
  }
  CTextTS::Draw(dc, dx, dy);
  if (!GetText().empty()) {
    // The link test keeps the button hidden for a text without a link and for markup that holds
    // only a tooltip.
    if (button_ && !button_->IsVisible() && !link_text_.empty()) {
      button_->Show(TRUE);
      button_->Draw(dc, 0, 0);
      ShowWindow(button_->m_hWnd, SW_SHOW);
    }
  } else {
    hide_button();
  }
}

}  // namespace pls

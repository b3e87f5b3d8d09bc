#include "console/main/popups/popup_dlg.h"

#include <algorithm>

#include "console/main/dialogs/dialog_codes.h"
#include "console/main/dialogs/window_icons.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/param_bag.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/core/description_keys.h"

namespace pls {

namespace codes = dialog_codes;

CPopupDlgBase::CPopupDlgBase(int kind, int id, HWND parent, const CParamBag& description, IPLSEngine* engine)
    : CBaseDlgTS(nullptr, engine, description, nullptr), id_(id), kind_(kind), parent_window_(parent), engine_(engine) {
  // Skins are untrusted: a side outside [0, the work area's side] would put the popup off the screen or
  // overflow the placement's sums.
  const point32 p = description.Get(toolkit_keys::dialog_default_size).GetPoint();
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const LONG w = std::max<LONG>(0, work.right - work.left), h = std::max<LONG>(0, work.bottom - work.top);
  size_ = SIZE{std::clamp<LONG>(p.x, 0, w), std::clamp<LONG>(p.y, 0, h)};
}

// Everything of the GUI layer went in ReleaseGuiResources, on the GUI thread, when the window was gone.
CPopupDlgBase::~CPopupDlgBase() = default;

void CPopupDlgBase::PutIdent(CParamBag& bag) const {
  bag.Set(CParamValue(codes::key_popup_kind, static_cast<int32_t>(kind_)));
  bag.Set(CParamValue(codes::key_popup_id, static_cast<int32_t>(id_)));
}

void CPopupDlgBase::PutText(const std::wstring& name, const std::wstring& text) {
  if (auto* label = dynamic_cast<CTextTS*>(FindChild(name))) label->SetText(text);
}

void CPopupDlgBase::TakeLifetime(const CParamBag& bag) {
  const int32_t seconds = bag.Get(codes::key_popup_lifetime).GetInt();
  // A lifetime of 0 or below would wrap to a popup that never goes: it is due at once instead.
  lifetime_ = seconds > 0 ? static_cast<uint32_t>(seconds) : 0;
  saved_lifetime_ = lifetime_;
}

void CPopupDlgBase::OnSetContent(const CParamBag& bag) {
  TakeLifetime(bag);
  PutText(popup_caption_name, bag.Get(codes::key_popup_caption).GetWString());
  PutText(popup_text_name, bag.Get(codes::key_popup_text).GetWString());
}

void CPopupDlg::OnSetContent(const CParamBag& bag) {
  TakeLifetime(bag);
  PutText(L"caption_text_sd", bag.Get(codes::key_popup_caption).GetWString());
  PutText(L"multiline_text_sd", bag.Get(codes::key_popup_text).GetWString());
}

void CPopupDlgBase::OnInitDialog() { SetSkinWindowIcons(m_hWnd, engine_); }

void CPopupDlgBase::Close(bool accepted) {
  // One end per popup: a take-over's cancel after its expiry would close the popup that replaced it.
  if (!engine_ || ended_) return;
  ended_ = true;
  CParamBag bag;
  PutIdent(bag);
  bag.Set(CParamValue(codes::key_answer, static_cast<int32_t>(accepted ? 1 : 0)));
  engine_->SendMessage(bus_module_message, MM_POPUP_EXPIRED, &bag);
}

void CPopupDlgBase::SendClick(int code) {
  if (!engine_) return;
  CParamBag bag;
  PutIdent(bag);
  engine_->SendMessage(bus_module_message, code, &bag);
}

LRESULT CPopupDlgBase::OnInitDialogMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  OnInitDialog();
  handled = FALSE;
  return 0;
}

LRESULT CPopupDlgBase::OnDestroyMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  OnDestroy();
  handled = FALSE;
  return 0;
}

LRESULT CPopupDlgBase::OnCommandMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  switch (LOWORD(wParam)) {
    case IDCANCEL: OnCancel(); return 0;
    case IDOK: OnOK(); return 0;
    case popup_close_id: OnCloseButton(); return 0;
    default: handled = FALSE; return 0;
  }
}

LRESULT CPopupDlgBase::OnMouseMoveMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (lifetime_ != popup_lifetime_forever) {
    saved_lifetime_ = lifetime_;
    lifetime_ = popup_lifetime_forever;
  }
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, m_hWnd, 0};
  ::TrackMouseEvent(&track);
  handled = FALSE;
  return 0;
}

LRESULT CPopupDlgBase::OnMouseLeaveMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  lifetime_ = saved_lifetime_;
  handled = FALSE;
  return 0;
}

LRESULT CPopupDlgBase::OnLButtonUpMessage(UINT, WPARAM, LPARAM, BOOL&) {
  SendClick(MM_POPUP_LCLICK);
  return 0;
}

LRESULT CPopupDlgBase::OnRButtonUpMessage(UINT, WPARAM, LPARAM, BOOL&) {
  SendClick(MM_POPUP_RCLICK);
  return 0;
}

LRESULT CPopupDlgBase::OnSetContentMessage(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (const auto* bag = reinterpret_cast<const CParamBag*>(lParam)) {
    OnSetContent(*bag);
    Relayout();
  }
  return 0;
}

void CPopupDlgBase::ReleaseGuiResources() { ReleaseGuiLayer(); }

// The window may have gone from inside a child's handler: the children go on the loop's next turn.
void CPopupDlgBase::OnFinalMessage(HWND) { ReleaseOnNextTurn(this); }

void CPopupDlgBase::HandOver() {
  if (engine_)
    engine_->PostAction(this);
  else
    delete this;
}

}  // namespace pls

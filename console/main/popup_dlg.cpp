/*
 * Takes a popup from its show bag to its close request. The constructor keeps kind, id, parent and
 * the size read from the description; the popup_set_content message then fills caption and text
 * through the virtual OnSetContent and lays the window out again. The close button destroys
 * nothing here: it sends the popup's kind and id over the engine's bus.
 */
#include "console/main/popup_dlg.h"

#include "console/shell/engine.h"
#include "console/shell/param_bag.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/core/description_keys.h"

namespace pls {

namespace {
constexpr int bag_kind = 1, bag_id = 2, bag_caption = 4, bag_text = 5;
constexpr int bus_module_message = 1029;
constexpr int code_close_popup = 1137;

void put_into(IObjectTS* element, const std::wstring& text) {
  // dynamic_cast gives null for a null element or another control type, so a description without
  // this text control is skipped quietly.
  if (auto* label = dynamic_cast<CTextTS*>(element)) label->SetText(text);
}
}  // namespace

CPopupDlgBase::CPopupDlgBase(int kind, int id, HWND parent, const CParamBag& description, IPLSEngine* engine)
    : CBaseDlgTS(nullptr, engine, description, nullptr), kind_(kind), id_(id), parent_window_(parent), engine_(engine) {
  const point32 p = description.Get(toolkit_keys::dialog_default_size).GetPoint();
  size_ = SIZE{p.x, p.y};
}

void CPopupDlgBase::PutIdent(CParamBag& bag) const {
  bag.Set(CParamValue(bag_kind, static_cast<int32_t>(kind_)));
  bag.Set(CParamValue(bag_id, static_cast<int32_t>(id_)));
}

void CPopupDlgBase::PutText(const std::wstring& name, const std::wstring& text) { put_into(FindChild(name), text); }

void CPopupDlgBase::OnSetContent(const CParamBag& bag) {
  PutText(popup_caption_name, bag.Get(bag_caption).GetWString());
  PutText(popup_text_name, bag.Get(bag_text).GetWString());
}

// Replaces the base version without calling it, since the same two bag keys go to differently
// named controls.
void CPopupDlg::OnSetContent(const CParamBag& bag) {
  PutText(L"caption_text_sd", bag.Get(bag_caption).GetWString());
  PutText(L"multiline_text_sd", bag.Get(bag_text).GetWString());
}

LRESULT CPopupDlgBase::OnSetContentMessage(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // A null lParam leaves the popup's content as it was.
  if (const auto* bag = reinterpret_cast<const CParamBag*>(lParam)) {
    OnSetContent(*bag);
    Relayout();
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
  }
  return 0;
}

LRESULT CPopupDlgBase::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // Other commands, and a popup without an engine, are left unhandled so that the message map goes
  // on to CBaseDlgTS.
  if (LOWORD(wParam) != popup_close_id || !engine_) {
    handled = FALSE;
    return 0;
  }
  // The module closes the popup; this object may be gone from the module's map afterwards, but it is only
  // deleted once this handler has returned.
  CParamBag bag;
  PutIdent(bag);
  engine_->SendMessage(bus_module_message, code_close_popup, &bag);
  return 0;
}

}  // namespace pls

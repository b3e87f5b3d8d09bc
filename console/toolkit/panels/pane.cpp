/*
 * Builds a container without a window from a description, and a variant of it whose radio buttons
 * share a single check. The constructors store the description and the creator, then run the base
 * creation steps that need them. In the group, the starting item, a layout state's item and
 * outside callers all go through CheckItem, which moves the check, the tab stop and the focus
 * together.
 */
#include "console/toolkit/panels/pane.h"

#include "console/gui/window/win_window.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/panels/panel_keys.h"

namespace pls {

namespace keys = toolkit_keys;

CPaneTS::CPaneTS(IContainerTS* parent) : CContainerImplTS(parent) {}

CPaneTS::CPaneTS(IContainerTS* parent, const CParamBag& description, ChildCreator creator) : CContainerImplTS(parent) {
  description_ = description;
  creator_ = creator;
  CObjectTS::Create(description, TRUE);
  CContainerImplTS::Create(description_, FALSE);
}

void CPaneTS::Show(BOOL show) {
  ShowWindowlessContents(children_.sequence(), show);
  CObjectTS::Show(show);
}

IObjectTS* CreateRadioGroupChild(IContainerTS* parent, const CParamBag& description) {
  const int type = description.GetCode();
  // Other element types give null, so the group ends up without that child.
  if (type != element_text && type != element_picture && type != element_button) return nullptr;
  ChildCreator make = GetDefaultChildCreator();
  return make ? make(parent, description) : nullptr;
}

CRadioGroupTS::CRadioGroupTS(IContainerTS* parent, const CParamBag& description)
    : CPaneTS(parent, description, &CreateRadioGroupChild) {
  // FALSE, because the CPaneTS constructor has already created the base part; TRUE would run it a
  // second time.
  CRadioGroupTS::Create(description, FALSE);
}

void CRadioGroupTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CPaneTS::Create(description, TRUE);
  CheckItem(description.Get(keys::radio_active).GetWString(), TRUE);
}

void CRadioGroupTS::ApplyState(const CParamBag& item, BOOL relayout) {
  CPaneTS::ApplyState(item, relayout);
  const std::wstring check = item.Get(keys::item_radio_check).GetWString();
  // An item without this key reads as empty and keeps the current check; passing the empty name on
  // would clear it.
  if (!check.empty()) CheckItem(check, TRUE);
}

namespace {
CButtonTS* radio_button(IObjectTS* child) {
  auto* button = dynamic_cast<CButtonTS*>(child);
  return button && button->kind() == 2 ? button : nullptr;
}
}  // namespace

void CRadioGroupTS::CheckItem(const std::wstring& name, BOOL redraw) {
  // Read before the loop below, which moves the focus itself. A focused push button in the group
  // counts too.
  HWND focus = ::GetFocus();
  bool focus_in_group = false;
  if (focus)
    for (IObjectTS* child : children_.sequence())
      if (dynamic_cast<CButtonTS*>(child) && child->GetHwnd() == focus) focus_in_group = true;
  for (IObjectTS* child : children_.sequence()) {
    CButtonTS* button = radio_button(child);
    if (!button) continue;
    // The loop runs to the end, since the other radio buttons have to be unchecked.
    const bool checked = button->GetName() == name;
    button->SetCheck(checked ? TRUE : FALSE);
    HWND h = button->m_hWnd;
    if (!h) continue;
    const LONG style = ::GetWindowLongW(h, GWL_STYLE);
    const LONG wanted = checked ? (style | WS_TABSTOP) : (style & ~static_cast<LONG>(WS_TABSTOP));
    if (wanted != style) ::SetWindowLongW(h, GWL_STYLE, wanted);
    if (checked && focus_in_group) ::SetFocus(h);
  }
  if (!redraw) return;
  // The group has no window, so the nearest ancestor with one lays out and redraws.
  for (IContainerTS* up = GetParent(); up; up = up->GetParent())
    if (up->HasWindow()) {
      up->Relayout();
      break;
    }
}

void CRadioGroupTS::Enable(BOOL enable) {
  // The base is not called, so the group's own enabled state stays as it was.
  for (IObjectTS* child : children_.sequence()) child->Enable(enable);
}

std::wstring CRadioGroupTS::GetCheckedName() {
  for (IObjectTS* child : children_.sequence())
    if (CButtonTS* button = radio_button(child); button && button->GetCheck()) return button->GetName();
  return L"";
}

}  // namespace pls

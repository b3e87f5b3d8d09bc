/*
 * Gathers what one push changes in the main window and settles it in Finish: one layout if any
 * change can move elements, otherwise a redraw of the changed texts alone.
 */
#include "console/main/window/push_changes.h"

#include "console/main/window/main_dlg.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/core/description_keys.h"

namespace pls {

void CPushChanges::SetText(const wchar_t* name, const std::wstring& text) {
  auto* control = dlg_.Find<CTextTS>(name);
  if (!control || control->GetText() == text) return;
  // Measured before SetText, since the old size can't be read afterwards.
  const SIZE before = control->GetTextSize();
  control->SetText(text);
  if (control->GetAlign() & align_autoresize) {
    const SIZE after = control->GetTextSize();
    if (after.cx != before.cx || after.cy != before.cy) layout_ = true;
  }
  changed_.push_back(control);
}

void CPushChanges::Show(const wchar_t* name, bool on) {
  IObjectTS* control = dlg_.FindChild(name);
  // An element already in the wanted state is left alone, so a repeated push causes no layout.
  if (!control || (control->GetShowFlag() != FALSE) == on) return;
  control->Show(on ? TRUE : FALSE);
  layout_ = true;
}

void CPushChanges::Finish() {
  if (!layout_) {
    for (CTextTS* text : changed_) {
      // Only a text whose container has a window of its own is drawn in place; any other takes the layout.
      auto* parent = dynamic_cast<IContainer2TS*>(text->GetParent());
      // One visible text that can't be redrawn in place turns the whole push into a layout. A
      // hidden one needs neither.
      if (!parent || !text->IsVisible() || !parent->RepaintArea(text->GetPlacedRect())) {
        if (text->IsVisible()) layout_ = true;
      }
    }
  }
  if (layout_) dlg_.Relayout();
  layout_ = false;
  changed_.clear();
}

}  // namespace pls

/*
 * Switches a picture progress indicator between its layout states and scales one picture to show
 * the position. SetProgressStep picks the state, SetRange and SetPos keep the position inside the
 * range, and each change ends in a new layout.
 */
#include "console/toolkit/views/progress.h"

#include <algorithm>
#include <vector>

#include "console/toolkit/controls/picture.h"

namespace pls {

void CProgressBarExTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CChildDlgTS::Create(description, TRUE);
  SetProgressState(L"init");
}

void CProgressBarExTS::SetProgressStep(int step) {
  switch (step) {
    case 0: SetProgressState(L"init"); break;
    case 1:
      SetPos(minimum_);
      SetProgressState(L"process");
      break;
    case 2: SetProgressState(L"finish"); break;
    default: break;
  }
}

void CProgressBarExTS::SetRange(unsigned minimum, unsigned maximum) {
  minimum_ = minimum;
  maximum_ = std::max(minimum, maximum);
  // Clamps the old position to the new range: with 100 held, a range of 50 to 10 becomes 50 to 50
  // and the position 50.
  SetPos(position_);
}

void CProgressBarExTS::SetPos(unsigned pos) {
  position_ = pos;
  if (position_ < minimum_) position_ = minimum_;
  if (position_ > maximum_) position_ = maximum_;
  auto* picture = dynamic_cast<CPictureTS*>(CChildDlgTS::FindChild(progress_processing_picture));
  // An empty range would divide by zero, so the picture then keeps its width. Otherwise position
  // 33 of 0 to 100 in a 200 wide indicator gives 66; fractions are cut off.
  if (picture && maximum_ != minimum_) {
    RECT offsets = picture->GetOffsets();
    const double share = static_cast<double>(position_ - minimum_) / static_cast<double>(maximum_ - minimum_);
    offsets.right = static_cast<LONG>(share * static_cast<double>(placed_.right - placed_.left));
    picture->SetOffsets(offsets);
  }
  Relayout();
}

void CProgressBarExTS::SetProgressState(const std::wstring& name) {
  const LayoutStateTable& table = LayoutStates();
  auto found = table.find(name);
  if (found == table.end()) return;
  HWND h = m_hWnd;
  // Only a visible window is suspended, because turning redraw on again would mark a hidden one as
  // visible.
  const bool suspended = h && ::IsWindowVisible(h);
  if (suspended) ::SendMessageW(h, WM_SETREDRAW, FALSE, 0);
  const std::shared_ptr<const LayoutState> state = found->second;
  // Everything is hidden first, so children the state does not list stay hidden. The loop uses a
  // copy of the child list.
  for (IObjectTS* child : std::vector<IObjectTS*>(children_.sequence())) child->Show(FALSE);
  default_button_ = state->default_button;
  for (const auto& [element, item] : state->items)
    if (IObjectTS* target = CChildDlgTS::FindChild(element)) {
      CParamBag parsed;
      target->ApplyState(item.ReadBag(parsed), FALSE);
    }
  Relayout();
  if (suspended) ::SendMessageW(h, WM_SETREDRAW, TRUE, 0);
  if (h) ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  current_state_ = name;
}

IObjectTS* MakeProgressBarEx(IContainerTS* parent, const CParamBag& description) {
  if (!parent) return nullptr;
  auto* dialog = new CProgressBarExTS(parent, parent->GetRootContext(), description, parent->GetCreator());
  HWND owner = parent->GetHwnd();
  // If no window could be made, the element is still returned, without one.
  if (HWND h = dialog->CreateDialogWindow(owner, 0)) ::SetParent(h, owner);
  return dialog;
}

}  // namespace pls

/*
 * Keeps open popups in a map by id and parks closed ones in a second list until it is safe to
 * delete them. ShowPopup first empties that list, closes a popup with the same id, then creates,
 * places, fills and shows the new one before storing it. Close moves a popup from the map to the
 * list, and Bury deletes what waits there.
 */
#include "console/main/popup_module_base.h"

#include "console/shell/engine.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/skin_engine.h"

namespace pls {

namespace {
constexpr int bag_kind = 1, bag_id = 2;
constexpr int popup_description = 2;
}  // namespace

CPopupDialogsModuleBase::CPopupDialogsModuleBase(IPLSEngine* engine) : engine_(engine) {}

CPopupDialogsModuleBase::~CPopupDialogsModuleBase() {
  popups_.clear();
  closed_.clear();
}

CParamBag CPopupDialogsModuleBase::PopupDescription(int number) const {
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  return skin ? skin->GetWindowDescription(number) : CParamBag();
}

// Ownership passes to the caller through the raw pointer; ShowPopup wraps it at once and checks
// whether the window was made.
CPopupDlgBase* CPopupDialogsModuleBase::CreatePopupWindow(int kind, int id, HWND parent) {
  auto popup = std::make_unique<CPopupDlgBase>(kind, id, parent, PopupDescription(popup_description), engine_);
  popup->CreateDialogWindow(parent, 0);
  return popup.release();
}

CPopupDlgBase* CPopupDialogsModuleBase::FindPopup(int id) const {
  auto it = popups_.find(id);
  return it == popups_.end() ? nullptr : it->second.get();
}

int CPopupDialogsModuleBase::ShowPopup(CParamBag* bag) {
  Bury();
  // The limit comes before the replacement, so with 50 open even a request for an open id is
  // refused.
  if (!bag || popups_.size() >= max_popups) return 0;
  const int kind = bag->Get(bag_kind).GetInt();
  int id = bag->Get(bag_id).GetInt();
  if (id == -1) {
    id = next_id_++;
  }
  // A new popup with the id of an open one replaces it.
  Close(id);
  std::unique_ptr<CPopupDlgBase> popup(CreatePopupWindow(kind, id, nullptr));
  if (!popup || !popup->m_hWnd) return 0;

  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // With a work area ending at 1920 x 1040 and a 300 x 100 popup, the top left corner lands at
  // 1620, 940.
  const SIZE size = popup->GetPopupSize();
  ::SetWindowPos(popup->m_hWnd, HWND_TOPMOST, work.right - size.cx, work.bottom - size.cy, size.cx, size.cy,
                 SWP_NOACTIVATE);
  ::SendMessageW(popup->m_hWnd, popup_set_content, 0, reinterpret_cast<LPARAM>(bag));
  ::ShowWindow(popup->m_hWnd, SW_SHOWNOACTIVATE);
  popups_[id] = std::move(popup);
  return 1;
}

void CPopupDialogsModuleBase::Close(int id) {
  auto it = popups_.find(id);
  if (it == popups_.end()) return;
  // Taken out of the map before the window is destroyed, so a nested Close for this id finds
  // nothing. The object is kept because its own handler may still be running.
  std::unique_ptr<CPopupDlgBase> popup = std::move(it->second);
  popups_.erase(it);
  if (popup->m_hWnd) popup->DestroyWindow();
  closed_.push_back(std::move(popup));
}

void CPopupDialogsModuleBase::Bury() { closed_.clear(); }

void CPopupDialogsModuleBase::ClosePopup(CParamBag* bag) {
  if (bag) Close(bag->Get(bag_id).GetInt());
}

void CPopupDialogsModuleBase::HideAll() {
  Bury();
  for (auto& [id, popup] : popups_)
    if (popup->m_hWnd) ::ShowWindow(popup->m_hWnd, SW_HIDE);
}

void CPopupDialogsModuleBase::CloseAll() {
  // Runs before the loop, so popups closed below stay parked until a later Bury or the destructor.
  Bury();
  while (!popups_.empty()) Close(popups_.begin()->first);
}

}  // namespace pls

#include "console/main/popups/popup_module_base.h"

#include <algorithm>
#include <vector>

#include "console/main/dialogs/deferred_release.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/skin_engine.h"
#include "console/toolkit/core/container_support.h"

namespace pls {

namespace codes = dialog_codes;

namespace {
// The module the thread timer's procedure reaches; one per process.
CPopupDialogsModuleBase* timer_instance = nullptr;
}  // namespace

CPopupDialogsModuleBase::CPopupDialogsModuleBase(IPLSEngine* engine) : engine_(engine) {
  timer_instance = this;
  user32_ = ::LoadLibraryW(L"user32.dll");
  if (user32_)
    set_layered_ = reinterpret_cast<layered_call>(
        reinterpret_cast<void*>(::GetProcAddress(user32_, "SetLayeredWindowAttributes")));
}

// The popups were closed by CloseAll (1225) before.
CPopupDialogsModuleBase::~CPopupDialogsModuleBase() {
  if (user32_) ::FreeLibrary(user32_);
  if (timer_) ::KillTimer(nullptr, timer_);
  if (timer_instance == this) timer_instance = nullptr;
  ReleaseWaitingNow();
}

void CALLBACK CPopupDialogsModuleBase::TimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (timer_instance) timer_instance->OnTimer();
}

CParamBag CPopupDialogsModuleBase::PopupDescription(int number) const {
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  return skin ? skin->GetWindowDescription(number) : CParamBag();
}

CPopupDlgBase* CPopupDialogsModuleBase::MakeWindow(std::unique_ptr<CPopupDlgBase> popup, HWND parent) {
  popup->CreateDialogWindow(parent, 0);
  if (!popup->m_hWnd) return nullptr;
  return popup.release();
}

CPopupDlgBase* CPopupDialogsModuleBase::CreatePopupWindow(int kind, int id, HWND parent) {
  return MakeWindow(
      std::make_unique<CPopupDlgBase>(kind, id, parent, PopupDescription(codes::popup_description), engine_), parent);
}

CPopupDlgBase* CPopupDialogsModuleBase::FindPopup(int id) const {
  auto it = popups_.find(id);
  return it != popups_.end() && ::IsWindow(it->second.window) ? it->second.popup : nullptr;
}

bool CPopupDialogsModuleBase::IsOpen(int id) const {
  auto it = popups_.find(id);
  return it != popups_.end() && ::IsWindow(it->second.window);
}

POINT CPopupDialogsModuleBase::NextPosition(SIZE size) const {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const POINT first{work.right - size.cx - gap, work.bottom - size.cy - gap};
  if (popups_.empty()) return first;
  POINT p{last_.x, last_.y - size.cy - gap};
  if (p.y < 0) {
    // Past the top of the screen: a new column to the left, from the bottom.
    p = POINT{last_.x - size.cx - gap, first.y};
    if (p.x < 0) p = first;
  }
  return p;
}

int CPopupDialogsModuleBase::ShowPopup(CParamBag* bag) {
  if (!bag || popups_.size() >= max_popups) return 0;
  const int kind = bag->Get(codes::key_popup_kind).GetInt();
  int id = bag->Get(codes::key_popup_id).GetInt();
  if (id == codes::automatic_id) id = ids_.next([this](int open) { return IsOpen(open); });
  ids_.take(id);

  auto ended_popup = [this](int popup_id) {
    auto it = popups_.find(popup_id);
    return it != popups_.end() && ::IsWindow(it->second.window) && it->second.popup->ended();
  };
  if (auto it = popups_.find(id); it != popups_.end() && ::IsWindow(it->second.window) && !ended_popup(id)) {
    // The old popup of this id is cancelled and fades out first; the id stays taken.
    const HWND old = it->second.window;
    ids_.begin_takeover(id);
    ::SendMessageW(old, WM_COMMAND, IDCANCEL, 0);
    ids_.end_takeover();
    // A module hearing that end asked for this id again and got its popup: the newer request stands.
    if (auto now = popups_.find(id); now != popups_.end() && now->second.window != old &&
                                     ::IsWindow(now->second.window) && !now->second.popup->ended())
      return 0;
  }
  // Asked again while the old popup's end report is still going round the bus: when that report reaches
  // this module it must leave the new popup alone.
  if (ended_popup(id)) ids_.skip_next_close(id);
  if (auto it = popups_.find(id); it != popups_.end()) {
    const HWND stale = it->second.window;
    popups_.erase(it);
    if (::IsWindow(stale)) ::DestroyWindow(stale);
  }

  CPopupDlgBase* popup = nullptr;
  HWND window = nullptr;
  POINT at{};
  {
    // Made and filled before it is shown: drawn once, with its content.
    LayoutHold hold;
    popup = CreatePopupWindow(kind, id, nullptr);
    if (!popup) return 0;
    window = popup->m_hWnd;
    at = NextPosition(popup->GetPopupSize());
    last_ = at;
    ::SendMessageW(window, popup_set_content, 0, reinterpret_cast<LPARAM>(bag));
  }
  if (!::IsWindow(window)) return 0;
  ::SetWindowPos(window, HWND_TOPMOST, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  ::AnimateWindow(window, slide_ms, AW_SLIDE | AW_VER_NEGATIVE);
  ::SetWindowLongW(window, GWL_EXSTYLE, ::GetWindowLongW(window, GWL_EXSTYLE) | static_cast<LONG>(WS_EX_LAYERED));
  if (set_layered_) set_layered_(window, 0, opacity, LWA_ALPHA);
  ::UpdateWindow(window);
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  popups_[id] = open_popup{popup, window};
  // The lifetime timer runs only while popups are open: an idle console has no reason to wake.
  if (!timer_) timer_ = ::SetTimer(nullptr, 0, timer_period_ms, &TimerProc);
  return 1;
}

void CPopupDialogsModuleBase::FadeAndDestroy(HWND window) {
  if (!::IsWindow(window)) return;
  ::SetWindowLongW(window, GWL_EXSTYLE, 0);
  ::AnimateWindow(window, fade_ms, AW_HIDE | AW_BLEND);
  if (::IsWindow(window)) ::DestroyWindow(window);
}

void CPopupDialogsModuleBase::ClosePopup(CParamBag* bag) {
  if (!bag) return;
  const int id = bag->Get(codes::key_popup_id).GetInt();
  auto it = popups_.find(id);
  // The end of a popup a new request already replaced (even when that request failed): nothing to do.
  if (ids_.consume_skip(id)) return;
  // Only an id that was open comes free: queuing others would hand a live popup's id out again.
  if (it == popups_.end()) return;
  const HWND window = it->second.window;
  popups_.erase(it);
  FadeAndDestroy(window);
  ids_.freed(id);
}

void CPopupDialogsModuleBase::HideAll() {
  for (const auto& [id, open] : popups_)
    if (::IsWindow(open.window)) ::ShowWindow(open.window, SW_HIDE);
}

void CPopupDialogsModuleBase::CloseAll() {
  const std::map<int, open_popup> all = std::move(popups_);
  popups_.clear();
  for (const auto& [id, open] : all) FadeAndDestroy(open.window);
}

void CPopupDialogsModuleBase::OnTimer() {
  std::vector<int> ids;
  ids.reserve(popups_.size());
  for (const auto& [id, open] : popups_) ids.push_back(id);
  for (int id : ids) {
    auto it = popups_.find(id);
    if (it == popups_.end()) continue;
    if (!::IsWindow(it->second.window)) {
      // Its window went another way; the popup object is gone or going with it.
      popups_.erase(it);
      continue;
    }
    CPopupDlgBase* popup = it->second.popup;
    if (popup->ended()) continue;
    uint32_t left = popup->GetLifetime();
    if (left >= popup_lifetime_forever) continue;
    if (left > 0) popup->SetLifetime(--left);
    if (left != 0 || !engine_) continue;
    popup->MarkEnded();
    CParamBag expired;
    popup->PutIdent(expired);
    expired.Set(CParamValue(codes::key_answer, static_cast<int32_t>(1)));
    engine_->SendMessage(bus_module_message, MM_POPUP_EXPIRED, &expired);
  }
  if (popups_.empty() && timer_) {
    ::KillTimer(nullptr, timer_);
    timer_ = 0;
  }
}

void CPopupDialogsModuleBase::OnModuleMessage(int code, CParamBag* bag) {
  switch (code) {
    case MM_SHOW_POPUP: ShowPopup(bag); break;
    case MM_POPUP_EXPIRED: ClosePopup(bag); break;
    case MM_POPUP_LCLICK: ForwardClosePopup(bag); break;
    case MM_POPUP_RCLICK: ClosePopupAgain(bag); break;
    case MM_DESTROY_DIALOGS: CloseAll(); break;
    case MM_HIDE_DIALOGS: HideAll(); break;
    default: break;
  }
}

}  // namespace pls

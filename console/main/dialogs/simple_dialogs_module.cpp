#include "console/main/dialogs/simple_dialogs_module.h"

#include <algorithm>

#include "console/gui/base/handle_ids.h"
#include "console/main/dialogs/deferred_release.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/skin/console/skin_engine.h"
#include "console/toolkit/core/container_support.h"

namespace pls {

namespace codes = dialog_codes;

namespace {

HWND handle_of(const CParamValue& value) { return gui::handle_from_id<HWND>(value.GetUInt()); }

}  // namespace

CSimpleDialogsModuleBase::CSimpleDialogsModuleBase(IPLSEngine* engine) : engine_(engine) {}

// Open boxes are not destroyed here: the engine broadcast 1225 before it quit. Boxes still waiting for
// the loop's next turn go now: the loop has ended.
CSimpleDialogsModuleBase::~CSimpleDialogsModuleBase() { ReleaseWaitingNow(); }

CParamBag CSimpleDialogsModuleBase::Description(int number) const {
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  return skin ? skin->GetWindowDescription(number) : CParamBag();
}

CSimpleDlgBase* CSimpleDialogsModuleBase::MakeWindow(std::unique_ptr<CSimpleDlgBase> box, HWND owner) {
  box->SetTextMeasurer(measurer_);
  box->CreateDialogWindow(owner, 0);
  if (!box->m_hWnd) return nullptr;
  return box.release();
}

CSimpleDlgBase* CSimpleDialogsModuleBase::CreateDialogWindow(int type, int id, HWND owner) {
  return MakeWindow(
      std::make_unique<CSimpleDlgBase>(type, id, owner, Description(codes::simple_dialog_description), engine_), owner);
}

bool CSimpleDialogsModuleBase::IsOpen(int id) const {
  auto it = dialogs_.find(id);
  return it != dialogs_.end() && ::IsWindow(it->second.window);
}

int CSimpleDialogsModuleBase::ShowDialog(CParamBag* bag) {
  if (!bag) return 0;
  const int type = bag->Get(codes::key_type).GetInt();
  int id = bag->Get(codes::key_id).GetInt();
  if (id == codes::automatic_id) id = ids_.next([this](int open) { return IsOpen(open); });
  ids_.take(id);
  const HWND owner = handle_of(bag->Get(codes::key_owner));

  auto answered_box = [this](int box_id) {
    auto it = dialogs_.find(box_id);
    return it != dialogs_.end() && ::IsWindow(it->second.window) && it->second.box->answered();
  };
  if (auto it = dialogs_.find(id); it != dialogs_.end() && ::IsWindow(it->second.window) && !answered_box(id)) {
    // The old box answers as if Esc was pressed; its answer destroys it. The id stays taken.
    const HWND old = it->second.window;
    ids_.begin_takeover(id);
    ::SendMessageW(old, WM_COMMAND, IDCANCEL, 0);
    ids_.end_takeover();
    // A module hearing that answer asked for this id again and got its box: the newer request stands.
    if (auto now = dialogs_.find(id); now != dialogs_.end() && now->second.window != old &&
                                      ::IsWindow(now->second.window) && !now->second.box->answered())
      return 0;
  }
  if (answered_box(id)) {
    // Asked again while the old box's answer is still going round the bus (its owner already counted
    // down): that answer's close report, when it reaches this module, must leave the new box alone.
    ids_.skip_next_close(id);
  }
  // An entry left behind (its window gone another way, or its answer never reached this module) would
  // make the new box unreachable: it goes.
  if (auto it = dialogs_.find(id); it != dialogs_.end()) {
    const HWND stale = it->second.window;
    dialogs_.erase(it);
    if (::IsWindow(stale)) ::DestroyWindow(stale);
  }

  CSimpleDlgBase* box = nullptr;
  HWND window = nullptr;
  {
    // The box is made, filled and sized before it is shown: its layout passes meanwhile only place, and it
    // is drawn once, with its final size and content.
    LayoutHold hold;
    box = CreateDialogWindow(type, id, owner);
    if (!box) return 0;
    window = box->m_hWnd;
    ::SendMessageW(window, simple_dialog_show_request, 0, reinterpret_cast<LPARAM>(bag));
  }
  if (!::IsWindow(window)) return 0;
  ::ShowWindow(window, SW_SHOWNORMAL);
  dialogs_[id] = open_box{box, window, owner};
  DisableOwner(owner);
  return 1;
}

void CSimpleDialogsModuleBase::CloseDialog(CParamBag* bag) {
  if (!bag) return;
  const int id = bag->Get(codes::key_id).GetInt();
  auto it = dialogs_.find(id);
  // The answer of a box a new request already replaced (even when that request failed): nothing to do.
  if (ids_.consume_skip(id)) return;
  // Only an id that was open comes free: queuing others would hand a live box's id out again.
  if (it == dialogs_.end()) return;
  const HWND window = it->second.window;
  dialogs_.erase(it);
  if (::IsWindow(window)) ::DestroyWindow(window);
  ids_.freed(id);
}

void CSimpleDialogsModuleBase::DisableOwner(HWND owner) {
  auto it = disabled_owners_.find(owner);
  if (it == disabled_owners_.end()) {
    if (owner) ::EnableWindow(owner, FALSE);
    disabled_owners_[owner] = 1;
  } else {
    ++it->second;
  }
}

void CSimpleDialogsModuleBase::EnableOwner(HWND owner) {
  auto it = disabled_owners_.find(owner);
  if (it == disabled_owners_.end()) return;
  if (--it->second > 0) return;
  disabled_owners_.erase(it);
  if (owner) ::EnableWindow(owner, TRUE);
}

void CSimpleDialogsModuleBase::HideAll() {
  for (const auto& [id, open] : dialogs_)
    if (::IsWindow(open.window)) ::ShowWindow(open.window, SW_HIDE);
}

void CSimpleDialogsModuleBase::DestroyAll() {
  // A copy: destroying a window may reach back into the module.
  const std::map<int, open_box> boxes = std::move(dialogs_);
  dialogs_.clear();
  for (const auto& [id, open] : boxes) {
    EnableOwner(open.owner);
    if (::IsWindow(open.window)) ::DestroyWindow(open.window);
  }
}

void CSimpleDialogsModuleBase::CancelDialogs(const CParamBag& ids) {
  const int count = static_cast<int>(ids.GetCount());
  for (int key = 1; key <= count; ++key) {
    // Looked up each time: a box that closes leaves the module's table.
    const HWND box = FindDialogWindow(ids.Get(key).GetInt());
    if (box && ::IsWindow(box)) ::SendMessageW(box, WM_COMMAND, IDCANCEL, 0);
  }
}

void CSimpleDialogsModuleBase::HandleModuleMessage(int code, CParamBag* bag) {
  switch (code) {
    case MM_SHOW_SIMPLE_DIALOG: ShowDialog(bag); break;
    case MM_SIMPLE_DIALOG_CLOSED: CloseDialog(bag); break;
    case MM_DISABLE_OWNER:
      if (bag) DisableOwner(handle_of(bag->Get(1)));
      break;
    case MM_ENABLE_OWNER:
      if (bag) EnableOwner(handle_of(bag->Get(1)));
      break;
    case MM_DESTROY_DIALOGS: DestroyAll(); break;
    case MM_CANCEL_SIMPLE_DIALOGS:
      if (bag) CancelDialogs(*bag);
      break;
    case MM_HIDE_DIALOGS: HideAll(); break;
    default: break;
  }
}

HWND CSimpleDialogsModuleBase::FindDialogWindow(int id) const {
  auto it = dialogs_.find(id);
  return it == dialogs_.end() ? nullptr : it->second.window;
}

CSimpleDlgBase* CSimpleDialogsModuleBase::FindDialog(int id) const {
  auto it = dialogs_.find(id);
  return it != dialogs_.end() && ::IsWindow(it->second.window) ? it->second.box : nullptr;
}

int CSimpleDialogsModuleBase::OwnerCount(HWND owner) const {
  auto it = disabled_owners_.find(owner);
  return it == disabled_owners_.end() ? 0 : it->second;
}

int CSimpleDialogsModule::HandleMessage(int message, int code, CParamBag* bag) {
  if (message == bus_init) {
    if (bag && bag->Get(1).GetUInt() != 0 && engine()) {
      HWND window = engine()->GetMainDialogWindow();
      // Up to the top-level window: parents of child windows, then owners.
      for (int hops = 0; window && hops < 64; ++hops) {
        const bool child = (::GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0;
        HWND next = child ? ::GetParent(window) : ::GetWindow(window, GW_OWNER);
        if (!next) break;
        window = next;
      }
      default_owner_ = window;
    }
  } else if (message == bus_module_message) {
    HandleModuleMessage(code, bag);
  }
  return 0;
}

void CSimpleDialogsModule::HandleModuleMessage(int code, CParamBag* bag) {
  switch (code) {
    case MM_DISABLE_OWNER:
    case MM_ENABLE_OWNER: {
      if (!bag) return;
      HWND window = handle_of(bag->Get(1));
      if (!window) window = default_owner_;
      code == MM_DISABLE_OWNER ? DisableOwner(window) : EnableOwner(window);
      return;
    }
    case MM_DISABLE_MAIN_WINDOW: DisableOwner(default_owner_); return;
    case MM_ENABLE_MAIN_WINDOW: EnableOwner(default_owner_); return;
    default: CSimpleDialogsModuleBase::HandleModuleMessage(code, bag);
  }
}

CSimpleDlgBase* CSimpleDialogsModule::CreateDialogWindow(int type, int id, HWND owner) {
  if (type < codes::first_own_type) return CSimpleDialogsModuleBase::CreateDialogWindow(type, id, owner);
  const int description = type == codes::type_about ? codes::about_description : codes::simple_dialog_description;
  return MakeWindow(std::make_unique<CSimpleDlg>(type, id, owner, Description(description), engine()), owner);
}

std::unique_ptr<IGUIModule> CreateSimpleDialogsModule(IPLSEngine* engine) {
  return std::make_unique<CSimpleDialogsModule>(engine);
}

}  // namespace pls

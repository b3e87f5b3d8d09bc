#pragma once
// CSimpleDialogsModuleBase: the bus module that shows the console's message and question boxes. A request
// (1029/1125) gets a box by id (the caller's own of 1000 and above, or an automatic one: freed ids below
// 1000 first in, first out, then a counter), its owner disabled while it is open (counted per owner), and
// the box's answer (1029/1126) destroys the box's window. 1225 destroys every box and enables their owners,
// 1226 hides them. CSimpleDialogsModule adds the default owner (the main dialog's top-level window, from a
// 1025 whose key 1 is set), the codes 5425 and 5426 that disable and enable it, and the about box for
// type 102. The module owns neither the boxes (each deletes itself after its window) nor the owners; it
// keeps each box's window handle and touches a box only through that handle while it is a window.
// GUI thread only.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "console/main/dialogs/id_book.h"
#include "console/main/dialogs/simple_dlg.h"
#include "console/shell/gui_module.h"

namespace pls {

class CSimpleDialogsModuleBase : public IGUIModule {
 public:
  explicit CSimpleDialogsModuleBase(IPLSEngine* engine);
  ~CSimpleDialogsModuleBase() override;

  int HandleMessage(int message, int code, CParamBag* bag) override = 0;
  // 1 when the box was made and shown, 0 when no window could be made.
  virtual int ShowDialog(CParamBag* bag);
  virtual void DisableOwner(HWND owner);
  virtual void EnableOwner(HWND owner);
  virtual void CloseDialog(CParamBag* bag);
  virtual void HideAll();
  virtual void DestroyAll();
  // Answers with Esc the open boxes of the ids in the bag (keys 1 to n).
  void CancelDialogs(const CParamBag& ids);
  // A box on description 1 with its window made (hidden, owned by `owner`); null when none was made.
  virtual CSimpleDlgBase* CreateDialogWindow(int type, int id, HWND owner);
  virtual void HandleModuleMessage(int code, CParamBag* bag);

  // The open box's window of an id; null when there is none.
  HWND FindDialogWindow(int id) const;
  // The open box of an id while its window lives; null otherwise.
  CSimpleDlgBase* FindDialog(int id) const;
  size_t dialog_count() const { return dialogs_.size(); }
  // How many open boxes keep the window disabled (0: none).
  int OwnerCount(HWND owner) const;
  const std::deque<int>& free_ids() const { return ids_.free_ids(); }
  // The measurer new boxes lay their text out with (tests use a fixed-width one); null: the GDI one.
  void SetTextMeasurer(const ITextMeasurer* measurer) { measurer_ = measurer; }

 protected:
  IPLSEngine* engine() const { return engine_; }
  CParamBag Description(int number) const;
  // Makes the box's window with the steps every toolkit dialog takes; deletes the box when that fails.
  CSimpleDlgBase* MakeWindow(std::unique_ptr<CSimpleDlgBase> box, HWND owner);

 private:
  struct open_box {
    CSimpleDlgBase* box;
    HWND window;
    HWND owner;
  };
  bool IsOpen(int id) const;

  IPLSEngine* engine_;
  id_book ids_;
  std::map<int, open_box> dialogs_;
  std::map<HWND, int> disabled_owners_;
  const ITextMeasurer* measurer_ = nullptr;
};

class CSimpleDialogsModule : public CSimpleDialogsModuleBase {
 public:
  using CSimpleDialogsModuleBase::CSimpleDialogsModuleBase;
  ~CSimpleDialogsModule() override = default;

  int HandleMessage(int message, int code, CParamBag* bag) override;
  CSimpleDlgBase* CreateDialogWindow(int type, int id, HWND owner) override;
  void HandleModuleMessage(int code, CParamBag* bag) override;

  HWND GetDefaultOwner() const { return default_owner_; }

 private:
  HWND default_owner_ = nullptr;
};

// The module the shell creates second; owned by the shell.
std::unique_ptr<IGUIModule> CreateSimpleDialogsModule(IPLSEngine* engine);

}  // namespace pls

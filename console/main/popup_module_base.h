#pragma once
// CPopupDialogsModuleBase: the console's popups by id, kept minimal until the real notifications come. A
// popup is shown at the bottom right of the work area with its description's size (key 24), and closed,
// hidden or closed with all others on request; there is no lifetime timer and no animation. Owns its
// popups; a closed popup's object lives until the module's next operation, so that a popup may ask to be
// closed from its own handler. GUI thread only.
#include <map>
#include <memory>
#include <vector>

#include "console/main/popup_dlg.h"
#include "console/shell/gui_module.h"

namespace pls {

class CPopupDialogsModuleBase : public IGUIModule {
 public:
  explicit CPopupDialogsModuleBase(IPLSEngine* engine);
  ~CPopupDialogsModuleBase() override;

  // The show-popup bag: key 1 kind, key 2 id (-1: the module picks one), 4 caption, 5 text. 1 when the
  // popup shows, 0 when it was refused (too many open, or no window).
  virtual int ShowPopup(CParamBag* bag);
  // Closes the popup whose id is key 2 of the bag; nothing when there is none.
  virtual void ClosePopup(CParamBag* bag);
  virtual void ClosePopupAgain(CParamBag* bag) { ClosePopup(bag); }
  virtual void ForwardClosePopup(CParamBag* bag) { ClosePopupAgain(bag); }
  virtual void HideAll();
  virtual void CloseAll();
  // The base's popup: a CPopupDlgBase on description 2, its window made, or null.
  virtual CPopupDlgBase* CreatePopupWindow(int kind, int id, HWND parent);

  CPopupDlgBase* FindPopup(int id) const;
  size_t popup_count() const { return popups_.size(); }

  static constexpr size_t max_popups = 50;

 protected:
  IPLSEngine* engine() const { return engine_; }
  // The popup description from the engine's skin engine; an empty bag when there is none.
  CParamBag PopupDescription(int number) const;

 private:
  void Close(int id);
  void Bury();

  IPLSEngine* engine_;
  std::map<int, std::unique_ptr<CPopupDlgBase>> popups_;
  std::vector<std::unique_ptr<CPopupDlgBase>> closed_;
  int next_id_ = 0;
};

}  // namespace pls

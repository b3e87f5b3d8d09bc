#pragma once
// CPopupDialogsModuleBase: the console's popup notifications by id. A popup (at most 50 open) slides in
// at the bottom right of the work area, each next one 3 pixels above the one placed last and a new column
// to the left when the top is reached, stays topmost at opacity 196 without taking the focus, and is
// faded out and destroyed when it expires (the module's one-second thread timer counts lifetimes down
// while any popup is open),
// is clicked or is closed. Ids are the caller's or automatic (freed ids below 1000 first in, first out,
// then a counter). The module owns neither the popups (each deletes itself after its window) nor their
// windows; it keeps each popup's window handle and touches a popup only while that is a window.
// GUI thread only (the timer procedure too).
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "console/main/dialogs/id_book.h"
#include "console/main/popups/popup_dlg.h"
#include "console/shell/gui_module.h"

namespace pls {

class CPopupDialogsModuleBase : public IGUIModule {
 public:
  explicit CPopupDialogsModuleBase(IPLSEngine* engine);
  ~CPopupDialogsModuleBase() override;

  // The show-popup bag: key 1 kind, key 2 id (-1: the module picks one), 3 lifetime in seconds, 4 caption,
  // 5 text. 1 when the popup shows, 0 when it was refused (50 open, or no window).
  virtual int ShowPopup(CParamBag* bag);
  // Fades out and destroys the popup whose id is key 2 of the bag; nothing when it is not open.
  virtual void ClosePopup(CParamBag* bag);
  virtual void ClosePopupAgain(CParamBag* bag) { ClosePopup(bag); }
  virtual void ForwardClosePopup(CParamBag* bag) { ClosePopupAgain(bag); }
  virtual void HideAll();
  virtual void CloseAll();
  // The base's popup: a CPopupDlgBase on description 2, its window made, or null.
  virtual CPopupDlgBase* CreatePopupWindow(int kind, int id, HWND parent);

  // The open popup of an id while its window lives; null otherwise.
  CPopupDlgBase* FindPopup(int id) const;
  size_t popup_count() const { return popups_.size(); }
  // One round of the lifetime timer (the timer procedure calls it every second).
  void OnTimer();

  static constexpr size_t max_popups = 50;
  static constexpr int gap = 3;
  static constexpr UINT timer_period_ms = 1000;
  static constexpr DWORD slide_ms = 250;
  static constexpr DWORD fade_ms = 250;
  static constexpr BYTE opacity = 196;

 protected:
  // The popup dialogs module's routing of a module message (bus_module_message) to the operations above;
  // other codes do nothing. The module and the tests of this base route through it alike.
  void OnModuleMessage(int code, CParamBag* bag);
  IPLSEngine* engine() const { return engine_; }
  // The popup description from the engine's skin engine; an empty bag when there is none.
  CParamBag PopupDescription(int number) const;
  // Makes the popup's window; deletes the popup and answers null when that fails.
  CPopupDlgBase* MakeWindow(std::unique_ptr<CPopupDlgBase> popup, HWND parent);

 private:
  struct open_popup {
    CPopupDlgBase* popup;
    HWND window;
  };
  static void CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD);
  bool IsOpen(int id) const;
  // Fade-out and destruction of an entry already taken out of the map.
  void FadeAndDestroy(HWND window);
  POINT NextPosition(SIZE size) const;

  using layered_call = BOOL (*)(HWND, COLORREF, BYTE, DWORD);

  IPLSEngine* engine_;
  id_book ids_;
  std::map<int, open_popup> popups_;
  POINT last_{0, 0};
  HMODULE user32_ = nullptr;
  layered_call set_layered_ = nullptr;
  UINT_PTR timer_ = 0;
};

}  // namespace pls

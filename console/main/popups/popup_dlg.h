#pragma once
// CPopupDlgBase: a popup notification window on the popup description: caption and text from the
// show-popup bag (window message 1135), a lifetime in seconds that the popup module's timer counts down
// (65535 and above: it never does) and that pauses while the mouse is over the popup, left and right
// clicks reported to the module (1137, 1138), and Enter, Esc and the close button ending it (1136).
// After its window's final message it releases what it holds in the GUI layer on the GUI thread and
// hands itself to the engine's action queue, whose thread deletes it; its destructor makes no GUI-layer
// call. CPopupDlg, for kinds from 100, puts the texts into the simple dialog's caption and text controls.
// Made by the popup dialogs module; GUI thread only, except the final delete on the action thread.
#include <cstdint>
#include <string>

#include "console/main/dialogs/deferred_release.h"
#include "console/shell/bus_codes.h"
#include "console/shell/gui_module.h"
#include "console/toolkit/core/base_dialog.h"

namespace pls {

// Window message that carries the show-popup bag (lParam) to a new popup; numbered as the module message.
inline constexpr UINT popup_set_content = MM_SHOW_POPUP;
// A lifetime counter at or above this does not count down.
inline constexpr uint32_t popup_lifetime_forever = 0xFFFF;

// The console's popup description: the caption (150) and text (151) are windowless and found by name; the
// close button's window has its control number.
inline constexpr const wchar_t* popup_caption_name = L"caption_text_popup";
inline constexpr const wchar_t* popup_text_name = L"multiline_text_popup";
inline constexpr int popup_close_id = 152;

class CPopupDlgBase : public CBaseDlgTS, public ISelfDestroyerGUIEngine, private IDeferredRelease {
 public:
  CPopupDlgBase(int kind, int id, HWND parent, const CParamBag& description, IPLSEngine* engine);
  ~CPopupDlgBase() override;

  int GetKind() const { return kind_; }
  int GetId() const { return id_; }
  HWND GetParentWindow() const { return parent_window_; }
  // Key 24 of the description.
  SIZE GetPopupSize() const { return size_; }
  uint32_t GetLifetime() const { return lifetime_; }
  void SetLifetime(uint32_t seconds) { lifetime_ = seconds; }
  // The popup's end was reported (closed, or expired from the timer); it reports no second end.
  bool ended() const { return ended_; }
  void MarkEnded() { ended_ = true; }
  // Key 1 = kind, key 2 = id.
  virtual void PutIdent(CParamBag& bag) const;

  // ISelfDestroyerGUIEngine
  void DestroySelf() override { delete this; }

  BEGIN_MSG_MAP(CPopupDlgBase)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialogMessage)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroyMessage)
  MESSAGE_HANDLER(WM_COMMAND, OnCommandMessage)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMoveMessage)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeaveMessage)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUpMessage)
  MESSAGE_HANDLER(WM_RBUTTONUP, OnRButtonUpMessage)
  MESSAGE_HANDLER(popup_set_content, OnSetContentMessage)
  CHAIN_MSG_MAP(CBaseDlgTS)
  END_MSG_MAP()

 protected:
  virtual void OnInitDialog();
  virtual void OnDestroy() {}
  virtual void OnSetContent(const CParamBag& bag);
  virtual void OnCancel() { Close(false); }
  virtual void OnOK() { Close(true); }
  virtual void OnCloseButton() { Close(true); }
  // Tells the module the popup ends: 1136 {1 kind, 2 id, 255 accepted}.
  virtual void Close(bool accepted);
  // Takes the lifetime of key 3: 0 or below is due at the next tick.
  void TakeLifetime(const CParamBag& bag);
  // Puts the text into the windowless text of that name, when the popup has it.
  void PutText(const std::wstring& name, const std::wstring& text);
  IPLSEngine* engine() const { return engine_; }

  void OnFinalMessage(HWND window) override;

 private:
  LRESULT OnInitDialogMessage(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroyMessage(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnCommandMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnMouseMoveMessage(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnMouseLeaveMessage(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnLButtonUpMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRButtonUpMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetContentMessage(UINT, WPARAM, LPARAM lParam, BOOL&);
  void SendClick(int code);
  // IDeferredRelease: everything the popup holds in the GUI layer, given back on the GUI thread once the
  // window is gone; then to the action queue.
  void ReleaseGuiResources() override;
  void HandOver() override;
  void DeleteNow() override { delete this; }

  int id_;
  int kind_;
  uint32_t lifetime_ = popup_lifetime_forever;
  uint32_t saved_lifetime_ = popup_lifetime_forever;
  HWND parent_window_;
  IPLSEngine* engine_;
  SIZE size_;
  bool ended_ = false;
};

// The popup of kinds from 100: the simple dialog's caption and text controls take the bag's texts.
class CPopupDlg : public CPopupDlgBase {
 public:
  using CPopupDlgBase::CPopupDlgBase;

 protected:
  void OnSetContent(const CParamBag& bag) override;
};

}  // namespace pls

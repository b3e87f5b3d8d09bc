#pragma once
// CBaseDlgTS: the top-level window of a skinned window tree. On top of the dialog it sizes its frame from
// the description (minimum, maximum and default client sizes, keys 22 to 24, clamped to the work area),
// carries the menu of key 25 and a status bar slot, centres itself on request, and joins the GUI thread's
// message loop from WM_INITDIALOG to WM_DESTROY (or until it is deleted), which gives the whole tree its
// keyboard handling. Owns its menu; the status bar's window, if a derived dialog makes one, goes with the
// dialog's window. GUI thread only.
#include <memory>

#include "console/skin/menu/skin_popup_menu.h"
#include "console/toolkit/core/dialog.h"

namespace pls {

class CBaseDlgTS : public CDialogTS<CBaseDlgTS> {
 public:
  enum { IDD = dialog_template_top };

  CBaseDlgTS(IContainerTS* parent, IPLSEngine* root, const CParamBag& description, ChildCreator creator);
  ~CBaseDlgTS() override;

  using CDialogTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;

  void AttachToMessageLoop();
  void DetachFromMessageLoop();

  SIZE GetMinTrackSize() const { return min_track_; }
  SIZE GetMaxTrackSize() const { return max_track_; }
  CSkinPopupMenu* GetMenu() const { return menu_.get(); }
  // The status bar's window, when a derived dialog made one; WM_SIZE is passed on to it.
  void SetStatusBarWindow(HWND window) { status_bar_ = window; }

  BEGIN_MSG_MAP(CBaseDlgTS)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  if (menu_ && menu_->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  CHAIN_MSG_MAP(CDialogTS<CBaseDlgTS>)
  END_MSG_MAP()

 protected:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnSize(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  // Takes the menu off the window and frees it; GUI thread.
  void ReleaseMenu();
  // Gives back everything the dialog holds in the GUI layer (loop filters, accelerators, children, the
  // drawing buffer, the menu) so that deleting it later on another thread touches none of it. GUI thread,
  // once the window is gone.
  void ReleaseGuiLayer();

 private:
  SIZE min_track_{100, 100};
  SIZE max_track_{200, 200};
  std::unique_ptr<CSkinPopupMenu> menu_;
  HWND status_bar_ = nullptr;
  bool attached_ = false;
};

}  // namespace pls

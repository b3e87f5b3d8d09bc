#pragma once
// Dialog implementations: T's message map runs as the dialog procedure of a dialog made from the
// program's template T::IDD; handled messages answer through DWLP_MSGRESULT. CAxDialogImpl is the
// same here: no ActiveX controls are hosted.
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/framework/atl_window.h"

namespace pls::gui::framework {
INT_PTR CALLBACK object_dialog_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
}  // namespace pls::gui::framework

template <class TBase = CWindow>
class CDialogImplBaseT : public CWindowImplRoot, public pls::gui::framework::window_object {
 public:
  virtual DLGPROC GetDialogProc() { return pls::gui::framework::object_dialog_proc; }
  virtual void OnFinalMessage(HWND) {}

  BOOL EndDialog(INT_PTR result) { return ::EndDialog(m_hWnd, result); }

  LRESULT route(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (!m_hWnd) m_hWnd = hwnd;
    pls::gui::framework::final_message_guard guard(m_final);
    LRESULT result;
    BOOL handled = this->RunMessageMap(hwnd, msg, wParam, lParam, result);
    LRESULT answer = FALSE;
    if (msg == WM_NCDESTROY) {
      pls::gui::framework::detach_object(hwnd);
      m_hWnd = nullptr;
      m_final.pending = hwnd;
    } else if (handled) {
      answer = TRUE;
      if (pls::gui::dialog_answers_directly(msg))
        answer = result;
      else if (::IsWindow(hwnd))
        ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    }
    // The outermost handler of this object runs the final message, after which the object may be gone.
    if (guard.outermost_with_final()) {
      HWND gone = m_final.pending;
      m_final.pending = nullptr;
      OnFinalMessage(gone);
    }
    return answer;
  }

 private:
  pls::gui::framework::final_message_state m_final;

 public:
};

template <class T, class TBase = CWindow>
class CDialogImpl : public CDialogImplBaseT<TBase> {
 public:
  HWND Create(HWND parent, LPARAM init_param = 0) {
    pls::gui::framework::set_creating_object(this);
    HWND h = ::CreateDialogParamW(nullptr, MAKEINTRESOURCEW(static_cast<T*>(this)->IDD), parent, this->GetDialogProc(),
                                  init_param);
    pls::gui::framework::set_creating_object(nullptr);
    return h;
  }
  INT_PTR DoModal(HWND parent = ::GetActiveWindow(), LPARAM init_param = 0) {
    pls::gui::framework::set_creating_object(this);
    return ::DialogBoxParamW(nullptr, MAKEINTRESOURCEW(static_cast<T*>(this)->IDD), parent, this->GetDialogProc(),
                             init_param);
  }
  BOOL DestroyWindow() {
    if (!::DestroyWindow(this->m_hWnd)) return FALSE;
    return TRUE;
  }
};

template <class T, class TBase = CWindow>
class CAxDialogImpl : public CDialogImpl<T, TBase> {};

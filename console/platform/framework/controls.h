/*
 * Turns member calls into the window messages of the standard controls. The wrappers add no data
 * of their own: state such as the check mark, selection or items lives in the control, and each
 * call asks it anew through the base's SendMessage. The base is a template parameter that must
 * offer a constructor from HWND and SendMessage; because it is a dependent base, the calls need
 * "this->" to be found.
 */
#pragma once
// Thin wrappers of the standard controls: a CWindow with the control's messages as members.
#include "console/platform/dialogs/win_dialogs.h"
#include "console/platform/framework/atl_window.h"

template <class TBase = CWindow>
class CButtonT : public TBase {
 public:
  CButtonT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return L"BUTTON"; }
  int GetCheck() const { return static_cast<int>(this->SendMessage(BM_GETCHECK)); }
  // Takes the BST_ values: 0 clears the mark and 1 sets it.
  void SetCheck(int check) const { this->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  UINT GetState() const { return static_cast<UINT>(this->SendMessage(BM_GETSTATE)); }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) const { this->SendMessage(BM_SETSTYLE, style, redraw); }
  void Click() const { this->SendMessage(BM_CLICK); }
};

template <class TBase = CWindow>
class CEditT : public TBase {
 public:
  CEditT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return L"EDIT"; }
  // Start travels in wParam and end in lParam. By the Win32 convention, 0 and -1 select the whole
  // text.
  void SetSel(int start, int end) const { this->SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
  // Win32 packs both ends into one value, start in the low word and end in the high word: a
  // selection from 2 to 5 reads as 0x00050002.
  DWORD GetSel() const { return static_cast<DWORD>(this->SendMessage(EM_GETSEL)); }
  void ReplaceSel(LPCWSTR text, BOOL undo = FALSE) const {
    // The message is sent, not posted, so the text pointer has to stay valid just until the call
    // returns.
    this->SendMessage(EM_REPLACESEL, undo, reinterpret_cast<LPARAM>(text));
  }
  void LimitText(int max) const { this->SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
  BOOL SetReadOnly(BOOL read_only = TRUE) const {
    return static_cast<BOOL>(this->SendMessage(EM_SETREADONLY, read_only));
  }
};

template <class TBase = CWindow>
class CStaticT : public TBase {
 public:
  CStaticT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return L"STATIC"; }
  HICON SetIcon(HICON icon) const {
    // STM_SETICON answers with the icon that was there before, so the caller can dispose of it if
    // it owns it.
    return reinterpret_cast<HICON>(this->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
  }
};

template <class TBase = CWindow>
class CListBoxT : public TBase {
 public:
  CListBoxT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return L"LISTBOX"; }
  int AddString(LPCWSTR s) const {
    return static_cast<int>(this->SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)));
  }
  int GetCount() const { return static_cast<int>(this->SendMessage(LB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(this->SendMessage(LB_GETCURSEL)); }
  // An index of -1 removes the selection under Win32 rules; the cast keeps it as all one bits in
  // WPARAM.
  int SetCurSel(int i) const { return static_cast<int>(this->SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i))); }
  void ResetContent() const { this->SendMessage(LB_RESETCONTENT); }
};

// Has the same members as the list box wrapper but sends different message numbers, for example
// 0x0143 instead of 0x0180 to add a string, so a handle must be wrapped by the type that matches
// its control.
template <class TBase = CWindow>
class CComboBoxT : public TBase {
 public:
  CComboBoxT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return L"COMBOBOX"; }
  int AddString(LPCWSTR s) const {
    return static_cast<int>(this->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)));
  }
  int GetCount() const { return static_cast<int>(this->SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(this->SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int i) const { return static_cast<int>(this->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i))); }
  void ResetContent() const { this->SendMessage(CB_RESETCONTENT); }
};

using CButton = CButtonT<>;
using CEdit = CEditT<>;
using CStatic = CStaticT<>;
using CListBox = CListBoxT<>;
using CComboBox = CComboBoxT<>;

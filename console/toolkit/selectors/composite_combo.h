#pragma once
// CComboBoxExTS: a combo box assembled from skinned parts: a child dialog holding an edit (1001) that shows
// the chosen entry and a button (1002) that opens the list, with a drop-down list window of its own,
// CComboLBoxTS, a LISTBOX floating over everything below the combo while it is open (topmost, with the
// mouse capture, the highlight following the mouse). It tells its parent window 1636 when the list opens,
// 1637 and 1638 when it closes and 1635 when the chosen entry changed. Owns its list window; a filter of
// the GUI thread's loop while its window lives. GUI thread only.
#include <memory>
#include <string>

#include "console/gui/controls/win_controls.h"
#include "console/gui/framework/atl_window.h"
#include "console/toolkit/core/dialog.h"
#include "console/toolkit/selectors/selector_keys.h"

namespace pls {

inline constexpr int combo_edit_id = 1001;
inline constexpr int combo_button_id = 1002;
inline constexpr int combo_list_id = 1003;
// Description key of the entries (a list of texts).
inline constexpr int combo_entries = 28;

class CComboLBoxTS : public CWindowImpl<CComboLBoxTS, CWindow, CWinTraits<0, 0>> {
 public:
  DECLARE_WND_SUPERCLASS(L"CComboLBoxTS", L"LISTBOX")

  explicit CComboLBoxTS(HWND owner) : owner_(owner) {}
  ~CComboLBoxTS() override;

  HWND CreateListWindow(HWND parent, const RECT& rect, DWORD style, DWORD ex_style, UINT id);
  int GetCount() const { return static_cast<int>(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0)); }
  int GetCurSel() const { return static_cast<int>(::SendMessageW(m_hWnd, LB_GETCURSEL, 0, 0)); }
  int SetCurSel(int index) const {
    return static_cast<int>(::SendMessageW(m_hWnd, LB_SETCURSEL, static_cast<WPARAM>(index), 0));
  }
  int AddString(const wchar_t* text) const {
    return static_cast<int>(::SendMessageW(m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  }

  BEGIN_MSG_MAP(CComboLBoxTS)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
  MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
  MESSAGE_HANDLER(WM_ACTIVATEAPP, OnActivateApp)
  MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
  MESSAGE_HANDLER(WM_QUERYNEWPALETTE, OnPaletteChanged)
  MESSAGE_HANDLER(WM_PALETTECHANGED, OnPaletteChanged)
  END_MSG_MAP()

  // Frees itself once its window is gone, so closing from inside its own handler stays safe.
  void OnFinalMessage(HWND) override { delete this; }

 private:
  // Releases the mouse, tells the owner (accept or cancel, with the list's selection) and hides the list.
  void Close(UINT message);

  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnLButtonUp(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnActivateApp(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnPaletteChanged(UINT msg, WPARAM wParam, LPARAM, BOOL& handled);

  HWND owner_;
};

class CComboBoxExTS : public CChildDlgTS {
 public:
  CComboBoxExTS(IContainerTS* parent, IPLSEngine* root, const CParamBag& description, ChildCreator creator);
  ~CComboBoxExTS() override;

  using CChildDlgTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  void DropDown();
  int SelectEntry(int index);
  int AddString(const wchar_t* text);
  int InsertString(int index, const wchar_t* text);
  int DeleteString(int index);
  int FindString(int start, const wchar_t* text);
  int GetCurSel();
  std::wstring GetEntryText(int index);
  std::wstring GetEditText();

  BOOL dropped() const { return dropped_; }
  int selection() const { return selection_; }
  CComboLBoxTS* list() const { return list_; }

  BEGIN_MSG_MAP(CComboBoxExTS)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_HANDLER(WM_SELECTOR_ACCEPT, OnAccept)
  MESSAGE_HANDLER(WM_SELECTOR_CANCEL, OnCancel)
  MESSAGE_HANDLER(WM_SELECTOR_CHANGED, OnChanged)
  MESSAGE_HANDLER(WM_SELECTOR_END_DIALOG, OnEndDialog)
  if (uMsg == WM_COMMAND && LOWORD(wParam) == combo_button_id && HIWORD(wParam) == BN_CLICKED) {
    DropDown();
    lResult = 0;
    return TRUE;
  }
  CHAIN_MSG_MAP(CChildDlgTS)
  END_MSG_MAP()

 private:
  void JoinLoop();
  void LeaveLoop();
  void DestroyList();
  HWND EditWindow();
  void Notify(UINT message, WPARAM wParam);

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnAccept(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnCancel(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnChanged(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnEndDialog(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

  BOOL dropped_ = FALSE;
  BOOL hover_ = FALSE;
  // Frees itself with its window: the combo may be destroyed while the list's own handler is running.
  CComboLBoxTS* list_ = nullptr;
  int selection_ = 0;
  bool joined_ = false;
};

// Makes a composite combo box for a container, with its window inside the container's window.
IObjectTS* MakeCompositeCombo(IContainerTS* parent, const CParamBag& description);

}  // namespace pls

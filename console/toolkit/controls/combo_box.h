#pragma once
// CComboBoxTS: the skinned combo box over the standard one. It fills its list from its description, can
// be editable or a drop-down list, and adds a character filter on its edit part (the control's tooltip is
// the warning), type-ahead completion, removal of the highlighted entry of the open list with Delete
// (reported to the parent window), and a drop-down list whose height stays out of the layout: it is laid
// out at most 21 pixels high while its window keeps the described height for the open list.
// CComboBoxParamTS is the settings variant: each entry has a hidden value text beside its display text.
// Owns its waiting entries; registered as a message filter of its parent's loop while its window lives.
// GUI thread only.
#include <map>
#include <string>

#include "console/gui/framework/message_loop.h"
#include "console/skin/description_format.h"
#include "console/toolkit/controls/control_wnd.h"

namespace pls {

inline constexpr int element_combo_box = desc::code_combo;
inline constexpr int element_combo_box_param = desc::code_combo_server;

// Description key: the list entries (texts under keys 1..n; pairs of display and value text for the
// settings variant).
inline constexpr int combo_items_key = 17;

// Combo state bits.
inline constexpr DWORD combo_delete_entries = 0x100;
inline constexpr DWORD combo_editable = 0x200;
inline constexpr DWORD combo_type_ahead = 0x400;
inline constexpr DWORD combo_sort = 0x800;

// Posted to the parent window when Delete removed an entry: wParam the control id, lParam a copy of the
// entry's text (wchar_t[], array new); the receiver owns it and frees it with delete[]. The GUI layer
// frees it when the message never arrives.
inline constexpr UINT WM_COMBO_ENTRY_DELETED = 1564;

// The layout never gives a combo more height than this; its window keeps the rest for the open list.
inline constexpr int combo_max_placed_height = 21;
// How long a refusal's warning stays up (ms).
inline constexpr int combo_hint_time = 5000;

class CComboBoxTS : public CControlWndTS<CComboBoxTS, CComboBoxT<>>, public CMessageFilter {
 public:
  CComboBoxTS(IContainerTS* parent, const CParamBag& description);
  ~CComboBoxTS() override;

  using CControlWndTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  void Draw(HDC dc, int dx, int dy) override;
  void Place(const RECT& parent_rect, BOOL force) override;
  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);

  // Moves the waiting entries into the list.
  virtual void FillItems();
  int AddString(const wchar_t* text);
  int InsertString(int index, const wchar_t* text);
  // The filter gets the whole edit text, removes what it refuses in place and answers false when it
  // removed anything. Null removes it.
  void SetInputFilter(bool (*filter)(wchar_t*)) { input_filter_ = filter; }
  void ClearInputFilter() { input_filter_ = nullptr; }
  // Fits the window to its entries on systems older than 5.1; nothing on later ones.
  void AdjustDropHeight(BOOL extra_item);

  BOOL PreTranslateMessage(MSG* msg) override;

  HWND GetEditWindow() const { return edit_window_; }
  HWND GetListWindow() const { return list_window_; }
  BOOL IsFilterRegistered() const { return filter_loop_ != nullptr; }

  BEGIN_MSG_MAP(CComboBoxTS)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  if (uMsg == OCM_COMMAND && HIWORD(wParam) == CBN_EDITUPDATE) {
    OnEditUpdate();
    lResult = 0;
    return TRUE;
  }
  if (uMsg == OCM_COMMAND && HIWORD(wParam) == CBN_DROPDOWN) OnDropDown();
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()

 protected:
  // Type-ahead: selects the entry that completes `typed` and answers its index, or CB_ERR when none does
  // (the selection is then left as it was). By default the first list entry beginning with it.
  virtual LRESULT SelectCompletion(const std::wstring& typed);
  // Deletes the entry at `index` on the user's Delete key; false when it was kept. By default any entry goes.
  virtual bool DeleteEntry(int index);

  CParamBag items_;

 private:
  void WithdrawFilter();
  void OnEditUpdate();
  void OnDropDown();
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  HWND edit_window_ = nullptr;
  HWND list_window_ = nullptr;
  BOOL in_edit_update_ = FALSE;
  BOOL complete_on_update_ = FALSE;
  bool (*input_filter_)(wchar_t*) = nullptr;
  CMessageLoop* filter_loop_ = nullptr;
};

class CComboBoxParamTS : public CComboBoxTS, public ISettingsParamTS {
 public:
  CComboBoxParamTS(IContainerTS* parent, const CParamBag& description) : CComboBoxTS(parent, description) {}
  ~CComboBoxParamTS() override = default;

  void FillItems() override;
  void SetValue(const std::wstring& value, DWORD access) override;
  std::wstring GetValue() override;
  void Unused(int) override {}

 private:
  // Takes away the entry a value from outside the list brought, and forgets a value matched in other case.
  void DropExtraEntry();
  std::map<std::wstring, std::wstring>::const_iterator FindValue(const std::wstring& value) const;

  // Both indexes of the (display text, value text) pairs; the first pair with a text wins.
  std::map<std::wstring, std::wstring> by_display_;
  std::map<std::wstring, std::wstring> by_value_;
  // A set value that no pair carries is shown as an entry of its own and given back as it came, so that
  // an apply never swaps a stored value for another entry; -1 while there is none.
  int extra_index_ = -1;
  std::wstring extra_value_;
  // A set value that matched a pair only in other letter case: shown as that pair's entry and, while it is
  // chosen, given back as it came.
  int folded_index_ = -1;
  std::wstring folded_value_;
};

}  // namespace pls

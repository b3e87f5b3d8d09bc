#pragma once
// CEditTS: the skinned single- or multi-line text field over the standard edit. Besides the text it
// offers a password mode whose text never stays in the window (one bullet per character) and is kept
// masked in memory, an input filter the owner installs that cleans every change as it is typed (the
// control's tooltip is the hint when something was refused), reports to the parent window when the field
// gains or loses the focus and when it becomes empty or non-empty, and a list of completion strings.
// CEditParamTS is the settings variant: its value is the field's text.
// Owns its masked text, its string storage and (through the template) its tooltip. GUI thread only.
#include <string>
#include <vector>

#include "console/skin/description_format.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/controls/masked_text.h"
#include "console/toolkit/controls/string_storage.h"

namespace pls {

inline constexpr int element_edit = desc::code_edit;

// Description key of an edit (key 16, the tooltip, is the template's).
inline constexpr int edit_limit_key = 17;

// Edit state bits.
inline constexpr DWORD edit_multiline = 0x100;
inline constexpr DWORD edit_password = 0x200;
inline constexpr DWORD edit_number = 0x400;
inline constexpr DWORD edit_report_empty = 0x800;
inline constexpr DWORD edit_autocomplete = 0x1000;
inline constexpr DWORD edit_readonly = 0x2000;

// Sent to the parent window: wParam the control id, lParam 1 the field now has text, 0 it is now empty.
inline constexpr UINT WM_EDIT_HAS_TEXT = 1554;
// Posted to the parent window: wParam 1 focus gained, 0 lost; lParam a const std::wstring* with the
// element's name, valid while the parent handles the message (the GUI layer frees it afterwards, or when
// the message never arrives).
inline constexpr UINT WM_EDIT_FOCUS = 1555;

// How long a refusal's hint stays up (ms).
inline constexpr int edit_hint_time = 5000;

// Removes the characters it does not accept from the zero-terminated text in place; true when it removed
// none.
using InputFilterTS = bool (*)(wchar_t* text);

class CEditTS : public CControlWndTS<CEditTS, CEditT<>> {
 public:
  CEditTS(IContainerTS* parent, const CParamBag& description);
  ~CEditTS() override;

  using CControlWndTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);

  BOOL SetText(const wchar_t* text);
  void SetTextMasked(const wchar_t* text);
  void GetText(std::wstring& out);
  std::wstring GetText();
  // Copies at most size - 1 characters and a terminating zero; answers the text's length.
  int GetText(wchar_t* buffer, int size);
  // Replaces the completion strings (the layer has no completion object to hand them to).
  void SetAutoCompleteList(const std::vector<std::wstring>& list, DWORD options);
  CStringStorage& GetStringStorage() { return storage_; }

  BOOL IsPasswordMode() const { return password_mode_; }
  DWORD GetLimit() const { return limit_; }

  // Installed by the owner after creation; cleared by every Create.
  InputFilterTS input_filter = nullptr;

  BEGIN_MSG_MAP(CEditTS)
  MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
  MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
  MESSAGE_HANDLER(WM_SETTEXT, OnSetText)
  if (uMsg == OCM_COMMAND && HIWORD(wParam) == EN_UPDATE) {
    OnUpdate();
    lResult = 0;
    return TRUE;
  }
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()

 private:
  void ReadEdit(const CParamBag& description);
  void ReportEmptiness(const wchar_t* text);
  void OnUpdate();
  void ShowHint();
  void HideHint();
  void PostFocus(WPARAM gained);
  void RestoreCaret(DWORD caret);
  void ShowBullets();
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnSetText(UINT, WPARAM, LPARAM lParam, BOOL& handled);

  DWORD limit_ = 0;
  bool updating_ = false;
  bool has_text_ = false;
  bool password_mode_ = false;
  CStringStorage storage_;
  CMaskedTextTS stored_;
  int length_ = 0;
};

class CEditParamTS : public CEditTS, public ISettingsParamTS {
 public:
  CEditParamTS(IContainerTS* parent, const CParamBag& description);
  ~CEditParamTS() override = default;

  void SetValue(const std::wstring& value, DWORD access) override;
  std::wstring GetValue() override;
  void Unused(int) override {}
};

}  // namespace pls

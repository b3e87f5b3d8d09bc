#pragma once
// The console's popup windows, kept minimal until the real notifications come: a top-level skinned dialog
// on the popup description that takes its caption and text from the show-popup bag and asks its module to
// close it when its close button is pressed. Owned by the popup dialogs module; GUI thread only.
#include <string>

#include "console/toolkit/core/base_dialog.h"

namespace pls {

// Window message that carries the show-popup bag (lParam) to a new popup.
inline constexpr UINT popup_set_content = 1135;

class CPopupDlgBase : public CBaseDlgTS {
 public:
  CPopupDlgBase(int kind, int id, HWND parent, const CParamBag& description, IPLSEngine* engine);
  ~CPopupDlgBase() override = default;

  int GetKind() const { return kind_; }
  int GetId() const { return id_; }
  HWND GetParentWindow() const { return parent_window_; }
  // Key 24 of the description.
  SIZE GetPopupSize() const { return size_; }
  // Key 1 = kind, key 2 = id.
  void PutIdent(CParamBag& bag) const;

  BEGIN_MSG_MAP(CPopupDlgBase)
  MESSAGE_HANDLER(popup_set_content, OnSetContentMessage)
  MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  CHAIN_MSG_MAP(CBaseDlgTS)
  END_MSG_MAP()

 protected:
  // Key 4 of the bag is the caption, key 5 the text.
  virtual void OnSetContent(const CParamBag& bag);
  // Puts the text into the child of that name, when the popup has it.
  void PutText(const std::wstring& name, const std::wstring& text);

 private:
  LRESULT OnSetContentMessage(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);

  int kind_;
  int id_;
  HWND parent_window_;
  IPLSEngine* engine_;
  SIZE size_;
};

// The popup of kinds from 100: the simple dialog's caption and text controls take the bag's texts.
class CPopupDlg : public CPopupDlgBase {
 public:
  using CPopupDlgBase::CPopupDlgBase;

 protected:
  void OnSetContent(const CParamBag& bag) override;
};

// The console's popup description: the caption (150) and text (151) are windowless and found by name; the
// close button's window has its control number.
inline constexpr const wchar_t* popup_caption_name = L"caption_text_popup";
inline constexpr const wchar_t* popup_text_name = L"multiline_text_popup";
inline constexpr int popup_close_id = 152;

}  // namespace pls

#pragma once
// CComboBoxHistoryTS: an editable combo box keeping a history of entered texts. Its list always ends with
// the clear entry, drawn as a right-aligned blue underlined link; a click on it tells the parent to clear
// the history (1565). The history (by lower-case text: list index and text as given) follows every change
// of the list. With state 0x800 it sorts through its own insertion: the window itself never sorts, so the
// clear entry stays last. CListBoxHistoryTS subclasses the combo's list window for the hand cursor over
// the link and the click on it. Owns its history and the list subclass. GUI thread only.
#include <map>
#include <string>

#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/selectors/selector_keys.h"

namespace pls {

inline constexpr int history_clear_caption = 17;

class CListBoxHistoryTS : public CWindowImpl<CListBoxHistoryTS, CWindow, CWinTraits<0, 0>> {
 public:
  BEGIN_MSG_MAP(CListBoxHistoryTS)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
  END_MSG_MAP()

  HWND parent_window = nullptr;
  int control_id = 0;
  RECT hot{};

 private:
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& handled);
};

class CComboBoxHistoryTS : public CComboBoxTS {
 public:
  struct Entry {
    int index;
    std::wstring text;
  };

  CComboBoxHistoryTS(IContainerTS* parent, const CParamBag& description);
  ~CComboBoxHistoryTS() override;

  using CComboBoxTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);
  // The history takes no entries from the description.
  void FillItems() override {}

  int AddString(const wchar_t* text);
  int InsertString(int index, const wchar_t* text);
  int DeleteString(int index);
  void ResetContent();
  int GetHistoryCount();
  // The list index of the first history text (in order of the lower-case texts) that begins with `typed`,
  // without regard to case; -1 when none does.
  int FindHistory(const std::wstring& typed) const;

  const std::map<std::wstring, Entry>& history() const { return history_; }
  const std::wstring& clear_caption() const { return clear_caption_; }
  CListBoxHistoryTS& list_subclass() { return list_; }

  BEGIN_MSG_MAP(CComboBoxHistoryTS)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  if (uMsg == OCM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) OnSelectionChange();
  MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
  MESSAGE_HANDLER(OCM_MEASUREITEM, OnMeasureItem)
  CHAIN_MSG_MAP(CComboBoxTS)
  END_MSG_MAP()

 protected:
  // Completes from the history only, so the clear entry is never a completion.
  LRESULT SelectCompletion(const std::wstring& typed) override;
  // The clear entry stays; a history entry goes with its history record.
  bool DeleteEntry(int index) override;

 private:
  int Count() const;
  std::wstring EntryText(int index) const;
  int FirstEntry(const wchar_t* text);
  void HistoryInsert(int position, const std::wstring& text);
  void OnSelectionChange();
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL&);

  CListBoxHistoryTS list_;
  int last_selection_ = -1;
  HFONT link_font_ = nullptr;
  std::wstring clear_caption_;
  std::map<std::wstring, Entry> history_;
};

}  // namespace pls

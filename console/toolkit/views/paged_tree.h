#pragma once
// CTreeViewExTS: a tree that selects pages. Its description lists items (name, parent text, text); the
// tree shows them as a hierarchy, and selecting an item shows the sibling container of the item's name,
// hides the previous item's one and lays the parent container out again. Owns its item records.
// GUI thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/toolkit/views/tree_view.h"

namespace pls {

namespace toolkit_keys {
inline constexpr int paged_tree_items = 27;
inline constexpr int paged_item_name = 1;
inline constexpr int paged_item_parent_text = 2;
inline constexpr int paged_item_text = 3;
}  // namespace toolkit_keys

struct CTreeViewExItem {
  int number = 0;
  HTREEITEM item = nullptr;
  std::wstring parent_text;
  std::wstring text;
  std::wstring name;
};

// The records by number (their order), by text and by name (each unique) and by item handle.
class CTreeViewExItems {
 public:
  // False, and nothing kept, when the number, text or name is taken.
  bool Add(CTreeViewExItem record);
  void Clear();
  void SetHandle(CTreeViewExItem* record, HTREEITEM item);
  CTreeViewExItem* ByText(const std::wstring& text) const;
  CTreeViewExItem* ByName(const std::wstring& name) const;
  CTreeViewExItem* ByHandle(HTREEITEM item) const;
  // In ascending number.
  std::vector<CTreeViewExItem*> InOrder() const;
  size_t size() const { return by_number_.size(); }

 private:
  std::map<int, std::unique_ptr<CTreeViewExItem>> by_number_;
  std::map<std::wstring, CTreeViewExItem*> by_text_;
  std::map<std::wstring, CTreeViewExItem*> by_name_;
  std::multimap<HTREEITEM, CTreeViewExItem*> by_handle_;
};

class CTreeViewExTS : public CTreeViewTS {
 public:
  CTreeViewExTS(IContainerTS* parent, const CParamBag& description);
  ~CTreeViewExTS() override = default;

  using CTreeViewTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);

  const CTreeViewExItems& items() const { return items_; }

  BEGIN_MSG_MAP(CTreeViewExTS)
  if (uMsg == OCM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TVN_SELCHANGINGW) {
    bHandled = TRUE;
    lResult = OnSelChanging(reinterpret_cast<NMTREEVIEWW*>(lParam), bHandled);
    if (bHandled) return TRUE;
  }
  CHAIN_MSG_MAP(CTreeViewTS)
  END_MSG_MAP()

 private:
  void InsertItems();
  LRESULT OnSelChanging(NMTREEVIEWW* change, BOOL& handled);

  CTreeViewExItems items_;
};

}  // namespace pls

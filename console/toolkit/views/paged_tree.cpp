/*
 * Reads a tree's page items from its description, inserts them into the tree control, and turns a
 * selection change into hiding one page and showing another. Create fills only the records; their
 * handles stay null until CreateCtrlWindow has a window and calls InsertItems. From then on
 * OnSelChanging maps a handle to its record, and the record's name to a child of the parent
 * container.
 */
#include "console/toolkit/views/paged_tree.h"

namespace pls {

bool CTreeViewExItems::Add(CTreeViewExItem record) {
  // All three keys are tested before anything is stored, so a refused record leaves no partial
  // entry. An empty text or name is a key like any other and can be taken once.
  if (by_number_.contains(record.number) || by_text_.contains(record.text) || by_name_.contains(record.name))
    return false;
  auto owned = std::make_unique<CTreeViewExItem>(std::move(record));
  CTreeViewExItem* r = owned.get();
  by_number_.emplace(r->number, std::move(owned));
  by_text_.emplace(r->text, r);
  by_name_.emplace(r->name, r);
  by_handle_.emplace(r->item, r);
  return true;
}

void CTreeViewExItems::Clear() {
  // by_number_ owns the records and goes last, since the other maps hold plain pointers to them.
  by_handle_.clear();
  by_name_.clear();
  by_text_.clear();
  by_number_.clear();
}

void CTreeViewExItems::SetHandle(CTreeViewExItem* record, HTREEITEM item) {
  // The old entry is found under the handle the record still has, so this comes before the
  // assignment. Many records can share the null handle, hence the search for the matching pointer.
  auto [first, last] = by_handle_.equal_range(record->item);
  for (auto it = first; it != last; ++it)
    if (it->second == record) {
      by_handle_.erase(it);
      break;
    }
  record->item = item;
  by_handle_.emplace(item, record);
}

CTreeViewExItem* CTreeViewExItems::ByText(const std::wstring& text) const {
  auto it = by_text_.find(text);
  return it == by_text_.end() ? nullptr : it->second;
}

CTreeViewExItem* CTreeViewExItems::ByName(const std::wstring& name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

CTreeViewExItem* CTreeViewExItems::ByHandle(HTREEITEM item) const {
  auto it = by_handle_.find(item);
  return it == by_handle_.end() ? nullptr : it->second;
}

std::vector<CTreeViewExItem*> CTreeViewExItems::InOrder() const {
  std::vector<CTreeViewExItem*> out;
  out.reserve(by_number_.size());
  for (const auto& [number, record] : by_number_) out.push_back(record.get());
  return out;
}

CTreeViewExTS::CTreeViewExTS(IContainerTS* parent, const CParamBag& description) : CTreeViewTS(parent, description) {
  // While the base constructor runs, a virtual call cannot reach this override, so the items are
  // read here.
  CTreeViewExTS::Create(description, FALSE);
}

void CTreeViewExTS::Create(const CParamBag& description, BOOL init_base) {
  items_.Clear();
  if (init_base) CTreeViewTS::Create(description, TRUE);
  const CParamValue list_value = description.Get(toolkit_keys::paged_tree_items);
  if (list_value.GetKey() == -1) return;
  const CParamBag list = list_value.GetBag();
  const int count = list.GetCount();
  for (int i = 1; i <= count; ++i) {
    const CParamBag item = list.Get(i).GetBag();
    CTreeViewExItem record;
    // The list counts from 1, the numbers from 0. A duplicate that Add drops leaves a gap, which
    // does not disturb the order.
    record.number = i - 1;
    record.parent_text = item.Get(toolkit_keys::paged_item_parent_text).GetWString();
    record.text = item.Get(toolkit_keys::paged_item_text).GetWString();
    record.name = item.Get(toolkit_keys::paged_item_name).GetWString();
    items_.Add(std::move(record));
  }
}

HWND CTreeViewExTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                                     void* param) {
  HWND h =
      CTreeViewTS::CreateCtrlWindow(parent, rect, title, style | TVS_HASLINES | TVS_SHOWSELALWAYS, ex_style, id, param);
  if (!h) return nullptr;
  Tree().SetBkColor(background());
  InsertItems();
  return h;
}

void CTreeViewExTS::InsertItems() {
  const std::vector<CTreeViewExItem*> records = items_.InOrder();
  for (CTreeViewExItem* record : records) {
    // A parent listed later has no handle yet: the item then goes to the top level.
    const CTreeViewExItem* parent = items_.ByText(record->parent_text);
    HTREEITEM parent_item = parent && parent->item ? parent->item : TVI_ROOT;
    HTREEITEM item = InsertItem(record->text, -1, TVI_LAST, parent_item);
    if (item) items_.SetHandle(record, item);
  }
  // A second pass, because an item can be expanded only once its children are in the tree. Items
  // that name a parent stay closed, even those that fell back to the top level.
  for (CTreeViewExItem* record : records)
    if (record->parent_text.empty() && record->item) Tree().Expand(record->item, TVE_EXPAND);
}

LRESULT CTreeViewExTS::OnSelChanging(NMTREEVIEWW* change, BOOL& handled) {
  IContainerTS* container = GetParent();
  if (!container) {
    handled = FALSE;
    return 0;
  }
  if (const CTreeViewExItem* old_record = items_.ByHandle(change->itemOld.hItem)) {
    if (IObjectTS* page = container->FindChild(old_record->name)) {
      page->Show(FALSE);
      // A page that will not hide stops the switch: the new page is not shown, yet the selection moves.
      if (page->IsVisible()) return 0;
    }
  }
  if (const CTreeViewExItem* new_record = items_.ByHandle(change->itemNew.hItem)) {
    if (IObjectTS* page = container->FindChild(new_record->name)) page->Show(TRUE);
    // Runs once, after both pages have changed, and also when the new item has no page.
    container->Relayout();
  }
  // The message map set this to TRUE; FALSE passes the notification on to the base's message map.
  handled = FALSE;
  return 0;
}

}  // namespace pls

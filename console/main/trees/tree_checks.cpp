/*
 * Compares the records kept by the room tree and the user tree with what their Win32 controls
 * really hold. Each check first goes from records to items, then from items to records, so a lost
 * item and a stray one both show up. The first mismatch ends the check and is returned as text.
 * Later steps lean on earlier ones, so their order matters.
 */
#include "console/main/trees/tree_checks.h"

#include <map>
#include <set>
#include <vector>

#include "console/main/trees/room_tree.h"
#include "console/main/trees/user_tree.h"

namespace pls {

namespace {
// Collects the direct children in display order, without descending. The walk ends at the null
// handle that follows the last sibling, so a parent without children gives an empty list.
std::vector<HTREEITEM> ChildrenOf(CTreeViewCtrl tree, HTREEITEM parent) {
  std::vector<HTREEITEM> out;
  for (HTREEITEM i = tree.GetNextItem(parent, TVGN_CHILD); i; i = tree.GetNextItem(i, TVGN_NEXT)) out.push_back(i);
  return out;
}

// A null item fails before the control is asked. Otherwise the control must both find the item and
// return data equal to the handle, as KeyItemByHandle stores it.
bool DataIsHandle(CTreeViewCtrl tree, HTREEITEM item) {
  TVITEMW data{};
  data.mask = TVIF_PARAM;
  data.hItem = item;
  return item && tree.GetItem(&data) && data.lParam == reinterpret_cast<LPARAM>(item);
}

// Keeps at most 40 characters and turns everything outside 32 to 126 into '?', so any name fits a
// plain one-line message.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text.substr(0, 40)) out += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
  return out;
}
}  // namespace

std::string CheckRoomTree(CTreeRoomsTS& room_tree) {
  if (!room_tree.m_hWnd) return "the tree has no window";
  CTreeViewCtrl tree = room_tree.Tree();
  const RoomItemsContainer& rows = room_tree.rows();
  for (const CTreeRoomsItem& row : rows) {
    const auto item = reinterpret_cast<HTREEITEM>(row.tree_item);
    if (!DataIsHandle(tree, item)) return "row '" + Narrow(row.name) + "' has no live item carrying its handle";
    const HTREEITEM header = row.IsRemoteRoom() ? room_tree.remote_header() : room_tree.server_header();
    if (tree.GetNextItem(item, TVGN_PARENT) != header) return "row '" + Narrow(row.name) + "' is under another item";
  }
  const auto roots = ChildrenOf(tree, TVI_ROOT);
  if (roots.size() != 2) return "the root holds " + std::to_string(roots.size()) + " items, not the two headers";
  for (const bool remote : {false, true}) {
    const HTREEITEM header = remote ? room_tree.remote_header() : room_tree.server_header();
    const HTREEITEM placeholder = remote ? room_tree.remote_placeholder() : room_tree.server_placeholder();
    if (!DataIsHandle(tree, header)) return "a header is gone";
    const size_t group = rows.get<room_items::ByRemote>().count(remote);
    // The two sides must agree: an empty group without a placeholder fails, and so does a group of
    // three rows with one.
    if ((group == 0) != (placeholder != nullptr)) return "a placeholder shows while its group has rows, or is missing";
    std::map<int32_t, std::vector<const CTreeRoomsItem*>> shown;
    size_t seen_rows = 0;
    for (HTREEITEM child : ChildrenOf(tree, header)) {
      if (child == placeholder) continue;
      CTreeRoomsItem row;
      if (!room_tree.GetRoomByItem(child, row)) return "an item under a header is neither a row nor the placeholder";
      ++seen_rows;
      // Points at the record inside the container, because the local copy is gone after this pass.
      // The container is not changed here, so the pointers stay good for the order check.
      shown[row.session_kind].push_back(&*rows.get<room_items::ByItem>().find(row.tree_item));
    }
    if (seen_rows != group) return "a group shows " + std::to_string(seen_rows) + " rows of " + std::to_string(group);
    for (const auto& [kind, list] : shown)
      for (size_t i = 1; i < list.size(); ++i) {
        const CTreeRoomsItem& a = *list[i - 1];
        const CTreeRoomsItem& b = *list[i];
        // Neighbours are compared within one kind only. An offline row before an online one fails
        // both halves, and with equal online state NameLess must hold strictly.
        const bool ordered =
            (a.IsOnline() && !b.IsOnline()) || (a.IsOnline() == b.IsOnline() && NameLess(a.name, b.name));
        if (!ordered) return "rows '" + Narrow(a.name) + "' and '" + Narrow(b.name) + "' are out of order";
      }
  }
  for (const HTREEITEM hover : {room_tree.name_hover_item(), room_tree.kind_hover_item()}) {
    CTreeRoomsItem row;
    // A null hover item passes, as nothing need be hovered.
    if (hover && !room_tree.GetRoomByItem(hover, row)) return "a hover item is no row";
  }
  return {};
}

std::string CheckUserTree(CTreeUsersTS& user_tree) {
  if (!user_tree.m_hWnd) return "the tree has no window";
  CTreeViewCtrl tree = user_tree.Tree();
  const auto items = ChildrenOf(tree, TVI_ROOT);
  const auto& order = user_tree.users().get<user_set::ByParentName>();
  // Equal sizes are settled first, because the loop below indexes items while walking the users.
  if (items.size() != order.size())
    return "the tree shows " + std::to_string(items.size()) + " rows for " + std::to_string(order.size()) + " users";
  size_t i = 0;
  for (const CUserItem& user : order) {
    const auto item = reinterpret_cast<HTREEITEM>(user.tree_item);
    if (!DataIsHandle(tree, item)) return "user '" + Narrow(user.nick) + "' has no live item carrying its handle";
    if (items[i++] != item) return "user '" + Narrow(user.nick) + "' is out of order";
  }
  if (user_tree.hover_item() && std::find(items.begin(), items.end(), user_tree.hover_item()) == items.end())
    return "the hover item is no row";
  return {};
}

}  // namespace pls

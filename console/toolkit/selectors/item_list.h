#pragma once
// CListObjectsTS: a child dialog showing a vertical list of items, each a small element tree (as a rule a
// windowless pane whose first child is a skinned button) made from a description and stacked below the
// one before it. Only as many items as fit are shown; the optional "up_button" and "down_button" (1001,
// 1002) scroll by one item and the arrow keys move the focus from item to item, scrolling at the ends.
// As a popup (state 0x200000) it hides itself on Escape and on clicks outside, and tells its parent when
// hidden (0x100000, message 1645). A click on an item's button goes to the parent as 1644 with a bag.
// Owns its items (as children) and its item table; a filter of the GUI thread's loop while its window
// lives. GUI thread only.
#include <deque>
#include <string>
#include <vector>

#include "console/toolkit/controls/button.h"
#include "console/toolkit/core/dialog.h"

namespace pls {

// Description keys of the item list: the item template and the initial items ({1 key, 2 description}).
inline constexpr int item_list_template = 27;
inline constexpr int item_list_items = 28;
inline constexpr int item_list_first_number = 1100;
inline constexpr int item_list_up_id = 1001;
inline constexpr int item_list_down_id = 1002;
inline constexpr UINT_PTR item_list_focus_timer = 111;
inline constexpr DWORD item_list_notify_hidden = 0x100000;
inline constexpr DWORD item_list_popup = 0x200000;

// Fills an item's description before it is made, from the value the owner handed to AddItem.
using ItemFillCallback = void (*)(CParamBag& item_description, void* user_value);

class CListObjectsTS : public CChildDlgTS {
 public:
  struct Item {
    std::wstring name;
    int key = 0;
  };

  CListObjectsTS(IContainerTS* parent, IPLSEngine* root, const CParamBag& description);
  ~CListObjectsTS() override;

  using CChildDlgTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // Re-described, the list keeps its items, after the fixed children the new description makes.
  void ApplyDescription(const CParamBag& description) override;

  void AddItem(void* user_value, int key);
  void RemoveItem(int key);
  void ClearItems();
  // Bag keys: 1 item key, 2 checked, 3 enabled.
  void SetItemState(const CParamBag& bag);
  void GetItemState(CParamBag& bag);
  // Data key 1 the uncheck caption, key 2 the check caption of the item's first child (a button).
  static void FillItemTemplate(CParamBag& item_description, const CParamBag& data);
  void SetFillCallback(ItemFillCallback callback) { fill_ = callback; }

  int page_size() const { return page_size_; }
  int position() const { return position_; }
  int fixed_child_count() const { return fixed_; }
  const std::vector<Item>& items() const { return table_; }
  IObjectTS* ItemElement(int key);
  void ScrollUp();
  void ScrollDown();

  BEGIN_MSG_MAP(CListObjectsTS)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
  MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
  MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_BTN_HOVER, OnButtonHover)
  MESSAGE_HANDLER(item_list_click_message, OnItemClicked)
  CHAIN_MSG_MAP(CChildDlgTS)
  END_MSG_MAP()

 protected:
  bool KeptThroughReapply(IObjectTS* child) const override;

 private:
  void JoinLoop();
  void LeaveLoop();
  std::wstring ItemName(int number);
  // Makes one item from its description, below the one before it; false when the factory made nothing.
  bool MakeItem(CParamBag& description, int key);
  void UpdateVisibleItems(BOOL redraw);
  void UpdateLayout();
  int ItemCount() { return GetChildCount() - fixed_; }
  int ItemHeight() const;
  HWND ScrollButtonWindow(const wchar_t* name);
  bool IsScrollButton(HWND h);
  CButtonTS* ButtonInPanes(HWND h, IObjectTS** pane);
  void ArrowKey(bool down);

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnButtonHover(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnItemClicked(UINT, WPARAM, LPARAM, BOOL&);

  // A click told to the parent only once the button's own handler has returned: the parent may remove the
  // item, and with it the button, when it hears it.
  static constexpr UINT item_list_click_message = WM_APP + 0x1644;
  struct Click {
    WPARAM command;
    LPARAM button;
    int key;
    std::wstring button_name;
  };
  std::deque<Click> clicks_;
  bool replaying_ = false;

  CParamBag template_;
  int fixed_ = 0;
  int next_number_ = item_list_first_number;
  int page_size_ = 1;
  int position_ = 0;
  std::vector<Item> table_;
  std::wstring previous_;
  BOOL hover_focus_ = TRUE;
  POINT last_mouse_{-1, -1};
  ItemFillCallback fill_ = nullptr;
  bool joined_ = false;
};

// Makes an item list for a container, with its window inside the container's window.
IObjectTS* MakeItemList(IContainerTS* parent, const CParamBag& description);

}  // namespace pls

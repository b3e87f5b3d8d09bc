#pragma once
// CTreeUsersTS: the users of the selected room, one row per user in name order (NameLess), each painted
// with its status picture, gift picture and nick, with an info tip of the user's details and a context
// menu request to the parent. A whole user list is taken as a pending list and inserted by timer 111 in
// portions of 50 users every 200 ms, from its end; change lists are applied at once.
//
// Owns its user set and pending list; the fonts belong to the font cache. GUI thread only.
#include <string>

#include "console/main/trees/hover_tree.h"
#include "console/main/trees/tree_messages.h"
#include "console/main/trees/user_set.h"
#include "console/shell/param_bag.h"

namespace pls {

namespace user_tree_keys {
inline constexpr int special_text = 20;        // colour of users with bit 6 or bit 10
inline constexpr int special_hover_text = 21;  // the same, hovered
}  // namespace user_tree_keys

class CTreeUsersTS : public CHoverTreeTS {
 public:
  CTreeUsersTS(IContainerTS* parent, const CParamBag& description);
  ~CTreeUsersTS() override;

  void Create(const CParamBag& description, BOOL init_base) override;

  // Replaces the pending list with the whole list; 0.
  int SetUserList(const CParamBag& list);
  void Clear();
  // 1 when the user was updated, or added and shown.
  int ApplyUserChange(const CParamBag& change);
  int RemoveUser(const std::wstring& nick);
  int GetSelectedUser(CUserItem& out);

  // The info tip of an item (an item without a user reads as an empty record).
  std::wstring BuildToolTipText(HTREEITEM item);
  // The status picture path of a user.
  std::wstring StatusPicturePath(const CUserItem& user);
  // Runs one tick of the list timer.
  void OnListTimer();

  const UserSet& users() const { return users_; }
  const CParamBag& pending() const { return pending_; }
  HTREEITEM hover_item() const { return hover_; }

 private:
  using by_nick = UserSet::index<user_set::ByNick>::type;

  int AddUser(const std::wstring& nick, uint32_t flags, uint32_t gift_points, uint8_t age);
  int UpdateUser(by_nick::iterator user, uint32_t flags, uint32_t gift_points);
  HTREEITEM GetInsertPosition(const std::wstring& nick);
  HTREEITEM InsertRow(const std::wstring& nick, HTREEITEM after);
  void DeleteRow(HTREEITEM item);
  const CUserItem* UserOf(HTREEITEM item) const;
  // The item under a point when the point is on its label or icon.
  HTREEITEM RowAt(POINT client_point) const;
  void ReadColours(const CParamBag& description);

  // The window is made with its fonts and the list timer.
  void OnWindowMade() override;
  void PaintRow(HDC dc, HTREEITEM item, const RECT& full, const RECT& text_rect) override;
  // The control's own info tip follows the mouse too; the parent hears of the hover.
  bool ControlFollowsMouse() const override { return true; }
  void UpdateHover(POINT client_point) override;
  void ForgetHover() override;
  void OnPress(POINT client_point, BOOL& handled) override;
  HTREEITEM MenuRowAt(POINT client_point) override { return RowAt(client_point); }
  void OpenMenu(HTREEITEM item, POINT screen_point, BOOL& handled) override;
  std::optional<std::wstring> InfoTipOf(HTREEITEM item) override { return BuildToolTipText(item); }
  bool OnTreeTimer(UINT_PTR id) override;
  void OnTreeDestroy() override;

  HFONT font_ = nullptr;
  HFONT underline_font_ = nullptr;
  COLORREF special_text_ = 0;
  COLORREF special_hover_text_ = 0;
  HTREEITEM hover_ = nullptr;
  UserSet users_;
  CParamBag pending_;
  // The list timer runs only while a list waits to be applied, so an idle tree does not wake the loop.
  bool list_timer_ = false;
  void StartListTimer();
};

}  // namespace pls

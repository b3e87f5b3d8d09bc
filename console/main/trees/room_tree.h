#pragma once
// CTreeRoomsTS: the main window's room tree. Two groups under a header item each: the rooms of the server
// session the console controls (kinds 2 and 3, and any kind but 4) and the remote rooms (kind 4), each
// group showing its rows or a placeholder. Every row is a CTreeRoomsItem in RoomItemsContainer; every tree
// item carries its own handle as item data. The tree paints each line itself (gift, kind and status
// pictures, name and user count), makes only the status picture and the name clickable, animates
// connecting rows and reports to its parent window with the TRM_ messages of tree_messages.h. Only its
// own hover follows the mouse: the control shows no info tip of its own while the mouse rests.
//
// Owns its rows; the fonts belong to the font cache. GUI thread only.
#include <string>

#include "console/main/trees/hover_tree.h"
#include "console/main/trees/room_items.h"
#include "console/main/trees/tree_messages.h"

namespace pls {

class CParamBag;

class CTreeRoomsTS : public CHoverTreeTS {
 public:
  CTreeRoomsTS(IContainerTS* parent, const CParamBag& description);
  ~CTreeRoomsTS() override;

  // Every inserted item gets its own handle as item data.
  HTREEITEM InsertItem(const wchar_t* text, int image, HTREEITEM insert_after, HTREEITEM parent) override;
  HTREEITEM InsertItem(const std::wstring& text, int image, HTREEITEM insert_after, HTREEITEM parent) override;

  void InitRootItems();
  // Mode 1 local server, 2 remote server (the text of "remote_server" with the name), else none.
  void SetServerHeader(int mode, const std::wstring& server_name);
  // 0 disconnected, 1 connecting, else no rooms; only while the server group shows its placeholder.
  void SetServerState(int state);
  void ResetServer();

  // A room info that SpeaksFor its row; 0 for one that does not.
  int AddOrUpdateRoom(const CParamBag& room_info);
  // Whether a room info of `session_id` may change the row `name` of `kind`: a remote room session (kind
  // 4) that is already the session of a remote row is named after that row and speaks for it alone. The
  // window's own infos (session -1) and other kinds always may.
  bool SpeaksFor(int kind, const std::wstring& name, int32_t session_id) const;
  int AddRoom(const RoomInfoValues& values);
  int UpdateRoom(const CTreeRoomsItem& row, const RoomInfoValues& values);
  int RemoveRoom(int kind, const std::wstring& name);
  int SetSavedPassword(int kind, const std::wstring& name, const std::wstring& password, uint8_t save, uint8_t sign_on);
  int SetErrorText(int kind, const std::wstring& name, const std::wstring& text);

  bool GetSelectedRoom(CTreeRoomsItem& out);
  bool GetRoomByItem(HTREEITEM item, CTreeRoomsItem& out);
  bool IsRoomSelected();
  bool IsSelected(int kind, const std::wstring& name);
  bool GetFirstRoom(CTreeRoomsItem& out);
  bool SelectFirstRoom();
  bool SelectRoom(int kind, const std::wstring& name);
  bool GetRoom(int kind, const std::wstring& name, CTreeRoomsItem& out);
  bool HasRoom(int kind, const std::wstring& name);
  // The row as a room-info message; a default offline row (session -1, kind 0) and false without one.
  bool PutRoomInfo(int kind, const std::wstring& name, CParamBag& out);
  size_t HasLocalRooms() const;
  size_t HasRemoteRooms() const;
  size_t CountLocalOnlineRooms() const;
  void GetItemName(HTREEITEM item, std::wstring& out) const;

  // For tests and the main window: the special items (null while a placeholder is gone).
  HTREEITEM server_header() const { return server_header_; }
  HTREEITEM server_placeholder() const { return server_placeholder_; }
  HTREEITEM remote_header() const { return remote_header_; }
  HTREEITEM remote_placeholder() const { return remote_placeholder_; }
  HTREEITEM name_hover_item() const { return name_hover_; }
  HTREEITEM kind_hover_item() const { return kind_hover_; }
  int animation_frame() const { return animation_frame_; }
  const RoomItemsContainer& rows() const { return rows_; }

  // The text a line shows: a row's name, with " (users)" while it is online; else the item's own text.
  std::wstring LineText(HTREEITEM item);
  // The parts of a row's line under client x.
  enum class line_area { none, kind, status, name };
  line_area AreaAt(HTREEITEM item, int x);

 private:
  using by_kind_name = RoomItemsContainer::index<room_items::ByKindName>::type;

  by_kind_name::iterator Find(int kind, const std::wstring& name);
  const CTreeRoomsItem* RowOf(HTREEITEM item) const;
  bool IsHeader(HTREEITEM item) const { return item && (item == server_header_ || item == remote_header_); }
  bool IsPlaceholder(HTREEITEM item) const {
    return item && (item == server_placeholder_ || item == remote_placeholder_);
  }
  HTREEITEM HeaderOf(int kind) const { return kind == session_kind_remote_room ? remote_header_ : server_header_; }
  HTREEITEM GetInsertPosition(int kind, const std::wstring& name);
  // AddRoom's steps once it knows the room is new.
  int InsertRow(const RoomInfoValues& values);
  HTREEITEM Selected() const;
  void Select(HTREEITEM item);
  void SetItemText(HTREEITEM item, const std::wstring& text);
  void SetItemImage(HTREEITEM item, int image);
  // Deletes an item of the control (never item 0) and forgets it as a hover item.
  void DeleteTreeItem(HTREEITEM item);
  void ForgetItem(HTREEITEM item);
  // Changes a row; a row the change drops from the container takes its tree item with it. False then.
  template <class Change>
  bool ModifyRow(by_kind_name::iterator row, Change change);
  void SendRowMessage(UINT message, const CTreeRoomsItem& row);
  void SendRoomsChanged();
  void InsertPlaceholder(bool remote);
  // After a row left the container: its group's placeholder when the group is empty, 2041 when the tree is.
  void AfterRowGone(bool remote);
  void UpdateAnimationTimer();

  // View. The window is made with its fonts and the header and placeholder items.
  void OnWindowMade() override;
  void PaintRow(HDC dc, HTREEITEM item, const RECT& line, const RECT& text_rect) override;
  void InvalidateLine(HTREEITEM item) { InvalidateRow(item); }
  HTREEITEM HitTest(POINT client_point) const;
  void AnimationStep();
  int NameWidth(const std::wstring& name);
  void UpdateHover(POINT client_point) override;
  void ForgetHover() override;
  LPCWSTR CursorAt(POINT client_point) override;
  void OnPress(POINT client_point, BOOL& handled) override;
  HTREEITEM MenuRowAt(POINT client_point) override;
  void OpenMenu(HTREEITEM item, POINT screen_point, BOOL& handled) override;
  std::optional<std::wstring> InfoTipOf(HTREEITEM item) override;
  bool OnTreeTimer(UINT_PTR id) override;
  void OnTreeDestroy() override;
  LRESULT OnOtherNotify(NMHDR* hdr, WPARAM wParam, BOOL& handled) override;

  HFONT header_font_ = nullptr;
  HFONT row_font_ = nullptr;
  HFONT bold_font_ = nullptr;
  HFONT underline_font_ = nullptr;
  HFONT measure_font_ = nullptr;
  HTREEITEM server_header_ = nullptr;
  HTREEITEM server_placeholder_ = nullptr;
  HTREEITEM remote_header_ = nullptr;
  HTREEITEM remote_placeholder_ = nullptr;
  HTREEITEM name_hover_ = nullptr;
  HTREEITEM kind_hover_ = nullptr;
  RoomItemsContainer rows_;
  int animation_frame_ = 1;
  bool notify_selection_ = true;
  bool destroying_ = false;
  bool animating_ = false;
};

}  // namespace pls

#pragma once
// CMainDlg: the console's one main window, a skinned top-level dialog built from window description 201.
// Its left pane holds the navigation tabs and the room tree, its right pane the container whose layout
// state is the page shown now, the banner lies under both. It finds its controls by name at the moment of
// use and skips a step when one is missing or of another class; it keeps no control pointers.
//
// Owns its open popup menu, the synchronizing overlay and its per-window records (page states, bindings,
// the current connection, saved servers, the pending navigation target, the list pages' working rows).
// Everything it holds in the GUI layer goes at WM_DESTROY and on the GUI thread's next loop turn after the
// final message; then the engine's action thread deletes the object, and the destructor makes no
// GUI-layer call. GUI thread only, except that final delete.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "console/main/dialogs/deferred_release.h"
#include "console/main/window/geo_areas.h"
#include "console/main/window/main_codes.h"
#include "console/shell/gui_module.h"
#include "console/shell/param_bag.h"
#include "console/shell/records/view_records.h"
#include "console/toolkit/core/base_dialog.h"

namespace pls {

class LayoutHold;

class CSkinPopupMenu;
class CTreeRoomsTS;
class CTreeUsersTS;
class IPLSEngine;

// One row of the operator list page's working list.
struct OperatorListRow {
  std::wstring nick;
  int32_t role = 0;  // 1 friend, 2 operator, 3 operator+, 4 owner
};

// One row of the ban list page's working list.
struct BanListRow {
  int64_t id = 0;  // entry id in the working copy; -1 none
  std::wstring nick;
  int32_t action = 1;   // nonzero deny, 0 allow
  int32_t period = -1;  // -1 no expiry; 0 hour, 1 day, 2 fifteen days, 3 month, 4 year
  std::wstring expiration;
  std::wstring address;
  std::wstring mask;
};

// The create-new-room page's form record.
struct CreateRoomData {
  std::wstring room_name;
  std::wstring password;
  std::wstring email;
  int32_t area_index = 0;
  std::wstring area_code;
  int32_t detailed = 0;
  int32_t video_index = 1;
  int32_t type_index = 0;
  int32_t extensions = 0;
  std::wstring homepage;
  std::wstring description;
};

class CPushChanges;

class CMainDlg : public CBaseDlgTS, public ISelfDestroyerGUIEngine, private IDeferredRelease {
 public:
  CMainDlg(const CParamBag& description, IPLSEngine* engine);
  ~CMainDlg() override;

  // ISelfDestroyerGUIEngine
  void DestroySelf() override { delete this; }

  // The whole window laid out again; counted, since a push that changes only texts must not need it.
  void Relayout() override;
  int layout_passes() const { return layout_passes_; }

  // ---- Frame ----
  using CBaseDlgTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  CTreeRoomsTS* GetRoomTree();
  CTreeUsersTS* GetUsersTree();
  IContainerTS* GetRightBar();
  IContainerTS* GetStatesBar();
  IContainerTS* GetSettingsBar();
  bool GetSelectedRoom(CTreeRoomsItem& out);
  std::wstring GetSelectedRoomName();
  bool FindRoom(int kind, const std::wstring& name, CTreeRoomsItem& out);
  bool IsPopupEnabled(int kind, const std::wstring& room_name);
  void SetReconnect(int flag, int retries);
  void SaveWindowState(CParamBag& bag);
  void LayoutSplitter();
  void OnCloseBanner();
  void OnBannerLink();
  // The typed descendant of that name, or null when it is missing or of another class.
  template <class T>
  T* Find(const std::wstring& name) {
    return dynamic_cast<T*>(FindChild(name));
  }
  // The same among the elements made so far: for telling which control sent a message or a key, which
  // one not yet made cannot have.
  template <class T>
  T* FindMade(const std::wstring& name) {
    return dynamic_cast<T*>(FindMadeChild(name));
  }
  // The same among the elements made so far (a page not yet needed is not made for it), and only inside
  // the page being prepared while one is: preparing a control twice would undo what the user or the
  // server set in it since.
  template <class T>
  T* FindToPrepare(const std::wstring& name) {
    IObjectTS* element = FindMadeChild(name);
    if (element && preparing_) {
      IContainerTS* up = element->GetParent();
      while (up && up != preparing_) up = up->GetParent();
      if (!up) return nullptr;
    }
    return dynamic_cast<T*>(element);
  }
  // Gives the controls of a page made after the window the limits, filters, columns and defaults those
  // made with it got at its creation.
  void OnOwedChildrenMade(IContainerTS* container) override;

  // ---- Bus messages ----
  void OnEngineMessage(int code, CParamBag* bag);
  void OnModuleMessage(int code, CParamBag* bag);
  void OnServerNotification(int code, CParamBag* bag);
  // The answers of the apply question (1013 and 1014): 1 yes, 2 no, 0 cancel or closed.
  void OnApplyQuestionAnswer(int dialog, int answer);

  // ---- Sessions, results and reason texts, the manage-remote-server page ----
  // Each translation replaces `message` with a language text id, empties it, or leaves it as prepared.
  static void GetOpResultTextId(int code, std::wstring& message);
  static void GetSdkResultTextId(int code, std::wstring& message);
  static void GetFinishReasonTextId(const std::string& reason, std::wstring& message);
  static void GetStopReasonTextId(int reason, std::wstring& message);
  void OnOperationResult(CParamBag* bag);
  void OnSessionFinished(CParamBag* bag);
  void ShowSdkError(int mode, CParamBag* bag);
  void ShowStopReason(CParamBag* room_info);
  // Confirmed actions; each takes the bag attached to its question.
  void RemoveRoom(CParamBag* attached);
  void SignOffRoom(CParamBag* attached);
  void ResetStatistics();
  void DisconnectServer();
  void UpdateRoom(CParamBag* room_info);
  void SetRemoteRoomOffline(int kind, const std::wstring& name, const std::wstring& address, int port,
                            const std::wstring& text);
  void SetRemoteRoomConnecting(int kind, const std::wstring& name, const std::wstring& address, int port,
                               const std::wstring& text);
  void OpenServerSession();
  std::wstring GetSavedServerName(const std::wstring& session_name);
  std::wstring GetSessionHost(const std::wstring& session_name);
  void FillSavedServerCombo();
  void FillRemoteServerFields();
  // The page's fields from `record`, or from the saved server its address names.
  void FillRemoteServerFields(const CServerConnection& record);
  // The address, login and password of the page as the connection to open; false when one is refused.
  bool ReadRemoteServerFields();
  void UpdateRemoteConnectButton(bool relayout);
  // Forgets the saved session of a display name (an entry deleted from the address combo).
  void RemoveSavedSession(const std::wstring& entry);
  // The session notifications, the saved-session list and the run mode question's answer.
  void OnSessionConnecting(CParamBag* bag);
  void OnLoginDelayed(CParamBag* bag);
  void OnSessionLoggedIn(CParamBag* bag);
  void OnSessionEnded(CParamBag* bag);
  void OnSavedSessions(CParamBag* bag);
  void OnRunModeAnswer(int answer);
  // The saved server of a display name, found ignoring case; null when there is none.
  const CServerConnection* FindSavedServer(const std::wstring& display_name) const;
  const std::map<std::wstring, CServerConnection>& saved_servers() const { return saved_servers_; }
  // Handlers of the page's controls, of timer 1 (the local connection's retry) and of the address combo's
  // deleted entry.
  LRESULT OnLocalConnect(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnLocalDisconnect(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRemoteConnect(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRemoteDisconnect(WORD code, WORD id, HWND control, BOOL& handled);
  // The answer to the remote disconnect's question; `attached` names the session it was asked about.
  void OnRemoteDisconnectAnswer(int answer, const CParamBag& attached);
  LRESULT OnConnectingCancel(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnSavedServerSelected(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRemoteFieldChanged(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnTimer(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnSavedEntryDeleted(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);

  // ---- Server information and the room panel; event popups, links and marked fields ----
  void RequestServerState();
  void RequestStatistics(const CTreeRoomsItem& room);
  void FillServerInfo(CParamBag* bag);
  // The server page's count of local rooms online, from the room tree.
  void ShowRoomsOnline(CPushChanges& changes);
  void FillServerStatistics(CParamBag* bag);
  LRESULT OnRoomSelectionChanged(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  void ShowSelectedRoom();
  void FillRoomState(CParamBag* room_info);
  void FillRoomStatistics(CParamBag* bag);
  void RequestUserList(const CTreeRoomsItem& room);
  void OnUserList(CParamBag* bag);
  void OnUserListChanged(CParamBag* bag);
  void ShowPopupNotification(int kind, int state, const std::wstring& room_name);
  // The layout state of the right-hand panel for a room row, and of the settings bar for a page and row
  // (empty when the page has none).
  std::wstring GetRoomListState(const CTreeRoomsItem& room);
  std::wstring GetSettingsPageState(int page, const CTreeRoomsItem& room);
  // The link buttons: each opens its web page in the browser.
  LRESULT OnForgotPasswordLink(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnGiftCountLink(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRoomProfileLink(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnBuyGiftsLink(WORD code, WORD id, HWND control, BOOL& handled);
  // Red text on a white brush for the marked controls (and the windowed children of a marked container).
  LRESULT OnCtlColor(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  // The marked controls' windows, in marking order: the settings pages keep the list, the colouring reads it.
  std::list<HWND>& marked_controls() { return marked_controls_; }

  // ---- Room state page actions, room and user menus, kick and ban ----
  void DisconnectSession(CParamBag* attached);
  // Kicks or bans the nick in the room the question was about; nothing when that room's row is gone or
  // holds another session by now.
  void KickOrBanUsers(const CTreeRoomsItem& room, const std::wstring& nick, int ban);
  // The room header's state picture from the row: called on selection and whenever the selected row changes.
  void ShowRoomStatusPicture(const CTreeRoomsItem& row);
  // The state bars' requests for the selected row.
  void SignOnRoom();
  void ConnectRemoteRoom();
  void UpdateConnectButton();
  // The sign-out, disconnect or remove question about a row, with the row attached.
  void AskRoomQuestion(int dialog_id, const CTreeRoomsItem& row);
  // The kick or ban question about the menu user, with the nick attached.
  void AskUserQuestion(int dialog_id);
  // The room menu's entries for a row, in order, each with its disabled flag.
  std::vector<std::pair<int, bool>> RoomMenuEntries(const CTreeRoomsItem& row);
  void ShowRoomMenu(POINT at);
  void ShowUserMenu(POINT at);
  // Tracks a popup menu of the description at a screen point; the chosen command arrives as WM_COMMAND.
  void TrackContextMenu(const CParamBag& description, POINT at);
  const CTreeRoomsItem& menu_room() const { return menu_room_; }
  const CUserItem& menu_user() const { return menu_user_; }
  LRESULT OnSignOnPasswordChange(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnSavePasswordClick(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnSignInAtStartClick(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnSignOnButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnSignOnCancelButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRemoteFieldChange(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRemoteSavePasswordClick(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRemoteAutoConnectClick(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnConnectButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnConnectCancelButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnSignOutButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnDisconnectButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRoomMenuCommand(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRoomContextMenu(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnUserContextMenu(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);

  // ---- Create-new-room, add-room and add-remote-room pages ----
  void UpdateAddRoomButton();
  void UpdateAddRemoteRoomButton();
  void ShowCreateRoomError(const std::wstring& message);
  // Operation 11's result: success resets the create page's fields and selects the new room.
  void OnCreateRoomResult(int kind, const std::wstring& room_name, int result, const std::wstring& message);
  // Reads and checks the create page's fields into the form record; a failed check shows its error.
  bool ValidateCreateRoom();
  void CreateRoom();
  void AddRoom();
  void AddRemoteRoom();
  const CreateRoomData& create_room_data() const { return create_room_data_; }
  LRESULT OnCreateRoomTab(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnAddRoomTab(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnAddRemoteRoomTab(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnCreateRoomPasswordChange(WORD code, WORD id, HWND control, BOOL& handled);
  // A change of the field the form's last check refused takes that check's message off the page.
  LRESULT OnCreateRoomFieldChange(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnDetailedCountryCheck(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRegisterRoomButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnAddRoomNameChange(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnAddRoomButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnAddRemoteRoomEditChange(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnAddRemoteRoomButton(WORD code, WORD id, HWND control, BOOL& handled);

  // ---- Server options loading and applying, the server settings page ----
  void LoadServerOptions(int page);
  void EnableServerOptionsButtons(int enable);
  void OnServerConfigCommitted(CParamBag* bag);
  void OnServerConfigRejected(CParamBag* bag);
  void ShowNotInEffect(CParamBag* bag, bool among_refusals);
  // Change tracking of the server options pages; run by OnCommandPreview.
  void TrackServerOptionsCommand(WORD code, WORD id, HWND control);
  // Checks (page 3) and sends the page's values; the answer decides how the page waits for the server.
  void ApplyServerOptions(int page);
  // The server options' Apply button exists, shows and is enabled.
  bool IsServerOptionsApplyEnabled();
  void SetNotBusy(int flag);
  LRESULT OnServerOptionsApply(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnServerOptionsCancel(WORD code, WORD id, HWND control, BOOL& handled);
  // False (page 3 marked, the user told) when remote access is on and its login is incomplete.
  bool CheckRemoteAccessValues();
  // Page 3's password is empty where one is needed: remote access switched on now, or the stored one
  // erased.
  bool RemoteAccessPasswordMissing();
  // The server settings page: its control states, the level text of the logging slider, the run-as-service
  // box as the local server runs, the log folder's buttons and the start-up options (true when the
  // restart question was asked).
  void ApplyServerSettingsStates();
  void ShowLoggingLevel();
  void ResetRunAsServiceBox();
  LRESULT OnLoggingSlider(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnSelectLogFolder(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnOpenLogFolder(WORD code, WORD id, HWND control, BOOL& handled);
  // The folder the local server writes its logs to, as its settings page names it: a relative one lies in
  // the server's profile folder. Empty when that folder is not known.
  std::wstring LocalLogFolder();
  // What the folder chooser reports while it is open.
  void OnLogFolderDialogEvent(HWND dialog, UINT msg, LPARAM lParam);
  bool ApplyStartupOptions(int page);
  HWND browse_dialog() const { return browse_dialog_; }

  // ---- Room settings panel and its pages ----
  void ShowRoomPage(int page, int flag);
  void ReloadPage(int page);
  void ApplyPage(int page);
  void SetSettingsModified(bool modified);
  void OnCommandPreview(WORD code, WORD id, HWND control);
  void OnRoomDataCommitted(CParamBag* bag);
  void OnRoomConfigRejected(CParamBag* bag);
  // Operation 10's result (e-mail and password changed).
  void OnAccountResult(int kind, const std::wstring& room_name, int result, const std::wstring& message);
  // Shared with the server options pages.
  std::wstring GetPageBarName(int page);
  void EnableContainerChildren(const std::wstring& container, bool enable);
  // The error box of a check that marked fields, placed so that it leaves them in sight; the texts of
  // several ids go one a line.
  void ShowMarkedFieldsError(const std::wstring& text_id);
  void ShowMarkedFieldsError(const std::vector<std::wstring>& text_ids);
  // Marks the named controls: each by its own window, a windowless pane (a port range) by the windows of
  // the controls inside it.
  void MarkInvalidControls(const std::vector<std::wstring>& names);
  // After an edit of one of a password pair marked for differing: the other's mark goes once the two match.
  void UnmarkMatchedPartner(const std::wstring& edited);
  void ClearInvalidMarks();
  static std::vector<HWND> OwnWindows(IObjectTS* control);
  // Puts the bound controls of `container` into `bag` from `next_key` on (keys only, or keys and values of
  // the visible and enabled ones); `next_key` ends after the last key written.
  void CollectPageParams(const std::wstring& container, CParamBag& bag, int& next_key, bool with_values);
  // The parameter bound to a control, the control bound to a parameter; empty when none is.
  std::wstring BoundParameter(const std::wstring& control) const;
  std::wstring BoundControl(const std::wstring& parameter) const;
  // The windows of the refused controls, in the order they were marked.
  const std::list<HWND>& marked_controls() const { return marked_controls_; }
  // Draws the marked windows again (or those given, just unmarked).
  void RepaintMarks();
  void RepaintMarks(const std::list<HWND>& windows);
  void FocusFirstMark();
  // The page counts as changed while its Apply button shows and is enabled.
  bool IsSettingsModified();
  void EnablePageControls(int page, bool enable);
  // ReloadPage's work: the request's result (0 when the page was filled), 2 without a selected room.
  int LoadRoomPage(int page);
  // A result other than 0 or the awaited one: its text in an error box.
  void ShowRoomResultError(int result);
  // The page buttons, Apply, Cancel and the statistics reset.
  LRESULT OnRoomPageButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnSettingsApplyButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnSettingsCancelButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnResetStatisticsButton(WORD code, WORD id, HWND control, BOOL& handled);
  // The common and room-access pages. The check functions answer false when they refused the page: the
  // refused fields marked, the first focused and the box telling each refusal's text.
  bool CheckCommonPage();
  bool CheckAccessPage();
  void RefusePage(const std::vector<std::wstring>& refused, const std::vector<std::wstring>& text_ids);
  // False when the remote-access warning was shown instead of applying.
  bool ConfirmRemoteAccessPassword();
  void UpdateRoomPasswordControls(bool toggle);
  void UpdateRoomPortControls(bool toggle);
  LRESULT OnPasswordProtectedCheck(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnOverrideRoomPortCheck(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRoomPasswordChange(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnOwnersPasswordChange(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRemoteAccessPasswordChange(WORD code, WORD id, HWND control, BOOL& handled);
  // The profile, comments, account and message-of-the-day pages.
  void FillProfilePage(CParamBag* bag, bool enable_controls);
  void PutProfileFields(CParamBag& bag);
  void UpdateSuperModeWarning();
  bool CheckAccountPage();
  void WrapMotdSelection(const std::wstring& tag);
  LRESULT OnVideoResolutionChange(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnNewPasswordChange(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnMotdBoldButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnMotdItalicButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnMotdUrlButton(WORD code, WORD id, HWND control, BOOL& handled);

  // ---- Remote access page, operator and ban list pages ----
  // Refills the operator list from an op-list bag, selecting `select_nick` (null: keep the selection).
  void FillOperatorList(CParamBag* bag, const wchar_t* select_nick, int refresh);
  // Refills the ban list from a ban-list bag, selecting the entry `select_id` (-1: keep the selection).
  void FillBanList(CParamBag* bag, int64_t select_id, int refresh);
  // The operator list page's commands: each edits the core's working copy, then the page refills.
  void AddOperator();
  void RemoveOperator();
  // The ban list page's commands; `id` -1 adds a new entry, `step` -1 moves up, +1 down.
  void AddOrUpdateProBan(int64_t id);
  void RemoveBans();
  void MoveProBan(int step);
  // The ban page's buttons for a row count, the selected row (-1 none) and whether the page is usable.
  // True when a button on view changed its state.
  bool UpdateProBanButtons(int count, int selected, bool enabled);
  bool UpdateProBanAddButton(bool enabled);
  // The enabled states of page 17 or 18 after its list was (re)loaded; `enable` is true when the list
  // arrived. The room settings frame runs it for these pages; the fills run it when told to refresh.
  void EnableListPageControls(int page, bool enable);
  // The operator list's Add, Update and Remove from what the page holds: Add for a nickname typed, the others
  // for a selected row, all only for a list of an online room. True when a button on view changed its state.
  bool UpdateOperatorButtons();
  // Page 3's control states after its values were loaded (asks the server state for the SSL state and
  // whether the server offers the web interface).
  void ApplyRemoteAccessStates();
  // The web group's guidance for a server state: with a usable certificate and the web interface ticked
  // (`web_on`; without it, as the page's box is) the secure address of the web console (the server's address
  // and its web port), with the certificate but not ticked how to switch it on, else the request for a new
  // certificate.
  std::wstring WebConsoleGuidance(const CParamBag& server_state, bool web_on);
  std::wstring WebConsoleGuidance(const CParamBag& server_state);
  // The address the local server's listeners bind to (its `interface`; empty: every address), from its
  // settings file; nothing when that cannot be read.
  std::optional<std::wstring> LocalServerInterface();
  void UpdateWebConsoleGuidance(bool web_on);
  // Selects, focuses and shows the list view's row; false when the list refused.
  bool SelectListItem(HWND list, int index);
  void GenerateCertificate();
  const std::vector<OperatorListRow>& operator_rows() const { return operator_rows_; }
  const std::vector<BanListRow>& ban_rows() const { return ban_rows_; }
  // Window messages and commands of these pages (rows of the message map).
  LRESULT OnListPageNotify(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnUpdateBanButtons(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnOperatorNickChange(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnAddOperatorButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRemoveOperatorButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnBanNickChange(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnBanIncludePeriodCheck(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnBanAddressCheck(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnBanMaskCheck(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnBanUpButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnBanDownButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnBanAddButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnBanUpdateButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnBanRemoveButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRemoteAccessCheck(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnWebInterfaceCheck(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnAddAllowedIp(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRemoveAllowedIp(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnReplaceAllowedIp(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnGenerateCertificateButton(WORD code, WORD id, HWND control, BOOL& handled);
  // Parts of the above: the ban page's enabled states, and the notifications (an NMHDR in `lParam`) of
  // the ban list and of the remote access page's address list. True when a control on view changed its state.
  bool EnableBanPageControls(bool enable);
  LRESULT OnBanListNotify(LPARAM lParam, BOOL& handled);
  LRESULT OnAllowedIpNotify(LPARAM lParam, BOOL& handled);

  // ---- Page states, edit limits, password strength ----
  void InitPageStates();
  CPageState& GetPageState(int page);
  void SetPageBusy(int page, bool busy);
  void SetPageMessage(int page, const std::wstring& text_id);
  void SetPageState(int page, const std::wstring& text_id, bool busy);
  void PrepareServerOptionsControls();
  void PrepareRoomPageControls();
  // The add-room pages' "save password" boxes start checked.
  void CheckSavePasswordBoxes();
  // The room and user trees' rows get their height.
  void SetTreeItemHeights();
  void UpdatePasswordStrength(const std::wstring& edit_name, const std::wstring& level_name,
                              const std::wstring& text_name, IContainerTS* relayout, bool force);

  // ---- Page navigation and the apply question ----
  void ShowPage(int page, int flag);
  // ShowPage without giving the keyboard back to the page's control.
  void ShowPageView(int page, int flag);
  // Lights the tabs and navigation buttons of the page shown, and only those: the one place that decides
  // which tab is lit, so that a click never lights a tab whose page did not show.
  void LightTabsOf(int page);
  int GetCurrentPage() const;
  void SetCurrentPage(int page) { current_page_ = page; }
  bool IsPageModified(int* is_server_page);
  int SelectPageOrAsk(int page, const std::wstring& control_name);
  int SelectItemOrAsk(int page, int row_kind, const std::wstring& row_name, int value);
  // Leaving the room pages for `page` by `control_name` while the selected offline room holds boxes not sent:
  // asks whether to leave them and reports 1 (the click is repeated after a yes); 0 otherwise.
  int LeaveRoomPagesOrAsk(int page, const std::wstring& control_name);
  int ContinuePendingSelection();
  void SetSynchronizing(int on, int retrieving);
  void CreateSynchronizingOverlay();
  LRESULT OnServerOptionsTab(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnAddCreateRoomTab(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRoomListTab(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnServerInfoButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnServerSettingsButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRemoteAccessButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnManageRemoteServerButton(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnRoomSelChanging(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnRoomUpdateBegin(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnRoomUpdateEnd(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnRoomsChanged(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);

  // ---- Message map and keyboard ----
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;
  // The key hook: 1 when it consumed the key.
  virtual int PreTranslateKey(MSG* msg);
  int OnPreTranslateMessage(MSG* msg) override {
    NoteInputFocus(msg);
    return PreTranslateKey(msg) == 1 ? 1 : 0;
  }

  void LimitAddRoomEdits();

  // ---- Geographic areas of the create-new-room page ----
  // Builds the country and region tables from the current language.
  void FillCountryCombo();
  // Fills the area combo with the countries (detailed) or the regions and selects the first.
  void FillGeoAreaCombo(bool detailed);
  // The code of the combo's selected item in the chosen table, or empty.
  std::wstring SelectedAreaCode(bool detailed);
  const AreaTable& country_table() const { return *areas_.countries; }
  const AreaTable& region_table() const { return *areas_.regions; }

  // ---- Window messages of the frame ----
  LRESULT OnInitDialog(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnMoveOrSize(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnClose(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  // The skin's header carries the title users grab: it moves the window as the caption bar does.
  LRESULT OnNcHitTest(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  // The window active again: the focus an apply keeps, after the one the dialog kept at the deactivation
  // (apply_focus_message, posted so that it comes after the dialog's own restore).
  LRESULT OnActivateForApplyFocus(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnApplyFocusMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  static constexpr UINT apply_focus_message = WM_APP + 0x0A9F;
  LRESULT OnFirstPaint(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  // The hold's end when the first paint does not come within start_hold_limit_ms.
  LRESULT OnStartHoldTimer(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnSignOnWaitTimer(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  static constexpr unsigned start_hold_limit_ms = 1000;
  // Ends the hold on layout passes the window was built under and has it painted again whole.
  void EndStartHold();
  LRESULT OnCloseBannerCommand(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT OnBannerLinkCommand(WORD code, WORD id, HWND control, BOOL& handled);
  // Ctrl+A: the whole text of the focused edit of this window selected.
  LRESULT OnSelectAllCommand(WORD code, WORD id, HWND control, BOOL& handled);

  // ---- Read access for the pages and tests ----
  IPLSEngine* engine() const { return engine_; }
  CServerConnection& connection() { return connection_; }
  const std::set<std::pair<std::wstring, std::wstring>>& bindings() const { return bindings_; }
  int not_busy() const { return not_busy_; }
  int reconnect_local() const { return reconnect_local_; }
  int retries() const { return retries_; }
  int tree_updating() const { return tree_updating_; }
  int underlying_page() const { return underlying_page_; }
  const std::map<int, CPageState>& page_states() const { return page_states_; }
  CPendingSelection& pending_selection() { return pending_selection_; }
  // The window's final message has come: the object now waits for its deletion on the action thread.
  bool window_gone() const { return window_gone_; }
  CBaseDlgTS* overlay() const { return overlay_; }
  CSkinPopupMenu* popup_menu() const { return popup_menu_; }
  // Adds the pairs of a bindings bag (keys 1/2, 3/4, ...); a pair whose control or parameter name is
  // already bound is dropped.
  void AddBindings(const CParamBag& pairs);

 protected:
  void OnFinalMessage(HWND window) override;

 private:
  // IDeferredRelease
  void ReleaseGuiResources() override;
  void HandOver() override;
  void DeleteNow() override { delete this; }
  // Destroys the overlay's window and frees the object; GUI thread.
  void DestroyOverlay();
  // The language text of an id, or the id itself when the language has none.
  std::wstring Text(const std::wstring& id);
  // Step 4 of the creation: the stored geometry, or the work area's top right.
  void RestoreGeometry();
  // About and Exit in the window menu, so they are reachable when there is no tray menu.
  void AddWindowMenuEntries();

  // Fields, in the window's order.
  IPLSEngine* engine_;
  CSkinPopupMenu* popup_menu_ = nullptr;
  CBaseDlgTS* overlay_ = nullptr;
  HWND browse_dialog_ = nullptr;
  std::map<std::wstring, CServerConnection> saved_servers_;
  CServerConnection connection_;
  std::set<std::pair<std::wstring, std::wstring>> bindings_;
  int not_busy_ = 1;
  int reconnect_local_ = 0;
  int retries_ = 0;
  int tree_updating_ = 0;
  std::map<int, CPageState> page_states_;
  int underlying_page_ = PAGE_MANAGE_REMOTE_SERVER;
  int current_page_ = PAGE_MANAGE_REMOTE_SERVER;
  CPendingSelection pending_selection_;
  std::list<HWND> marked_controls_;
  std::vector<OperatorListRow> operator_rows_;
  // Whether the last fill of the operator list had the list (its buttons may act on it).
  bool operator_list_usable_ = false;
  std::vector<BanListRow> ban_rows_;
  AreaTables areas_;
  CreateRoomData create_room_data_;
  std::wstring create_room_refused_field_;  // the field the message of the create room page is about
  CTreeRoomsItem menu_room_;
  CUserItem menu_user_;
  // The room whose user list the user menu opened on.
  CTreeRoomsItem menu_user_room_;
  std::wstring remote_access_password_;
  // The room's server keeps a remote-access password: typing one replaces it, no first-password warning.
  bool remote_access_password_stored_ = false;
  // The profile's flags as last loaded and the two list values they showed: an apply keeps the bits of
  // a list the user left alone, and every bit the page does not own.
  uint32_t loaded_profile_flags_ = 0;
  std::wstring loaded_room_type_;
  std::wstring loaded_video_;
  // The window's icons, freed with the window.
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  bool window_gone_ = false;
  int layout_passes_ = 0;
  // Open from the start of building until the window is first painted: what the start-up messages
  // queued meanwhile (the first page, the login) changes is drawn once.
  std::unique_ptr<LayoutHold> start_hold_;
  // Server options pages: the remote-access switch as loaded and whether a password was typed since (an
  // empty password keeps the stored one otherwise); an apply of the server settings page whose start-up
  // options wait for the commit; set while leaving the synchronizing state must not reload the page.
  bool remote_access_loaded_on_ = false;
  // The session whose server the remote access page's address field was last shown for.
  int32_t address_field_session_ = -1;
  bool password_typed_ = false;
  bool startup_options_waiting_ = false;
  bool hold_server_values_ = false;
  // The offline bar's two check boxes as the user left them on a row, kept while the row's pages show and
  // until its sign-on or connect sends them: only that stores them. Leaving the row asks first
  // (AskAboutUnsentBarChoice), so a box never shows a choice the server (or the saved session) does not hold.
  struct OfflineBarChoice {
    bool save = false;
    bool automatic = false;
    bool operator==(const OfflineBarChoice&) const = default;
  };
  // A row's kind and name: one server session's rows at a time (they go with it), and the remote rooms.
  using RowKey = std::pair<int32_t, std::wstring>;
  static RowKey KeyOf(const CTreeRoomsItem& row) { return {row.session_kind, row.name}; }
  // The boxes as stored: what the bar shows of a row with nothing unsent.
  static OfflineBarChoice StoredBarChoice(const CTreeRoomsItem& row);
  // Keeps the bar's boxes for the selected row; `clicked` is about to take the other state.
  void KeepOfflineBarChoice(const wchar_t* clicked);
  bool HasUnsentBarChoice(const CTreeRoomsItem& row) const;
  // Before the selected row is left with boxes not sent, the user is asked whether to leave them; the
  // pending target waits for the answer.
  bool SelectedRowHasUnsentBarChoice(CTreeRoomsItem& row);
  void AskAboutUnsentBarChoice(const CTreeRoomsItem& row);
  void OnUnsentBarChoiceAnswer(int answer, CParamBag& attached);
  // A row that goes, signs on or connects takes its unsent boxes with it; `server_rows` all the server's.
  void ForgetBarChoice(int kind, const std::wstring& name);
  void ForgetServerBarChoices();
  // A room of the server signing on (sign_on_wait.cpp): since when this console has seen each row connecting,
  // and the line under the selected row's spinner that names a long wait, kept up to date by a timer.
  void NoteRoomState(const CTreeRoomsItem& row);
  void ShowSignOnWait();
  // A windowless element whose text changed while it shows: the window it lies in lays it out and draws it
  // again at once.
  void LayOutAndDrawAgain(IObjectTS& windowless);
  std::map<RowKey, DWORD> connecting_since_;
  // Answers with Esc the questions still open about the server session, which ended.
  void CloseSessionQuestions();
  std::map<RowKey, OfflineBarChoice> offline_bar_choices_;
  // The keyboard focus across an apply (apply_focus.cpp): the control that had it as the user's last key
  // or button went down, and the page's control to give it back to once the apply's page shows again
  // (apply_focus_page_ 0: none waits).
  void NoteInputFocus(const MSG* msg);
  bool IsApplyButton(HWND window);
  HWND PageWindow();
  // Read before Apply and Cancel are disabled: the page's control the user was on, or null.
  HWND FocusToKeep();
  void KeepFocusForApply(int page, HWND focus);
  // Run as the synchronizing state ends, and once the window is active again when it ended while another
  // window had the keyboard.
  void RestoreApplyFocus();
  // The kept edit's caret and selection, as the apply found them, or at the end of a text the reload changed.
  void RestoreApplySelection(HWND edit);
  // The apply question leaves the page where it is when it is cancelled: the control the user was on as
  // the click or key that asked it went down takes the keyboard back from the tab or row that took it.
  void KeepFocusForQuestion();
  void GiveFocusBackAfterQuestion(HWND asked_from);
  // A page left keeps the control the user was on; shown again, the page gives the keyboard back to it
  // when the tab or button that showed it, or nothing, has it: not when the user is in the room tree.
  void NotePageFocus(int left);
  void FocusShownPage(int left, HWND asked_from);
  HWND FirstFieldOfPage();
  // A button whose click shows a page (a tab, a navigation button): no place for the keyboard to stay.
  bool IsNavigationButton(HWND window);
  // A control to give the keyboard back to, and what it held when kept, if it is an edit: its text and
  // selection.
  struct KeptFocus {
    HWND control = nullptr;
    bool is_edit = false;
    std::wstring text;
    std::pair<DWORD, DWORD> selection{0, 0};
    bool first_field = false;  // no control kept: the page's first field takes the keyboard
  };
  static KeptFocus KeepFocusOf(HWND control);
  HWND input_focus_ = nullptr;
  HWND question_focus_ = nullptr;
  KeptFocus apply_focus_;
  int apply_focus_page_ = 0;
  std::map<int, KeptFocus> page_focus_;
  // The room and user menus: true while a context menu's loop runs, whose tracker then frees the menu.
  bool tracking_menu_ = false;
  // The page whose controls are being prepared (OnOwedChildrenMade), or null.
  IContainerTS* preparing_ = nullptr;
};

}  // namespace pls

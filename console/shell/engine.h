#pragma once
// IPLSEngine: the one interface through which the GUI modules, the skin engine and the toolkit reach the
// console's shell: the message bus, deferred deletion of closed dialogs, the image and skin engines, and
// the shell's small services (paths, dialogs, queries to the main window, browser and mail, start with
// the session, the local server, the password rating). The shell implements it; everything but
// GetMainWindow is called on the GUI thread.
#include <cstdint>
#include <string>

#include "console/gui/base/win_types.h"
#include "console/shell/gui_module.h"

namespace pls {

class CParamBag;
class IImageEngine;
class ISkinEngine;
struct CServerConnection;
struct CTreeRoomsItem;

// The first six operations of the shell's interface.
class IEngine {
 public:
  // The bus: delivered to every module in creation order; 0.
  virtual int SendMessage(int message, int code, CParamBag* bag) = 0;
  virtual void PostAction(ISelfDestroyerGUIEngine* action) = 0;
  // The shell's hidden window, null once it is gone; any thread.
  virtual HWND GetMainWindow() = 0;
  virtual ~IEngine() = default;
  virtual IImageEngine* GetImageEngine() = 0;
  virtual ISkinEngine* GetSkinEngine() = 0;
};

// What a start of the local server came to: it runs (or was started), no server program was found to
// start, or the start failed.
enum class server_start { started, not_found, failed };

// The record that ShowDialogWithItem hands to a dialog in keys 1 (number), 2 (byte) and 3 (text).
struct DialogItemRecord {
  int32_t number = 0;
  uint8_t flag = 0;
  std::wstring text;
};

class IPLSEngine : public IEngine {
 public:
  virtual int Reserved() = 0;
  // Fills the caller's bag with the skin's bindings; gives the same bag.
  virtual CParamBag* GetBindings(CParamBag* out) = 0;
  // The picture path of a status picture: kind 0 to 15 and three numbers.
  virtual void GetStatusImagePath(std::wstring& out, int kind, int a, int b, int c) = 0;
  virtual bool ShellOpen(const std::wstring& path) = 0;
  virtual bool OpenUrl(const std::wstring& address) = 0;
  virtual int ShowDialog(int type, int dialog_id, HWND owner, const std::wstring& text) = 0;
  virtual int ShowDialogWithItem(int type, int dialog_id, HWND owner, const std::wstring& text,
                                 const DialogItemRecord& item) = 0;
  virtual int ShowDialogWithBag(int type, int dialog_id, HWND owner, const std::wstring& text,
                                const CParamBag& bag) = 0;
  virtual int ShowDialogWithText(int type, int dialog_id, HWND owner, const std::wstring& text, int number,
                                 const std::wstring& extra) = 0;
  virtual int ShowDialogEx(int type, int dialog_id, HWND owner, const std::wstring& text,
                           const std::wstring& second_text, const CParamBag& bag, int number,
                           const std::wstring& extra) = 0;
  // The per-user data folder, ending with a separator; empty when it cannot be made.
  virtual std::wstring GetUserDataFolder() = 0;
  // The profile folder of the local server that holds the console link now, as that server names it, ending
  // with a separator; empty when no local server holds the link or it does not say.
  virtual std::wstring GetLocalServerFolder() = 0;
  virtual void CloseSession(int32_t session_id) = 0;
  virtual void GetCurrentSelection(CServerConnection& out) = 0;
  virtual int QueryItemCount(CParamBag& bag) = 0;
  virtual void FindTreeItem(uint8_t kind, const std::wstring& name, CTreeRoomsItem& out) = 0;
  virtual void NotifySelectionName(const std::wstring& text) = 0;
  virtual bool IsAutorunEnabled() = 0;
  virtual void SetAutorun(bool on) = 0;
  virtual server_start StartServer() = 0;
  virtual void StopServer() = 0;
  virtual bool PostQuitToServer() = 0;
  // State 0 to 3.
  virtual int GetServiceState(bool& starts_automatically) = 0;
  virtual bool IsServiceRunning() = 0;
  virtual void SetRunMode(bool to_service) = 0;
  virtual HWND GetMainDialogWindow() = 0;
  virtual bool IsValidEmail(const std::wstring& text) = 0;
  virtual void ShowMainDialog() = 0;
  // 0 to 4.
  virtual int RatePasswordStrength(const std::wstring& password, const std::wstring& user) = 0;
  virtual void RequestExit() = 0;
};

}  // namespace pls

#pragma once
// A stand-in for the console's shell in tests of what runs on top of it: every IPLSEngine operation
// answers as a shell without modules would, the image engine is the one a test hands in, and bus
// messages are recorded. Used on the test's thread.
#include <vector>

#include "console/shell/engine.h"
#include "console/shell/param_bag.h"

namespace pls::testing {

class fake_engine : public IPLSEngine {
 public:
  struct sent {
    int message;
    int code;
    CParamBag bag;  // a copy; empty when none was passed
  };

  explicit fake_engine(IImageEngine* images = nullptr, HWND main_window = nullptr)
      : images_(images), main_window_(main_window) {}

  const std::vector<sent>& messages() const { return sent_; }
  // Forgets the recorded messages (a fuzz target's shell lives for many inputs, each with its own record).
  void clear_messages() { std::vector<sent>().swap(sent_); }
  std::vector<ISelfDestroyerGUIEngine*>& actions() { return actions_; }
  void set_image_engine(IImageEngine* images) { images_ = images; }

  int SendMessage(int message, int code, CParamBag* bag) override;
  void PostAction(ISelfDestroyerGUIEngine* action) override { actions_.push_back(action); }
  HWND GetMainWindow() override { return main_window_; }
  IImageEngine* GetImageEngine() override { return images_; }
  ISkinEngine* GetSkinEngine() override { return nullptr; }
  int Reserved() override { return 0; }
  CParamBag* GetBindings(CParamBag* out) override { return out; }
  void GetStatusImagePath(std::wstring& out, int, int, int, int) override { out.clear(); }
  bool ShellOpen(const std::wstring&) override { return true; }
  bool OpenUrl(const std::wstring&) override { return false; }
  int ShowDialog(int, int, HWND, const std::wstring&) override { return 0; }
  int ShowDialogWithItem(int, int, HWND, const std::wstring&, const DialogItemRecord&) override { return 0; }
  int ShowDialogWithBag(int, int, HWND, const std::wstring&, const CParamBag&) override { return 0; }
  int ShowDialogWithText(int, int, HWND, const std::wstring&, int, const std::wstring&) override { return 0; }
  int ShowDialogEx(int, int, HWND, const std::wstring&, const std::wstring&, const CParamBag&, int,
                   const std::wstring&) override {
    return 0;
  }
  std::wstring GetUserDataFolder() override { return L""; }
  std::wstring GetLocalServerFolder() override { return L""; }
  void CloseSession(int32_t) override {}
  void GetCurrentSelection(CServerConnection&) override {}
  int QueryItemCount(CParamBag&) override { return 0; }
  void FindTreeItem(uint8_t, const std::wstring&, CTreeRoomsItem&) override {}
  void NotifySelectionName(const std::wstring&) override {}
  bool IsAutorunEnabled() override { return false; }
  void SetAutorun(bool) override {}
  server_start StartServer() override { return server_start::failed; }
  void StopServer() override {}
  bool PostQuitToServer() override { return false; }
  int GetServiceState(bool& starts_automatically) override {
    starts_automatically = false;
    return 0;
  }
  bool IsServiceRunning() override { return false; }
  void SetRunMode(bool) override {}
  HWND GetMainDialogWindow() override { return nullptr; }
  bool IsValidEmail(const std::wstring&) override { return false; }
  void ShowMainDialog() override {}
  int RatePasswordStrength(const std::wstring&, const std::wstring&) override { return 0; }
  void RequestExit() override {}

 private:
  IImageEngine* images_;
  HWND main_window_;
  std::vector<sent> sent_;
  std::vector<ISelfDestroyerGUIEngine*> actions_;
};

}  // namespace pls::testing

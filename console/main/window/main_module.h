#pragma once
// CMainModule: the GUI module that owns the console's one main window. On the engine's start (1025) it
// builds the window from description 201 and shows it (a failed creation keeps no window); on quit (1026)
// it sends the window's geometry to the core module (3046) and destroys the window; queries, module
// messages and core notifications (1028-1030) go to the window while there is one. The window object
// frees itself through the engine once its window is gone. Made by the shell; GUI thread only.
#include <memory>

#include "console/shell/engine.h"
#include "console/shell/gui_module.h"

namespace pls {

class CMainDlg;

class CMainModule : public IGUIModule {
 public:
  explicit CMainModule(IPLSEngine* engine) : engine_(engine) {}
  ~CMainModule() override;

  // Every message is answered with 0.
  int HandleMessage(int message, int code, CParamBag* bag) override;

  // The window while there is one, else null.
  CMainDlg* window() const { return window_; }

 private:
  void CreateWindow();
  void DestroyWindow();

  IPLSEngine* engine_;
  CMainDlg* window_ = nullptr;
};

// The module the shell creates first; owned by the shell.
std::unique_ptr<IGUIModule> CreateMainModule(IPLSEngine* engine);

}  // namespace pls

#pragma once
// A GUI thread's message loop with message filters (a chance to take a message before it is
// translated and dispatched, newest filter first) and idle handlers (run when the queue runs dry),
// and the table of loops per thread. GUI thread only, apart from the table.
#include <vector>

#include "console/gui/window/win_window.h"

class CMessageFilter {
 public:
  virtual ~CMessageFilter() = default;
  virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;
};

class CIdleHandler {
 public:
  virtual ~CIdleHandler() = default;
  virtual BOOL OnIdle() = 0;
};

class CMessageLoop {
 public:
  virtual ~CMessageLoop() = default;
  BOOL AddMessageFilter(CMessageFilter* filter);
  BOOL RemoveMessageFilter(CMessageFilter* filter);
  BOOL AddIdleHandler(CIdleHandler* handler);
  BOOL RemoveIdleHandler(CIdleHandler* handler);
  // Runs until WM_QUIT; answers its exit code.
  int Run();
  // Offers the message to the filters; TRUE when one took it.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Runs every idle handler; answers whether any wants to run again.
  virtual BOOL OnIdle(int idle_count);
  // Messages after which idle processing runs again (not mouse moves, timers or paint).
  static BOOL IsIdleMessage(const MSG* pMsg);

 private:
  std::vector<CMessageFilter*> filters_;
  std::vector<CIdleHandler*> idle_handlers_;
};

// The loops per GUI thread.
class CAppModule {
 public:
  BOOL AddMessageLoop(CMessageLoop* loop);
  BOOL RemoveMessageLoop();
  CMessageLoop* GetMessageLoop(DWORD thread_id = ::GetCurrentThreadId()) const;
};
extern CAppModule _Module;

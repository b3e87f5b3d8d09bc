/*
 * Runs a GUI thread's message loop: a fetched message goes to the filters, and is translated and
 * dispatched only if none of them takes it. While the queue is empty the idle handlers run until
 * none asks for another turn, and the loop then blocks in GetMessageW. Filters and handlers are
 * held as plain pointers, so they must be removed before they are destroyed. The table of loops is
 * keyed by thread id and shared by the threads under one mutex.
 */
#include "console/gui/framework/message_loop.h"

#include <algorithm>
#include <map>
#include <mutex>

CAppModule _Module;

namespace {

struct loop_table {
  std::mutex lock;
  std::map<DWORD, CMessageLoop*> loops;
};
loop_table& loops() {
  static loop_table t;
  return t;
}

// Takes out the first match only, so an item added twice has to be removed twice.
template <typename T>
BOOL remove_from(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return FALSE;
  list.erase(it);
  return TRUE;
}

}  // namespace

BOOL CMessageLoop::AddMessageFilter(CMessageFilter* filter) {
  filters_.push_back(filter);
  return TRUE;
}
BOOL CMessageLoop::RemoveMessageFilter(CMessageFilter* filter) { return remove_from(filters_, filter); }
BOOL CMessageLoop::AddIdleHandler(CIdleHandler* handler) {
  idle_handlers_.push_back(handler);
  return TRUE;
}
BOOL CMessageLoop::RemoveIdleHandler(CIdleHandler* handler) { return remove_from(idle_handlers_, handler); }

BOOL CMessageLoop::PreTranslateMessage(MSG* pMsg) {
  // A filter may remove itself or others while it runs: walk a copy, skipping the ones gone.
  std::vector<CMessageFilter*> now = filters_;
  for (auto it = now.rbegin(); it != now.rend(); ++it)
    if (std::find(filters_.begin(), filters_.end(), *it) != filters_.end() && (*it)->PreTranslateMessage(pMsg))
      return TRUE;
  return FALSE;
}

BOOL CMessageLoop::OnIdle(int) {
  // Walks a copy because a handler may change the list. One added during the walk waits for the
  // next call.
  std::vector<CIdleHandler*> now = idle_handlers_;
  BOOL again = FALSE;
  for (CIdleHandler* h : now)
    if (std::find(idle_handlers_.begin(), idle_handlers_.end(), h) != idle_handlers_.end() && h->OnIdle()) again = TRUE;
  return again;
}

BOOL CMessageLoop::IsIdleMessage(const MSG* pMsg) {
  switch (pMsg->message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_PAINT:
    case WM_TIMER: return FALSE;
  }
  return TRUE;
}

int CMessageLoop::Run() {
  bool idle = true;
  int idle_count = 0;
  MSG msg{};
  for (;;) {
    // PM_NOREMOVE leaves the message in the queue for GetMessageW below to fetch.
    while (idle && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
      if (!OnIdle(idle_count++)) idle = false;
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) continue;
    if (!got) break;
    if (!PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (IsIdleMessage(&msg)) {
      idle = true;
      idle_count = 0;
    }
  }
  return static_cast<int>(msg.wParam);
}

BOOL CAppModule::AddMessageLoop(CMessageLoop* loop) {
  std::lock_guard g(loops().lock);
  // emplace does not replace: a second loop for the same thread gets FALSE and the first stays
  // registered.
  return loops().loops.emplace(::GetCurrentThreadId(), loop).second;
}

BOOL CAppModule::RemoveMessageLoop() {
  std::lock_guard g(loops().lock);
  return loops().loops.erase(::GetCurrentThreadId()) ? TRUE : FALSE;
}

CMessageLoop* CAppModule::GetMessageLoop(DWORD thread_id) const {
  std::lock_guard g(loops().lock);
  auto it = loops().loops.find(thread_id);
  return it == loops().loops.end() ? nullptr : it->second;
}

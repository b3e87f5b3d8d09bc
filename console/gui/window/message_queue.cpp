// Per-thread message queues: posted and input messages, sent messages from other threads, quit, paint
// and timer messages generated on demand, hooks and registered messages.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "console/gui/base/handle_ids.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/window/gui_layer.h"
#include "console/gui/window/posted_payload.h"
#include "console/gui/window/window_store.h"
#include "engine/clock.h"

using namespace pls::gui;

namespace {

struct thread_queue;

// Payloads posted and neither freed nor handed to their receiver yet, on every thread.
std::atomic<size_t> held_payloads{0};

// The memory a posted message carries: freed on destruction unless released.
class payload_slot {
 public:
  payload_slot() = default;
  payload_slot(void* p, payload_free f, payload_after_dispatch after) : p_(p), free_(f), after_(after) {
    if (p_) ++held_payloads;
  }
  payload_slot(payload_slot&& o) noexcept : p_(std::exchange(o.p_, nullptr)), free_(o.free_), after_(o.after_) {}
  payload_slot& operator=(payload_slot&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
      free_ = o.free_;
      after_ = o.after_;
    }
    return *this;
  }
  ~payload_slot() { reset(); }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (!p_) return;
    if (free_) free_(p_);
    p_ = nullptr;
    --held_payloads;
  }
  // After dispatch: freed here, or left to the receiver.
  void dispatched() {
    if (p_ && after_ == payload_after_dispatch::receiver_owns) {
      p_ = nullptr;
      --held_payloads;
    }
    reset();
  }

 private:
  void* p_ = nullptr;
  payload_free free_ = nullptr;
  payload_after_dispatch after_ = payload_after_dispatch::layer_frees;
};

// A message sent from another thread: the sender waits until the owner has run it.
struct pending_send {
  MSG msg{};
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<thread_queue> sender;
};

struct timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  uint64_t due;
};

struct hook {
  HHOOK handle;
  int kind;
  HOOKPROC proc;
  DWORD thread;  // 0: every thread
};

// Everything but `timers` is guarded by `lock`; timers are touched only by the owning thread.
struct thread_queue {
  DWORD thread = 0;
  std::mutex lock;
  std::condition_variable wake;
  // Messages posted from another thread get the cursor position when they are taken: the pointer
  // state belongs to the GUI thread.
  struct queued {
    MSG msg;
    bool needs_cursor;
    payload_slot payload{};
  };
  std::deque<queued> posted;
  // Payloads of messages taken from `posted` and not yet dispatched. A loop may look at a message before
  // dispatching it (its filters may even take other messages meanwhile), so these stay until dispatch,
  // until their window goes, or until more than `retrieved_kept` newer ones were taken after them (a
  // filter that swallows messages for good cannot make the list grow without end).
  struct retrieved_payload {
    MSG msg;
    payload_slot payload;
  };
  static constexpr size_t retrieved_kept = 256;
  std::deque<retrieved_payload> retrieved;
  std::deque<std::shared_ptr<pending_send>> sent;
  bool quit = false;
  int quit_code = 0;
  std::vector<timer> timers;
  MSG last{};                                  // the last message retrieved, for GetMessageTime and GetMessagePos
  MSG taken{};                                 // the last message taken off the queue, for GetKeyState
  std::atomic<event_source*> source{nullptr};  // set by the owning thread, woken by any
};

void notify(thread_queue& q) {
  q.wake.notify_all();
  if (event_source* s = q.source.load()) s->wake();
}

struct queue_registry {
  std::mutex lock;
  std::map<DWORD, std::shared_ptr<thread_queue>> queues;
  std::vector<hook> hooks;  // newest first
  std::map<std::wstring, UINT> registered;
  UINT next_registered = 0xC000;
  std::map<int, message_observer> observers;
  // The observers in order, as the deliveries read them: a change makes a new list, so that a delivery
  // takes the list without copying it and a list stays whole while it is being told.
  std::shared_ptr<const std::vector<message_observer>> observer_list;
  int next_observer = 0;
};

queue_registry& registry() {
  static queue_registry r;
  return r;
}

// Removes the thread's queue when the thread ends, so posting to it fails cleanly.
struct queue_holder {
  std::shared_ptr<thread_queue> queue;
  ~queue_holder() {
    if (!queue) return;
    auto& r = registry();
    std::lock_guard g(r.lock);
    r.queues.erase(queue->thread);
  }
};

std::shared_ptr<thread_queue> current_queue() {
  thread_local queue_holder holder;
  if (!holder.queue) {
    holder.queue = std::make_shared<thread_queue>();
    holder.queue->thread = GetCurrentThreadId();
    auto& r = registry();
    std::lock_guard g(r.lock);
    r.queues[holder.queue->thread] = holder.queue;
  }
  return holder.queue;
}

std::shared_ptr<thread_queue> queue_of(DWORD thread) {
  if (thread == GetCurrentThreadId()) return current_queue();
  auto& r = registry();
  std::lock_guard g(r.lock);
  auto it = r.queues.find(thread);
  return it == r.queues.end() ? nullptr : it->second;
}

// A message stamped with the time and, on the thread that owns the pointer state, the cursor position.
MSG make_msg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool with_cursor = true) {
  return MSG{hwnd,
             message,
             wParam,
             lParam,
             static_cast<DWORD>(pls::clock_ms()),
             with_cursor ? store().input.cursor_pos : POINT{0, 0}};
}

void notify_observers(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, delivery how) {
  std::shared_ptr<const std::vector<message_observer>> list;
  {
    auto& r = registry();
    std::lock_guard g(r.lock);
    list = r.observer_list;
  }
  if (!list) return;
  for (const message_observer& o : *list) o(hwnd, msg, wParam, lParam, how);
}

// Caller holds the registry's lock.
void renew_observer_list(queue_registry& r) {
  if (r.observers.empty()) {
    r.observer_list.reset();
    return;
  }
  auto list = std::make_shared<std::vector<message_observer>>();
  list->reserve(r.observers.size());
  for (const auto& [id, o] : r.observers) list->push_back(o);
  r.observer_list = std::move(list);
}

std::vector<hook> hooks_for(int kind) {
  auto& r = registry();
  std::lock_guard g(r.lock);
  std::vector<hook> out;
  DWORD me = GetCurrentThreadId();
  for (auto& h : r.hooks)
    if (h.kind == kind && (h.thread == 0 || h.thread == me)) out.push_back(h);
  return out;
}

void call_hooks(int kind, WPARAM wParam, LPARAM lParam) {
  auto chain = hooks_for(kind);
  if (!chain.empty()) chain.front().proc(HC_ACTION, wParam, lParam);
}

// Hands a message to the window procedure, telling the observers first.
LRESULT deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, delivery how) {
  window* w = find_window(hwnd);
  if (!w) return 0;
  WNDPROC proc = w->proc;
  if (how == delivery::sent) {
    CWPSTRUCT cwp{lParam, wParam, msg, hwnd};
    call_hooks(WH_CALLWNDPROC, 0, reinterpret_cast<LPARAM>(&cwp));
  }
  notify_observers(hwnd, msg, wParam, lParam, how);
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Runs messages other threads sent to this one; returns whether it ran any.
bool run_incoming_sends(thread_queue& q) {
  bool ran = false;
  for (;;) {
    std::shared_ptr<pending_send> p;
    {
      std::lock_guard g(q.lock);
      if (q.sent.empty()) return ran;
      p = q.sent.front();
      q.sent.pop_front();
    }
    LRESULT result = deliver(p->msg.hwnd, p->msg.message, p->msg.wParam, p->msg.lParam, delivery::sent);
    {
      std::lock_guard g(p->sender->lock);
      p->result = result;
      p->done = true;
    }
    notify(*p->sender);
    ran = true;
  }
}

bool passes_filter(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (m.message == WM_QUIT) return true;
  if (hwnd == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd) return false;
  } else if (hwnd) {
    window* want = find_window(hwnd);
    window* got = m.hwnd ? find_window(m.hwnd) : nullptr;
    if (!want || !got || !is_descendant(want, got)) return false;
  }
  return (lo == 0 && hi == 0) || (m.message >= lo && m.message <= hi);
}

bool in_range(UINT message, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (message >= lo && message <= hi); }

// One attempt at finding a message, in the documented order: posted and input messages, quit, paint,
// timers. Paint messages stay until the window is validated; timers restart when their message is taken.
bool find_message(thread_queue& q, MSG* out, HWND hwnd, UINT lo, UINT hi, bool remove) {
  uint64_t now = pls::clock_ms();
  post_due_hover(now);
  // An evicted payload is freed after the lock is released: a free function may post again.
  std::optional<thread_queue::retrieved_payload> evicted;
  {
    std::lock_guard g(q.lock);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (it->msg.message == WM_QUIT || !passes_filter(it->msg, hwnd, lo, hi)) continue;
      *out = it->msg;
      if (it->needs_cursor) out->pt = store().input.cursor_pos;
      if (remove) {
        if (it->payload) {
          q.retrieved.push_back(thread_queue::retrieved_payload{it->msg, std::move(it->payload)});
          if (q.retrieved.size() > thread_queue::retrieved_kept) {
            evicted.emplace(std::move(q.retrieved.front()));
            q.retrieved.pop_front();
          }
        }
        q.posted.erase(it);
      }
      return true;
    }
    if (q.quit) {
      *out = make_msg(nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0);
      if (remove) q.quit = false;
      return true;
    }
  }
  if (in_range(WM_PAINT, lo, hi) && hwnd != reinterpret_cast<HWND>(-1)) {
    if (HWND p = next_window_to_paint(q.thread, hwnd)) {
      *out = make_msg(p, WM_PAINT, 0, 0);
      return true;
    }
  }
  if (in_range(WM_TIMER, lo, hi)) {
    timer* best = nullptr;
    for (auto& t : q.timers) {
      if (t.due > now) continue;
      if (hwnd && !passes_filter(make_msg(t.hwnd, WM_TIMER, 0, 0), hwnd, lo, hi)) continue;
      if (!best || t.due < best->due) best = &t;
    }
    if (best) {
      *out = make_msg(best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc));
      if (remove) best->due = now + best->elapse;
      return true;
    }
  }
  return false;
}

uint64_t next_due(thread_queue& q) {
  uint64_t due = next_hover_due();
  for (auto& t : q.timers)
    if (due == 0 || t.due < due) due = t.due;
  return due;
}

// Waits until something may have arrived: a post, a send, a clock move, or the next timer in real time.
void wait_for_news(thread_queue& q) {
  if (event_source* source = q.source.load()) {
    source->idle();
    // What the display reported may have changed what shows (an activation by the window manager, a
    // restore): that is painted before the wait, else it would show only after the next input.
    if (next_window_to_paint(q.thread, nullptr)) return;
    std::unique_lock g(q.lock);
    if (!q.posted.empty() || !q.sent.empty() || q.quit) return;
    uint64_t due = next_due(q);
    int timeout = -1;
    if (due) {
      uint64_t now = pls::clock_ms();
      if (due <= now) return;
      timeout = static_cast<int>(std::min<uint64_t>(due - now, 1000));
      if (pls::clock_is_manual()) timeout = -1;
    }
    g.unlock();
    source->wait(timeout);
    return;
  }
  std::unique_lock g(q.lock);
  if (!q.posted.empty() || !q.sent.empty() || q.quit) return;
  uint64_t due = next_due(q);
  if (due && !pls::clock_is_manual()) {
    uint64_t now = pls::clock_ms();
    if (due <= now) return;
    q.wake.wait_for(g, std::chrono::milliseconds(due - now));
  } else {
    q.wake.wait(g);
  }
}

bool retrieve(MSG* msg, HWND hwnd, UINT lo, UINT hi, bool remove, bool block) {
  auto q = current_queue();
  for (;;) {
    run_incoming_sends(*q);
    if (find_message(*q, msg, hwnd, lo, hi, remove)) {
      q->last = *msg;
      if (remove) q->taken = *msg;
      call_hooks(WH_GETMESSAGE, remove ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(msg));
      return true;
    }
    if (!block) return false;
    wait_for_news(*q);
  }
}

bool post(DWORD thread, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, payload_slot payload = {}) {
  bool own = thread == GetCurrentThreadId();
  MSG m = make_msg(hwnd, message, wParam, lParam, own);
  auto q = queue_of(thread);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  {
    std::lock_guard g(q->lock);
    q->posted.push_back(thread_queue::queued{m, !own, std::move(payload)});
  }
  notify(*q);
  return true;
}

std::vector<HWND> broadcast_targets() {
  std::vector<HWND> out;
  for (window* t : store().top_level) out.push_back(t->handle);
  return out;
}

}  // namespace

namespace pls::gui {

LRESULT send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return deliver(hwnd, msg, wParam, lParam, delivery::sent);
}

void post_to_window(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { PostMessageW(hwnd, msg, wParam, lParam); }

void drop_posted_for(HWND hwnd) {
  auto q = current_queue();
  // Payloads are freed outside the lock: a free function may post again. Vectors, since every window's
  // end comes here and most have nothing queued: an empty deque would allocate all the same.
  std::vector<thread_queue::queued> dropped;
  std::vector<thread_queue::retrieved_payload> taken;
  {
    std::lock_guard g(q->lock);
    for (auto it = q->retrieved.begin(); it != q->retrieved.end();) {
      if (it->msg.hwnd == hwnd) {
        taken.push_back(std::move(*it));
        it = q->retrieved.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = q->posted.begin(); it != q->posted.end();) {
      if (it->msg.hwnd == hwnd) {
        dropped.push_back(std::move(*it));
        it = q->posted.erase(it);
      } else {
        ++it;
      }
    }
  }
}

size_t payloads_held() { return held_payloads.load(); }

BOOL post_with_payload(HWND hwnd, UINT message, WPARAM wParam, void* payload, payload_free free_payload,
                       payload_after_dispatch after) {
  payload_slot slot(payload, free_payload, after);
  DWORD thread = hwnd ? owner_thread(hwnd) : 0;
  if (!thread) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;  // the slot frees the payload
  }
  return post(thread, hwnd, message, wParam, reinterpret_cast<LPARAM>(payload), std::move(slot));
}

void kill_timers_for(HWND hwnd) {
  std::erase_if(current_queue()->timers, [&](const timer& t) { return t.hwnd == hwnd; });
}

void wake_all_queues() {
  auto& r = registry();
  std::vector<std::shared_ptr<thread_queue>> all;
  {
    std::lock_guard g(r.lock);
    for (auto& [id, q] : r.queues) all.push_back(q);
  }
  for (auto& q : all) {
    std::lock_guard g(q->lock);
    notify(*q);
  }
}

void clock_moved() { wake_all_queues(); }

void ensure_thread_queue() { current_queue(); }

MSG last_taken_message() { return current_queue()->taken; }

void set_event_source(event_source* source) { current_queue()->source.store(source); }
bool has_event_source() { return current_queue()->source.load() != nullptr; }

bool present_shown_windows() {
  event_source* source = current_queue()->source.load();
  if (!source) return false;
  struct walk {
    DWORD thread;
    std::vector<HWND> shown;
  } w{GetCurrentThreadId(), {}};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* w = reinterpret_cast<walk*>(p);
        if (IsWindowVisible(h) && GetWindowThreadProcessId(h, nullptr) == w->thread) w->shown.push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&w));
  if (w.shown.empty()) return false;
  for (HWND h : w.shown) UpdateWindow(h);
  source->idle();
  return true;
}

int add_message_observer(message_observer observer) {
  auto& r = registry();
  std::lock_guard g(r.lock);
  r.observers[++r.next_observer] = std::move(observer);
  renew_observer_list(r);
  return r.next_observer;
}

void remove_message_observer(int id) {
  auto& r = registry();
  std::lock_guard g(r.lock);
  if (r.observers.erase(id)) renew_observer_list(r);
}

}  // namespace pls::gui

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    for (HWND h : broadcast_targets()) SendMessageW(h, msg, wParam, lParam);
    return 0;
  }
  DWORD thread = owner_thread(hwnd);
  if (!thread) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (thread == GetCurrentThreadId()) return send(hwnd, msg, wParam, lParam);
  // Another thread's window: queue it there and wait, running what others send to us meanwhile so two
  // threads sending to each other do not lock up.
  auto target = queue_of(thread);
  auto me = current_queue();
  if (!target) return 0;
  auto p = std::make_shared<pending_send>();
  p->msg = make_msg(hwnd, msg, wParam, lParam, false);
  p->sender = me;
  {
    std::lock_guard g(target->lock);
    target->sent.push_back(p);
  }
  notify(*target);
  for (;;) {
    run_incoming_sends(*me);
    std::unique_lock g(me->lock);
    if (p->done) return p->result;
    if (!me->sent.empty()) continue;
    if (!IsWindow(hwnd)) return 0;
    me->wake.wait_for(g, std::chrono::milliseconds(50));
  }
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
  if (hwnd == HWND_BROADCAST) {
    for (HWND h : broadcast_targets()) PostMessageW(h, msg, wParam, lParam);
    return TRUE;
  }
  DWORD thread = owner_thread(hwnd);
  if (!thread) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return post(thread, hwnd, msg, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wParam, LPARAM lParam) {
  return post(thread_id, nullptr, msg, wParam, lParam);
}

void PostQuitMessage(int exit_code) {
  auto q = current_queue();
  {
    std::lock_guard g(q->lock);
    q->quit = true;
    q->quit_code = exit_code;
  }
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (!msg) return -1;
  if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  retrieve(msg, hwnd, filter_min, filter_max, true, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  if (!msg) return FALSE;
  return retrieve(msg, hwnd, filter_min, filter_max, remove & PM_REMOVE, false);
}

BOOL WaitMessage() {
  auto q = current_queue();
  run_incoming_sends(*q);
  MSG m;
  if (!find_message(*q, &m, nullptr, 0, 0, false)) wait_for_news(*q);
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(pls::clock_ms()));
    return 0;
  }
  if (!msg->hwnd) return 0;
  // The payload this message carries, if it was posted with one: taken out before the window procedure
  // runs, so a nested loop inside it cannot free it.
  payload_slot payload;
  {
    auto q = current_queue();
    std::lock_guard g(q->lock);
    for (auto it = q->retrieved.begin(); it != q->retrieved.end(); ++it)
      if (it->msg.hwnd == msg->hwnd && it->msg.message == msg->message && it->msg.wParam == msg->wParam &&
          it->msg.lParam == msg->lParam) {
        payload = std::move(it->payload);
        q->retrieved.erase(it);
        break;
      }
  }
  if (!IsWindow(msg->hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LRESULT r = deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam, delivery::posted);
  payload.dispatched();
  // A WM_PAINT that left the window invalid would come straight back; the default procedure validates.
  if (msg->message == WM_PAINT && IsWindow(msg->hwnd) &&
      next_window_to_paint(GetCurrentThreadId(), msg->hwnd) == msg->hwnd)
    ValidateRect(msg->hwnd, nullptr);
  return r;
}

DWORD GetMessageTime() { return current_queue()->last.time; }

DWORD GetMessagePos() {
  POINT p = current_queue()->last.pt;
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring key = pls::ascii_upper(name);
  auto& r = registry();
  std::lock_guard g(r.lock);
  auto it = r.registered.find(key);
  if (it != r.registered.end()) return it->second;
  if (r.next_registered > 0xFFFF) return 0;
  return r.registered[key] = r.next_registered++;
}

BOOL CallMsgFilterW(MSG* msg, int code) {
  auto chain = hooks_for(WH_MSGFILTER);
  return !chain.empty() && chain.front().proc(code, 0, reinterpret_cast<LPARAM>(msg)) ? TRUE : FALSE;
}

HHOOK SetWindowsHookExW(int id, HOOKPROC proc, HINSTANCE, DWORD thread_id) {
  if (!proc ||
      (id != WH_GETMESSAGE && id != WH_CALLWNDPROC && id != WH_MSGFILTER && id != WH_KEYBOARD && id != WH_MOUSE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& r = registry();
  std::lock_guard g(r.lock);
  HHOOK h = handle_from_id<HHOOK>(next_handle_id());
  r.hooks.insert(r.hooks.begin(), hook{h, id, proc, thread_id});
  return h;
}

BOOL UnhookWindowsHookEx(HHOOK h) {
  auto& r = registry();
  std::lock_guard g(r.lock);
  return std::erase_if(r.hooks, [&](const hook& x) { return x.handle == h; }) ? TRUE : FALSE;
}

LRESULT CallNextHookEx(HHOOK h, int code, WPARAM wParam, LPARAM lParam) {
  hook next{};
  {
    auto& r = registry();
    std::lock_guard g(r.lock);
    auto it = std::find_if(r.hooks.begin(), r.hooks.end(), [&](const hook& x) { return x.handle == h; });
    if (it == r.hooks.end()) return 0;
    int kind = it->kind;
    DWORD me = GetCurrentThreadId();
    for (++it; it != r.hooks.end(); ++it)
      if (it->kind == kind && (it->thread == 0 || it->thread == me)) {
        next = *it;
        break;
      }
  }
  return next.proc ? next.proc(code, wParam, lParam) : 0;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (hwnd && !find_window(hwnd)) return 0;
  elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  auto& timers = current_queue()->timers;
  uint64_t due = pls::clock_ms() + elapse;
  if (!hwnd) {
    // Thread timers get fresh ids unless the caller names an existing one.
    auto it = std::find_if(timers.begin(), timers.end(), [&](const timer& t) { return !t.hwnd && t.id == id; });
    if (id && it != timers.end()) {
      *it = timer{nullptr, id, elapse, proc, due};
      return id;
    }
    id = next_handle_id();
    timers.push_back(timer{nullptr, id, elapse, proc, due});
    return id;
  }
  for (auto& t : timers)
    if (t.hwnd == hwnd && t.id == id) {
      t = timer{hwnd, id, elapse, proc, due};
      return id ? id : 1;
    }
  timers.push_back(timer{hwnd, id, elapse, proc, due});
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto& timers = current_queue()->timers;
  return std::erase_if(timers, [&](const timer& t) { return t.hwnd == hwnd && t.id == id; }) ? TRUE : FALSE;
}

DWORD GetTickCount() { return static_cast<DWORD>(pls::clock_ms()); }

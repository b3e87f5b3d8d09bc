/*
 * Runs the console's engine inside a test process and turns its bus traffic into a log and a
 * queryable picture of sessions, rooms and users. A message reaches recording_module, which hands
 * it to headless_console::record; from there notifications are folded into notified_state and the
 * message is appended to the log. Tests act in the other direction through requests and queries,
 * then pump the message loop until a condition on the view or the log holds. The engine exists
 * only between start and stop, while the log and the view outlive it.
 */
#include "tests/console/headless_console_testutil.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "console/core/core_module.h"
#include "console/core/snapshot_reports.h"
#include "console/engine/engine_testutil.h"
#include "console/engine/server_launcher.h"
#include "console/gui/window/win_shell.h"
#include "console/main/window/main_module.h"
#include "console/shell/bus_codes.h"
#include "console/shell/bus_driver_testutil.h"
#include "console/shell/notification_codes.h"
#include "console/shell/request_codes.h"
#include "console/shell/standins/standin_modules.h"

namespace pls::testing {

namespace {

// Unpacks a bag carried as the serialized bytes of one key, the form in which room entries, users
// and change sets travel inside a notification.
CParamBag nested(const CParamBag& bag, int key) {
  CParamBag inner;
  inner.Parse(bag.Get(key).GetBytes());
  return inner;
}

// Records launches and answers as told; the test's server already runs, so nothing is started.
class answering_launcher : public server_launcher {
 public:
  // The list is held by reference, so its owner must outlive the engine that owns this launcher;
  // the answer is copied and stays fixed for the engine's life.
  answering_launcher(std::vector<std::string>& launches, bool succeed) : launches_(launches), succeed_(succeed) {}
  bool launch(const std::wstring&, const std::string& server_switch) override {
    launches_.push_back(server_switch);
    return succeed_;
  }

 private:
  std::vector<std::string>& launches_;
  bool succeed_;
};

}  // namespace

// Last on the bus: keeps what every module before it has heard and done.
class recording_module : public IGUIModule {
 public:
  explicit recording_module(headless_console& console) : console_(console) {}
  int HandleMessage(int message, int code, CParamBag* bag) override {
    console_.record(message, code, bag);
    return 0;
  }

 private:
  headless_console& console_;
};

// ---- notified_state ----

void notified_state::apply(int code, const CParamBag& bag) {
  const int32_t session = RoomMsgGetSessionId(bag);
  switch (code) {
    case NTF_SESSION_LOGGED_IN: {
      sessions[session] = {RoomMsgGetSessionKind(bag), RoomMsgGetName(bag)};
      // The login carries the session's whole room list, so earlier entries go first; otherwise a
      // room would be listed twice.
      std::erase_if(rooms_, [&](const room& r) { return r.session_id == session; });
      const CParamBag list = RoomMsgGetList(bag);
      for (const auto& [key, value] : list.Values()) {
        (void)value;
        const CParamBag entry = nested(list, key);
        // Keys that do not unpack to a named room are skipped, so the list may hold other values
        // beside its rooms.
        if (RoomMsgGetName(entry).empty()) continue;
        rooms_.push_back({session, RoomMsgReadRoomInfo(entry)});
      }
      break;
    }
    case NTF_ROOM_INFO: {
      const room_info_message info = RoomMsgReadRoomInfo(bag);
      auto same = [&](const room& r) { return r.session_id == session && r.info.name == info.name; };
      // Erasing before adding keeps at most one entry per session and name. An updated room
      // therefore moves to the end, where find_room looks first.
      std::erase_if(rooms_, same);
      // This presence value means the room is gone, so its users go too. A room that merely
      // changed state takes the other branch and stays listed.
      if (info.presence == room_msg_no) {
        users_.erase({session, info.name});
      } else {
        rooms_.push_back({session, info});
      }
      break;
    }
    case NTF_SESSION_FINISHED:
      sessions.erase(session);
      std::erase_if(rooms_, [&](const room& r) { return r.session_id == session; });
      std::erase_if(users_, [&](const auto& entry) { return entry.first.first == session; });
      break;
    case NTF_USER_LIST: {
      // The list replaces what was known. Key 3 names the room, key 4 holds the count and the
      // users start at key 5: with a count of 2, keys 5 and 6 are unpacked and key 1 of each is
      // the nick.
      auto& list = users_[{session, bag.Get(3).GetString()}];
      list.clear();
      const int count = bag.Get(4).GetInt();
      for (int i = 0; i < count; ++i) list.insert(nested(bag, 5 + i).Get(1).GetString());
      break;
    }
    case NTF_USER_LIST_CHANGED: {
      auto& list = users_[{session, bag.Get(3).GetString()}];
      // A nonzero key 4 empties the room, and the change sets in keys 5 and 6 are then not read.
      if (bag.Get(4).GetByte() != 0) {
        list.clear();
        break;
      }
      const CParamBag changed = nested(bag, 5);
      // Each changed user takes four keys after the count in key 1, so nicks sit at keys 2, 6, 10
      // and so on. Inserting a nick already present changes nothing.
      for (int j = 0; j < changed.Get(1).GetInt(); ++j) list.insert(changed.Get(4 * j + 2).GetString());
      const CParamBag removed = nested(bag, 6);
      // Removed nicks are packed without a stride, at keys 2, 3, 4. They are applied after the
      // insertions, so a nick in both sets ends up absent.
      for (int j = 0; j < removed.Get(1).GetInt(); ++j) list.erase(removed.Get(j + 2).GetString());
      break;
    }
    default: break;
  }
}

void notified_state::apply_user_answer(int32_t session_id, const std::string& room, const CParamBag& answer) {
  // Without key 4 the answer holds no list, and the known users stay untouched; a count of 0, by
  // contrast, empties them.
  if (!answer.Get(4).GetLength()) return;
  auto& list = users_[{session_id, room}];
  list.clear();
  for (int i = 0; i < answer.Get(4).GetInt(); ++i) list.insert(nested(answer, 5 + i).Get(1).GetString());
}

std::optional<notified_state::room> notified_state::find_room(const std::string& name, int32_t session_id) const {
  for (auto it = rooms_.rbegin(); it != rooms_.rend(); ++it)
    if (it->info.name == name && (session_id == -1 || it->session_id == session_id)) return *it;
  return std::nullopt;
}

uint8_t notified_state::room_state(const std::string& name, int32_t session_id) const {
  const std::optional<room> r = find_room(name, session_id);
  return r ? r->info.state : 0;
}

std::vector<std::string> notified_state::room_names(int32_t session_id) const {
  std::vector<std::string> names;
  for (const room& r : rooms_)
    if (r.session_id == session_id) names.push_back(r.info.name);
  return names;
}

std::set<std::string> notified_state::users(const std::string& room, int32_t session_id) const {
  // The map is ordered by session id, so with -1 the highest id that has an entry for the room
  // wins, even if its list is empty. The returned set compares nicks with exact case, unlike the
  // stored one.
  for (auto it = users_.rbegin(); it != users_.rend(); ++it)
    if (it->first.second == room && (session_id == -1 || it->first.first == session_id))
      return {it->second.begin(), it->second.end()};
  return {};
}

// ---- headless_console ----

headless_console::headless_console() = default;

// The engine pointer is declared before the log, the view and the launch list, so plain member
// destruction would end those first. Stopping here ends the engine while its modules can still
// record into them.
headless_console::~headless_console() { stop(); }

// The factory keeps a reference to the caller's pointer and fills it only when the engine runs it,
// so that variable must live until then. The pointer does not own the module, which is handed to
// the engine.
std::vector<gui_parts::module_factory> main_window_modules(CMainModule*& main) {
  return {[&main](IPLSEngine* engine) -> std::unique_ptr<IGUIModule> {
            auto module = std::make_unique<CMainModule>(engine);
            main = module.get();
            return module;
          },
          CreateSimpleDialogsModuleStandin,
          [](IPLSEngine* engine) { return CreateCoreModule(engine, core_module_options{}); },
          CreatePopupDialogsModuleStandin};
}

::testing::AssertionResult headless_console::start(headless_console_options options) {
  if (gui_) return ::testing::AssertionFailure() << "the console runs already";
  launch_succeeds_ = options.launch_succeeds;
  gui::set_headless_notify_area(true);
  gui_parts parts;
  if (options.modules.empty()) {
    options.modules = {CreateMainModuleStandin, CreateSimpleDialogsModuleStandin,
                       [](IPLSEngine* engine) { return CreateCoreModule(engine, core_module_options{}); },
                       CreatePopupDialogsModuleStandin};
  }
  parts.modules = std::move(options.modules);
  parts.modules.push_back([this](IPLSEngine*) { return std::make_unique<recording_module>(*this); });
  // No service is installed: the local server counts as an application the launcher would start.
  parts.services = std::make_unique<scripted_services>();
  parts.launcher = std::make_unique<answering_launcher>(launches_, launch_succeeds_);
  // Runs once the parts are complete, so a change made here overrides the defaults set above.
  if (options.adjust) options.adjust(parts);
  // The engine is stored before it starts, so an on_heard handler that sends a request during
  // startup finds it.
  gui_ = std::make_unique<CGUIBase>(std::move(parts));
  if (!gui_->Start()) {
    gui_.reset();
    return ::testing::AssertionFailure() << "the engine did not start";
  }
  return ::testing::AssertionSuccess();
}

void headless_console::stop() {
  if (!gui_) return;
  // The quit message goes out while the modules still exist. A second stop returns early, which
  // lets a test stop the console itself before the destructor does.
  gui_->SendMessage(bus_quit, 0, nullptr);
  gui_->Finish();
  gui_.reset();
}

void headless_console::record(int message, int code, CParamBag* bag) {
  bus_record r{message, code, bag ? *bag : CParamBag(), bag != nullptr};
  // The handler runs before the view and the log change. If it sends a message itself, that one is
  // recorded first and lands at a lower index than the message that caused it.
  if (on_heard) on_heard(r);
  if (message == bus_notification && bag) view_.apply(code, *bag);
  heard_.push_back(std::move(r));
}

// May be called only between start and stop, since the engine pointer is dereferenced.
CParamBag headless_console::request(int code, CParamBag bag) { return send_request(*gui_, code, std::move(bag)); }

CParamBag headless_console::query(int code, CParamBag bag) { return send_query(*gui_, code, std::move(bag)); }

CParamBag headless_console::open_session(uint8_t kind, const std::string& address, uint16_t port,
                                         const std::string& login, const std::string& password, bool save) {
  CParamBag open;
  open.Set(CParamValue(1, static_cast<uint8_t>(save ? 1 : 0)));
  open.Set(CParamValue(2, kind));
  open.Set(CParamValue(3, address));
  // The port travels as a signed 16-bit value with its bits unchanged: 50000 is stored as -15536.
  open.Set(CParamValue(4, static_cast<int16_t>(port)));
  open.Set(CParamValue(5, login));
  open.Set(CParamValue(6, password));
  return request(REQ_OPEN_SESSION, open);
}

CParamBag headless_console::request_users(int32_t session_id, const std::string& room) {
  CParamBag ask;
  ask.Set(CParamValue(1, session_id));
  ask.Set(CParamValue(3, room));
  CParamBag answer = request(REQ_GET_USER_LIST, ask);
  view_.apply_user_answer(session_id, room, answer);
  return answer;
}

int headless_console::pump() {
  if (!gui_) return 0;
  CMessageLoop& loop = gui_->loop();
  MSG m;
  int n = 0;
  // Bounded, so a window that keeps posting to itself cannot hold the caller.
  while (n < 10000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    ++n;
    // A quit message ends this pass only; whatever is queued behind it waits for the next one.
    if (m.message == WM_QUIT) break;
    if (!loop.PreTranslateMessage(&m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // Idle handlers run once per pass, even when no message was waiting.
  loop.OnIdle(0);
  return n;
}

bool headless_console::pump_until(const std::function<bool()>& condition, int safety_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(safety_ms);
  for (;;) {
    const int handled = pump();
    // Checked after a pass and before the deadline, so the condition is tested at least once and a
    // result reached in the last pass still counts.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    // Sleeps only when the queue was empty, so a backlog is worked off without delay and waiting
    // does not spin.
    if (handled == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::optional<size_t> headless_console::wait_for(int code, size_t from,
                                                 const std::function<bool(const CParamBag&)>& match, int safety_ms) {
  std::optional<size_t> found;
  // Kept across passes, so each record is examined once. Records already in the log at or after
  // the starting index count as well.
  size_t next = from;
  pump_until(
      [&] {
        for (; next < heard_.size(); ++next) {
          const bus_record& r = heard_[next];
          if (r.message == bus_notification && r.code == code && (!match || match(r.bag))) {
            found = next;
            return true;
          }
        }
        return false;
      },
      safety_ms);
  return found;
}

std::vector<bus_record> headless_console::notifications(int code) const {
  std::vector<bus_record> out;
  for (const bus_record& r : heard_)
    if (r.message == bus_notification && r.code == code) out.push_back(r);
  return out;
}

std::string headless_console::describe(size_t from) const {
  std::ostringstream out;
  for (size_t i = from; i < heard_.size(); ++i) {
    const bus_record& r = heard_[i];
    out << i << ": " << r.message << "/" << r.code;
    if (r.had_bag && r.message == bus_notification) {
      // The kind is widened to int because a uint8_t would print as a character.
      out << " session=" << RoomMsgGetSessionId(r.bag) << " kind=" << int{RoomMsgGetSessionKind(r.bag)} << " name=\""
          << RoomMsgGetName(r.bag) << "\"";
      if (r.code == NTF_ROOM_INFO) out << " state=" << int{RoomMsgGetState(r.bag)};
      if (r.code == NTF_USER_LIST) {
        out << " users:";
        // Reads the same key layout as notified_state::apply; a change to one must be made in the
        // other.
        for (int u = 0; u < r.bag.Get(4).GetInt(); ++u) out << " " << nested(r.bag, 5 + u).Get(1).GetString();
      }
      if (r.code == NTF_USER_LIST_CHANGED) {
        const CParamBag changed = nested(r.bag, 5);
        const CParamBag removed = nested(r.bag, 6);
        out << " cleared=" << int{r.bag.Get(4).GetByte()} << " changed:";
        for (int j = 0; j < changed.Get(1).GetInt(); ++j) out << " " << changed.Get(4 * j + 2).GetString();
        out << " removed:";
        for (int j = 0; j < removed.Get(1).GetInt(); ++j) out << " " << removed.Get(j + 2).GetString();
      }
      if (r.code == NTF_SESSION_FINISHED || r.code == NTF_LOGIN_FAILED)
        out << " text=\"" << RoomMsgGetStatusText(r.bag) << "\"";
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace pls::testing

// plctl's commands over a control session: a thin driver over the control client's flat interface.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include "console/client/cs_control_client.h"
#include "console/client/pls_control_client.h"
#include "console/client/sdk.h"
#include "console/client/tcp_client.h"
#include "engine/option_names.h"
#include "engine/option_number.h"
#include "engine/utils.h"
#include "platform/folders.h"
#include "platform/ipc_name.h"
#include "server/console_link/link_holder.h"
#include "server/control_protocol/control_protocol.h"
#include "tools/plctl/plctl.h"

namespace pls {

namespace {

using namespace pls::client;

constexpr int32_t log_level = 1;
constexpr int exit_usage = 1;
constexpr int exit_session_ended = 2;
constexpr int exit_login_refused = 3;
constexpr int exit_refused = 4;
constexpr int exit_server_error = 5;
constexpr int exit_timeout = 6;
constexpr int default_timeout_s = 60;

const char* state_name(int32_t state) {
  switch (state) {
    case session_state_connecting: return "connecting";
    case session_state_connected: return "connected";
    case session_state_login_sent: return "login_sent";
    case session_state_wrong_logon: return "wrong_logon";
    case session_state_logged_in: return "logged_in";
    case session_state_finished: return "finished";
    default: return "unknown";
  }
}

const char* room_state_name(int32_t state) {
  switch (state) {
    case control_room_state::offline: return "offline";
    case control_room_state::connecting: return "connecting";
    case control_room_state::online: return "online";
    default: return "unknown";
  }
}

// The roles in their order: the role's number is its index.
constexpr const char* role_names[] = {"USER", "FRIEND", "OPERATOR", "OPPLUS", "OWNER"};
constexpr const char* role_list = "USER FRIEND OPERATOR OPPLUS OWNER";

std::string role_text(int32_t role) { return role >= 0 && role < 5 ? role_names[role] : std::to_string(role); }

// A role typed as its name (any letter case) or its number.
bool parse_role(const std::string& text, int32_t& role) {
  for (int32_t i = 0; i < 5; ++i) {
    if (to_upper_ascii(text) == role_names[i] || text == std::to_string(i)) {
      role = i;
      return true;
    }
  }
  return false;
}

// The Central Server's answers to a registration, as the console's client reports them.
std::string registration_text(uint32_t code) {
  using cs = client::cs_control_client;
  static const std::map<uint32_t, const char*> names = {{cs::cs_registered, "registered"},
                                                        {cs::cs_response_timeout, "no_answer"},
                                                        {cs::cs_connection_closed, "connection_closed"},
                                                        {cs::cs_name_already_used, "name_already_used"},
                                                        {cs::cs_unknown_error, "unknown_error"}};
  auto it = names.find(code);
  return std::to_string(code) + " " + (it != names.end() ? it->second : "unknown");
}

// The control client's own results.
std::string sdk_text(int32_t code) {
  static const std::map<int32_t, const char*> names = {{sdk_ok, "ok"},
                                                       {sdk_not_initialized, "not_initialized"},
                                                       {sdk_failed, "failed"},
                                                       {sdk_local_exists, "local_exists"},
                                                       {sdk_no_such_session, "no_such_session"},
                                                       {sdk_bad_login, "bad_login"},
                                                       {sdk_nothing_to_do, "nothing_to_do"},
                                                       {sdk_login_in_progress, "login_in_progress"},
                                                       {sdk_still_connecting, "still_connecting"},
                                                       {sdk_unknown_session, "unknown_session"},
                                                       {sdk_saved_name_empty, "saved_name_empty"},
                                                       {sdk_saved_name_taken, "saved_name_taken"},
                                                       {sdk_not_logged_in, "not_logged_in"},
                                                       {sdk_room_not_controlled, "room_not_controlled"},
                                                       {sdk_data_requested, "data_requested"},
                                                       {sdk_not_filled, "not_filled"},
                                                       {sdk_fetch_pending, "fetch_pending"},
                                                       {sdk_commit_pending, "commit_pending"},
                                                       {sdk_nothing_to_commit, "nothing_to_commit"},
                                                       {sdk_not_found, "not_found"},
                                                       {sdk_local_taken, "local_taken"},
                                                       {sdk_local_untrusted, "local_untrusted"}};
  auto it = names.find(code);
  return std::to_string(code) + " " + (it != names.end() ? it->second : "unknown");
}

// The statistics counters in their order. The server's sixth counter is its logged-in remote consoles;
// a room's is always 0.
constexpr const char* statistics_names[] = {"client_bytes_in", "client_bytes_out", "relay_bytes_in", "relay_bytes_out",
                                            "visits",          "remote_consoles",  "rate_in",        "rate_out",
                                            "peak_rate_in",    "peak_rate_out"};

// What the callbacks report, for the command's thread to wait on; printing happens on the callers.
struct run_state {
  std::mutex mutex;
  std::condition_variable changed;
  FILE* out = nullptr;
  FILE* err = nullptr;
  int32_t session_id = 0;
  bool print_states = false;
  bool watching = false;
  std::vector<int32_t> states;
  std::string reason;
  std::string login_delay;  // what the server said of the login's delay, once said
  std::deque<std::tuple<uint8_t, std::string, uint32_t>> operations;
  std::deque<std::pair<ctrl_snapshot*, int32_t>> snapshot_events;
  std::map<ctrl_snapshot*, commit_result> commits;
};

run_state* g_run = nullptr;

void on_session(session_info* s) {
  std::lock_guard<std::mutex> lock(g_run->mutex);
  if (s->get_id() != g_run->session_id) return;
  const int32_t state = s->get_state();
  // The server delays the login after failed ones: said at once, since the answer waits for it.
  const std::string delay = s->login_delay_text();
  if (!delay.empty() && delay != g_run->login_delay) {
    g_run->login_delay = delay;
    if (g_run->err) {
      std::fprintf(g_run->err, "plctl: %s\n", delay.c_str());
      std::fflush(g_run->err);
    }
  }
  // A notice that changes no state (the delay said again, or anew) records and prints nothing more.
  if (!g_run->states.empty() && g_run->states.back() == state) return;
  g_run->states.push_back(state);
  if (state == session_state_finished) g_run->reason = s->get_finish_reason();
  if (g_run->print_states) {
    if (state == session_state_finished) {
      std::fprintf(g_run->out, "state %d %s reason=%s\n", state, state_name(state), g_run->reason.c_str());
    } else {
      std::fprintf(g_run->out, "state %d %s\n", state, state_name(state));
    }
    std::fflush(g_run->out);
  }
  g_run->changed.notify_all();
}

void on_operation(uint8_t operation, int32_t, const char* room, uint32_t result) {
  std::lock_guard<std::mutex> lock(g_run->mutex);
  g_run->operations.emplace_back(operation, room ? room : "", result);
  g_run->changed.notify_all();
}

void print_change(ctrl_snapshot* s, const void* data) {
  FILE* out = g_run->out;
  if (s->kind == snapshot_kind_room_list) {
    const auto* c = static_cast<const room_list_change*>(data);
    std::fprintf(out, "room %s %s state=%s users=%u\n", c->added_or_changed ? "added_or_changed" : "removed",
                 c->room.name.c_str(), room_state_name(c->room.state), c->room.user_count);
  } else if (s->kind == snapshot_kind_oplist) {
    const auto* c = static_cast<const oplist_changes*>(data);
    for (const oplist_entry& e : c->set)
      std::fprintf(out, "oplist %s set %s %s\n", s->room.c_str(), e.nick.c_str(), role_text(e.role).c_str());
    for (const std::string& nick : c->removed)
      std::fprintf(out, "oplist %s removed %s\n", s->room.c_str(), nick.c_str());
  } else if (s->kind == snapshot_kind_users) {
    const auto* c = static_cast<const user_changes*>(data);
    if (c->cleared) std::fprintf(out, "users %s cleared\n", s->room.c_str());
    for (const user_info& u : c->changed) std::fprintf(out, "users %s joined %s\n", s->room.c_str(), u.nick.c_str());
    for (const std::string& nick : c->removed) std::fprintf(out, "users %s left %s\n", s->room.c_str(), nick.c_str());
  } else if (s->kind == snapshot_kind_config) {
    for (const config_value& v : *static_cast<const std::vector<config_value>*>(data))
      std::fprintf(out, "config %s %s=%s\n", s->room.empty() ? "-" : s->room.c_str(), v.key.c_str(), v.value.c_str());
  } else if (s->kind == snapshot_kind_server_state) {
    std::fprintf(out, "server state changed\n");
  }
  std::fflush(out);
}

void on_snapshot(ctrl_snapshot* s, int32_t event, const void* data) {
  std::lock_guard<std::mutex> lock(g_run->mutex);
  if (event == pls_control_client::event_changed && g_run->watching) print_change(s, data);
  if (event == pls_control_client::event_committed) g_run->commits[s] = *static_cast<const commit_result*>(data);
  g_run->snapshot_events.emplace_back(s, event);
  g_run->changed.notify_all();
}

struct options {
  bool local = false;
  std::string host;
  uint16_t port = 0;
  std::string login;
  std::string password;
  int timeout_s = default_timeout_s;
  int watch_s = -1;  // watch: stop after this many seconds; -1 until the session ends
  std::string cs_host;
  int32_t cs_port = 0;
  std::vector<std::string> words;             // the command and its arguments
  std::vector<std::string> command_options;   // the command's own options, as given
  std::map<std::string, std::string> values;  // --name value of the command
  std::set<std::string> flags;                // --name of the command
  int64_t period = -1;                        // --period, checked
  int64_t flags_value = 0;                    // --flags, checked
  int64_t ban_id = 0;                         // the ID of banlist remove, checked
};

int fail(FILE* err, const std::string& what, int code = exit_usage) {
  std::fprintf(err, "plctl: %s\n", what.c_str());
  return code;
}

// HOST:PORT of `option`; false with `error` naming what is wrong and the port's range, as for the other
// numbers.
bool split_host_port(const std::string& option, const std::string& text, std::string& host, uint16_t& port,
                     std::string& error) {
  const std::string takes = option + " takes HOST:PORT";
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    return error = takes + " (PORT a number from 1 to 65535), not \"" + text + "\"", false;
  const std::string port_text = text.substr(colon + 1);
  if (!parse_port_text(port_text, port)) return error = option_number_refusal(takes, port_text, 1, 65535), false;
  host = text.substr(0, colon);
  return true;
}

// The options before the command and the --name value pairs after it. An option plctl does not take is
// refused by name before anything is sent: dropped, a mistyped --period would store a ban without end.
bool parse_options(const std::vector<std::string>& args, options& o, std::string& error) {
  static const std::set<std::string> command_flags(plctl_flag_options().begin(), plctl_flag_options().end());
  static const std::set<std::string> command_values(plctl_value_options().begin(), plctl_value_options().end());
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    std::string v;
    if (a == "--local") {
      o.local = true;
    } else if (a == "--remote") {
      if (!value(v) || !split_host_port(a, v, o.host, o.port, error)) return false;
    } else if (a == "--login") {
      if (!value(o.login)) return false;
    } else if (a == "--password") {
      if (!value(o.password)) return false;
    } else if (a == "--timeout") {
      if (!value(v) || !read_option_number(a, v, 1, INT32_MAX, o.timeout_s, error)) return false;
    } else if (a == "--for") {
      if (!value(v) || !read_option_number(a, v, 0, INT32_MAX, o.watch_s, error)) return false;
      o.command_options.push_back(a);
    } else if (a == "--cs") {
      uint16_t port = 0;
      if (!value(v) || !split_host_port(a, v, o.cs_host, port, error)) return false;
      o.cs_port = port;
      o.command_options.push_back(a);
    } else if (command_flags.count(a)) {
      o.flags.insert(a);
      o.command_options.push_back(a);
    } else if (command_values.count(a)) {
      if (!value(v)) return false;
      o.values[a.substr(2)] = v;
      o.command_options.push_back(a);
    } else if (a.rfind("--", 0) == 0) {
      return error = unknown_option_text(a, plctl_options()), false;
    } else {
      o.words.push_back(a);
    }
  }
  if (o.words.empty()) return error = "no command", false;
  // Numbers of the command, checked before anything is sent: a typing error must not become another value.
  if (auto p = o.values.find("period"); p != o.values.end() && !parse_option_number(p->second, -1, 4, o.period))
    return error = option_number_refusal("--period", p->second, -1, 4), false;
  if (auto f = o.values.find("flags");
      f != o.values.end() && !parse_option_number(f->second, 0, UINT32_MAX, o.flags_value))
    return error = option_number_refusal("--flags", f->second, 0, UINT32_MAX), false;
  if (o.words.size() == 4 && o.words[0] == "banlist" && o.words[1] == "remove" &&
      !parse_option_number(o.words[3], 0, INT64_MAX, o.ban_id))
    return error = option_number_refusal("banlist remove ID", o.words[3], 0, INT64_MAX), false;
  // "-" reads the password from standard input, so it does not show in the process list.
  if (o.password == "-" && !std::getline(std::cin, o.password)) return error = "no password on standard input", false;
  return true;
}

// The options a command takes besides the session's (--local, --remote, --login, --password, --timeout),
// by its first words; a command not listed takes none.
const std::map<std::string, std::vector<std::string>> options_of_command = {
    {"watch", {"--for"}},
    {"room add", {"--room-password"}},
    {"room start", {"--logon-password", "--save-password", "--forget-password", "--autostart"}},
    {"banlist add", {"--nick", "--ip", "--mask", "--period", "--allow", "--deny"}},
    {"register", {"--email", "--homepage", "--description", "--location", "--flags", "--cs"}},
};

// An option of another command is refused before anything is sent: dropped, a --logon-password given to
// room add would add the room without the password meant. True when every option given goes with it.
bool options_fit_command(const options& o, std::string& error) {
  std::string name = o.words[0];
  if ((name == "room" || name == "banlist") && o.words.size() > 1) name += " " + o.words[1];
  auto it = options_of_command.find(name);
  const std::vector<std::string> none;
  const std::vector<std::string>& takes = it != options_of_command.end() ? it->second : none;
  for (const std::string& option : o.command_options) {
    if (std::find(takes.begin(), takes.end(), option) != takes.end()) continue;
    std::string list;
    for (const std::string& t : takes) list += (list.empty() ? "" : ", ") + t;
    error = option + " does not go with " + name +
            (list.empty() ? " (it takes no option of its own)" : " (it takes " + list + ")");
    return false;
  }
  return true;
}

// The words each command takes (its name and sub-command among them) and its usage line.
struct command_words {
  size_t least;
  size_t most;
  const char* usage;
};
const std::map<std::string, command_words> words_of_command = {
    {"login", {1, 1, "login"}},
    {"rooms", {1, 1, "rooms"}},
    {"stats", {1, 2, "stats [ROOM]"}},
    {"watch", {1, 1, "watch [--for SECONDS]"}},
    {"room add", {3, 3, "room add NAME [--room-password P]"}},
    {"room remove", {3, 3, "room remove NAME"}},
    {"room start", {3, 3, "room start NAME [--logon-password P] [--save-password | --forget-password] [--autostart]"}},
    {"room stop", {3, 3, "room stop NAME"}},
    {"oplist get", {3, 3, "oplist get ROOM"}},
    {"oplist set", {5, 5, "oplist set ROOM NICK ROLE"}},
    {"oplist remove", {4, 4, "oplist remove ROOM NICK"}},
    {"banlist get", {3, 3, "banlist get ROOM"}},
    {"banlist add", {3, 3, "banlist add ROOM [--nick N] [--ip A] [--mask M] [--period N] [--allow]"}},
    {"banlist remove", {4, 4, "banlist remove ROOM ID"}},
    {"config get", {4, 4, "config get ROOM KEY"}},
    {"config set", {5, 5, "config set ROOM KEY VALUE"}},
    {"register", {3, 3, "register NAME PASSWORD --email E"}},
};
// The sub-commands of the commands that have them, for a missing or unknown one.
const std::map<std::string, const char*> subcommands_of = {
    {"room", "room add|remove|start|stop NAME"},
    {"oplist", "oplist get ROOM | set ROOM NICK ROLE | remove ROOM NICK"},
    {"banlist", "banlist get ROOM | add ROOM [--nick N] [--ip A] [--mask M] | remove ROOM ID"},
    {"config", "config get ROOM KEY | set ROOM KEY VALUE (ROOM - for the server)"},
};

// A word the command does not take is refused by name before anything is sent: dropped, "banlist add
// Lobby extra" would store a ban the user did not read back. Too few words get the command's usage.
bool words_fit_command(const options& o, std::string& error) {
  std::string name = o.words[0];
  if (auto sub = subcommands_of.find(name); sub != subcommands_of.end()) {
    if (o.words.size() < 2 || !words_of_command.count(name + " " + o.words[1])) return error = sub->second, false;
    name += " " + o.words[1];
  }
  auto it = words_of_command.find(name);
  if (it == words_of_command.end()) return true;
  const command_words& shape = it->second;
  if (o.words.size() > shape.most) {
    error =
        extra_words_text(std::vector<std::string>(o.words.begin() + static_cast<ptrdiff_t>(shape.most), o.words.end()),
                         name, shape.usage);
    return false;
  }
  if (o.words.size() < shape.least) return error = std::string("usage: ") + shape.usage, false;
  return true;
}

// One run of the library: initialised in the constructor, shut down in the destructor.
class control_run {
 public:
  control_run(const options& o, FILE* out, FILE* err) : o_(o), out_(out), err_(err) {
    state_.out = out;
    state_.err = err;
    g_run = &state_;
    sdk_callbacks callbacks;
    callbacks.session_callback = on_session;
    callbacks.operation_callback = on_operation;
    callbacks.snapshot_callback = on_snapshot;
    const std::string folder = user_data_folder();
    init_ = sdk_init(&callbacks, folder.c_str(), log_level, o.cs_host.empty() ? nullptr : o.cs_host.c_str(), o.cs_port);
  }
  ~control_run() {
    if (session_) {
      // Only a session the client took on ends with a state to wait for: one it refused never started.
      if (sdk_finish_session(session_->get_id()) == sdk_ok) wait([&] { return finished(); }, 5);
      session_->release();
    }
    if (saved_) sdk_write_saved_sessions();
    for (ctrl_snapshot* s : snapshots_) sdk_release_snapshot(s);
    sdk_shutdown({});
    g_run = nullptr;
  }

  bool ready() const { return init_ == 0; }

  template <class F>
  bool wait(F condition, int seconds) {
    std::unique_lock<std::mutex> lock(state_.mutex);
    return state_.changed.wait_for(lock, std::chrono::seconds(seconds), condition);
  }
  bool finished() { return !state_.states.empty() && state_.states.back() == session_state_finished; }
  bool has_state(int32_t s) { return std::find(state_.states.begin(), state_.states.end(), s) != state_.states.end(); }

  // Starts the session and waits for its login: 0 logged in, else the exit code (reported on err).
  int log_in(bool print_states) {
    state_.print_states = print_states;
    session_info* s = nullptr;
    if (o_.local) {
      // The client takes one local session at a time, and a saved one counts: the console's (or an earlier
      // plctl's) is used, and a new one is saved for the console to use in turn.
      s = saved_local_session();
      if (!s) {
        const sdk_result made = sdk_create_session(session_kind_local, &s);
        if (made == sdk_local_exists)
          return fail(err_,
                      "the saved sessions hold a local session that cannot be used: plctl sessions list shows it, "
                      "plctl sessions remove NAME removes it",
                      exit_refused);
        if (made != sdk_ok) return fail(err_, "cannot create a local session (result " + sdk_text(made) + ")");
        connect_info c;
        c.kind = session_kind_local;
        s->set_connect_info(c);
        unsaved_name_ = saved_local_session_name;
      }
    } else {
      if (o_.host.empty()) return fail(err_, "say --local or --remote HOST:PORT");
      // The saved session of this server keeps the certificate it met first.
      const std::string name = remote_session_name(o_.host, o_.port);
      if (sdk_get_saved_session(name.c_str(), &s) != sdk_ok) {
        if (sdk_create_session(session_kind_remote, &s) != sdk_ok) return fail(err_, "cannot create a session");
        // Saved once it has reached a server: a mistyped address must not stay in the list.
        unsaved_name_ = name;
      } else {
        saved_ = true;
      }
      connect_info c;
      c.SetRemote(o_.host, o_.port, o_.login, o_.password);
      s->set_connect_info(c);
    }
    session_ = s;
    {
      std::lock_guard<std::mutex> lock(state_.mutex);
      state_.session_id = s->get_id();
    }
    const sdk_result started = sdk_start_session(s);
    if (started != sdk_ok) {
      if (o_.local && started == sdk_failed) return fail(err_, no_link_holder_text(), exit_refused);
      if (o_.local && started == sdk_local_untrusted)
        return fail(err_, "the local link's objects belong to another account or are open to others: not used",
                    exit_refused);
      if (o_.local && started == sdk_local_taken) {
        // Named, since the holder may be a console nobody sees (started without a display) or a plctl watch.
        const std::string holder = describe_console_holder();
        return fail(err_,
                    "another console holds the local link" + (holder.empty() ? std::string() : " (" + holder + ")") +
                        ": close it or use --remote",
                    exit_refused);
      }
      std::fprintf(out_, "result %s\n", sdk_text(started).c_str());
      std::fflush(out_);
      // The client refuses a remote start so when the host gives no IPv4 address, and also when the
      // connection cannot even be begun (no route): the look-up tells the two apart.
      uint32_t address = 0;
      if (!o_.local && started == sdk_bad_login && !tcp_client::resolve(o_.host, address))
        return fail(
            err_,
            "the session cannot start: \"" + o_.host + "\" gives no IPv4 address; check the host in --remote HOST:PORT",
            exit_refused);
      if (!o_.local && started == sdk_bad_login)
        return fail(err_,
                    "the session cannot start: no connection to " + o_.host + ":" + std::to_string(o_.port) +
                        " could be begun (the system refused it at once: no route to that address, or one no "
                        "connection goes to); check the host in --remote HOST:PORT and this machine's network",
                    exit_refused);
      return fail(err_, "the session cannot start (result " + sdk_text(started) + ")", exit_refused);
    }
    auto answer = [&] {
      return has_state(session_state_logged_in) || has_state(session_state_wrong_logon) || finished();
    };
    // A refusal comes at once; a wait beyond a second is the server's (or the network's), and says so.
    bool answered = wait(answer, std::min(o_.timeout_s, 1));
    if (!answered && o_.timeout_s > 1) {
      fail(err_, waiting_for());
      answered = wait(answer, o_.timeout_s - 1);
    }
    bool reached;
    {
      std::lock_guard<std::mutex> lock(state_.mutex);
      reached = has_state(session_state_connected) || has_state(session_state_login_sent) ||
                has_state(session_state_wrong_logon) || has_state(session_state_logged_in);
    }
    if (o_.local && reached) {
      // Two servers of one account each hold a link of their own only under different PLS_IPC_NAMESPACE
      // values: the user sees which one this was.
      const std::string line = reached_local_server_line();
      if (!line.empty()) std::fprintf(err_, "%s\n", line.c_str());
    }
    if (!unsaved_name_.empty() && reached) {
      sdk_save_session(unsaved_name_.c_str(), s);
      saved_ = true;
    }
    std::lock_guard<std::mutex> lock(state_.mutex);
    if (!answered) return fail(err_, "no login within " + std::to_string(o_.timeout_s) + " s", exit_timeout);
    state_.print_states = false;  // the end of the session is the command's business from here
    if (has_state(session_state_logged_in)) return 0;
    if (has_state(session_state_wrong_logon))
      return fail(err_, "login refused: " + finish_next_step(control_reason::wrong_logon), exit_login_refused);
    if (!o_.local && state_.reason == reason_not_opened) {
      // Nothing listened there: the usual cause is a server that is down or that listens elsewhere.
      return fail(err_,
                  "session finished: " + state_.reason + ": nothing took the connection at " + o_.host + ":" +
                      std::to_string(o_.port) +
                      "; the server may not run, or it listens on another port or address (its server_port and "
                      "interface in pl_server.conf)",
                  exit_session_ended);
    }
    return fail(err_, session_finished_text(), exit_session_ended);
  }

  // "session finished: REASON", with what to do where plctl knows it. The state's lock is held.
  std::string session_finished_text() const {
    const std::string step = finish_next_step(state_.reason);
    return "session finished: " + state_.reason + (step.empty() ? "" : ": " + step);
  }

  int32_t id() const { return session_->get_id(); }

  // The saved session of the local server (by its name, else any saved one of the local kind) with a
  // reference for the caller; null when there is none.
  static session_info* saved_local_session() {
    session_info* s = nullptr;
    if (sdk_get_saved_session(saved_local_session_name, &s) == sdk_ok && s) return s;
    std::vector<std::string> names;
    sdk_get_saved_session_names(names);
    for (const std::string& name : names) {
      if (sdk_get_saved_session(name.c_str(), &s) != sdk_ok || !s) continue;
      if (s->get_kind() == session_kind_local) return s;
      s->release();
    }
    return nullptr;
  }

  // What a login still waits for, by the state the session reached, and for how long.
  std::string waiting_for() {
    std::lock_guard<std::mutex> lock(state_.mutex);
    const std::string limit = "; up to " + std::to_string(o_.timeout_s) + " s in all (--timeout)";
    if (o_.local) {
      if (has_state(session_state_login_sent)) return "waiting for the server to answer the login" + limit;
      return "the server holds the local link but has not answered yet: waiting for it (the link gives up after " +
             std::to_string(ipc_interface::silence_limit_ms / 1000) + " s of silence)";
    }
    const std::string server = o_.host + ":" + std::to_string(o_.port);
    if (has_state(session_state_login_sent)) return "waiting for " + server + " to answer the login" + limit;
    if (has_state(session_state_connected)) return "connected: waiting for " + server + " to answer" + limit;
    return "waiting for " + server + " to accept the connection" + limit;
  }

  ctrl_snapshot* snapshot(int32_t kind, const std::string& room, int32_t flags) {
    ctrl_snapshot* s = nullptr;
    const sdk_result r = sdk_get_snapshot(id(), kind, room.c_str(), flags, &s);
    if (r != sdk_ok) {
      fail(err_, r == sdk_room_not_controlled ? "no room " + room : "no snapshot (result " + sdk_text(r) + ")",
           exit_refused);
      return nullptr;
    }
    snapshots_.push_back(s);
    return s;
  }

  // Fills the snapshot from the cache or the server; false (reported) when it cannot be filled.
  bool fill(ctrl_snapshot* s) {
    const sdk_result r = sdk_update_snapshot(s);
    if (r == sdk_ok) return true;
    if (r != sdk_data_requested) return fail(err_, "cannot fill (result " + sdk_text(r) + ")", exit_refused), false;
    if (!wait([&] { return seen(s, pls_control_client::event_filled) || finished(); }, o_.timeout_s))
      return fail(err_, "no data from the server", exit_timeout), false;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!s->filled) return fail(err_, "the server refused the data", exit_server_error), false;
    return true;
  }

  bool seen(ctrl_snapshot* s, int32_t event) {
    return std::any_of(state_.snapshot_events.begin(), state_.snapshot_events.end(),
                       [&](const auto& e) { return e.first == s && e.second == event; });
  }

  // Commits and waits for the answer; the exit code.
  int commit(ctrl_snapshot* s) {
    const sdk_result r = sdk_commit_snapshot(s);
    if (r == sdk_nothing_to_commit) {
      // The edit left the list or the values as they were: nothing to send, nothing failed.
      std::fprintf(out_, "nothing to commit\n");
      return 0;
    }
    if (r != sdk_ok) return fail(err_, "nothing committed (result " + sdk_text(r) + ")", exit_refused);
    if (!wait([&] { return state_.commits.count(s) != 0 || finished(); }, o_.timeout_s))
      return fail(err_, "no answer to the commit", exit_timeout);
    commit_result c;
    {
      // Copied out: what follows writes to the terminal and looks at the disk, and the client's thread
      // takes this lock for every report.
      std::lock_guard<std::mutex> lock(state_.mutex);
      if (state_.commits.count(s) == 0) return fail(err_, session_finished_text(), exit_session_ended);
      c = state_.commits[s];
    }
    std::fprintf(out_, "commit result %s\n", result_text(c.result).c_str());
    for (const commit_failure& f : c.failures) std::fprintf(out_, "failed code=%u\n", f.code);
    // The answer first, then what to do about it, also where both streams go to one terminal.
    std::fflush(out_);
    if (c.result != control_result::ok) fail(err_, result_next_step(c.result, failed_folder(s->room)));
    for (const commit_failure& f : c.failures)
      fail(err_, "failed code=" + std::to_string(f.code) + item_text(f) + ": " + failure_next_step(f.code));
    // Stored, so the code is ok, but not what was asked for yet: the command did not do its job.
    for (const commit_notice& n : c.not_in_effect) fail(err_, "stored, but not in effect: " + n.text);
    return c.result == control_result::ok && c.failures.empty() && c.not_in_effect.empty() ? 0 : exit_server_error;
  }

  // Sends a room operation and waits for its answer; the exit code.
  int operation(sdk_result sent, uint8_t op, const std::string& room) {
    if (sent != sdk_ok) return fail(err_, "not sent (result " + sdk_text(sent) + ")", exit_refused);
    if (!wait([&] { return !state_.operations.empty() || finished(); }, o_.timeout_s))
      return fail(err_, "no answer", exit_timeout);
    std::unique_lock<std::mutex> lock(state_.mutex);
    if (state_.operations.empty()) return fail(err_, session_finished_text(), exit_session_ended);
    auto [got_op, got_room, result] = state_.operations.front();
    lock.unlock();  // as for a commit: the terminal and the disk are not waited on under it
    const std::string& named = got_room.empty() ? room : got_room;
    std::fprintf(out_, "operation %u %s result %s\n", got_op, named.c_str(), result_text(result).c_str());
    if (result == control_result::ok) return 0;
    std::fflush(out_);
    // A removal rewrites the server's own list, and an add makes the room's folder in the profile, which the
    // undone add takes away again; the other operations write into the room's folder.
    const bool in_profile = op == control_operation::remove_room || op == control_operation::add_room;
    fail(err_, result_next_step(result, failed_folder(in_profile ? "" : named)));
    return exit_server_error;
  }

  // The folder of `room` (the profile's own for the server's settings) when plctl can know it: a local
  // session's server says its profile folder.
  std::string failed_folder(const std::string& room) const {
    if (!o_.local) return std::string();
    const std::string profile = local_profile_folder();
    if (profile.empty() || room.empty()) return profile;
    return (profile.back() == '/' ? profile : profile + "/") + room + "/";
  }

  // What a commit's refused item was, for its line: the key, the nick or the ban's target.
  static std::string item_text(const commit_failure& f) {
    if (!f.config.key.empty()) return " (key " + f.config.key + ")";
    if (!f.text.empty()) return " (nick " + f.text + ")";
    const ban_entry& b = f.ban.entry;
    if (!b.nick.empty() || !b.address.empty()) return " (ban of " + (b.nick.empty() ? b.address : b.nick) + ")";
    return std::string();
  }

  run_state& state() { return state_; }

 private:
  const options& o_;
  FILE* out_;
  FILE* err_;
  run_state state_;
  int32_t init_ = -1;
  session_info* session_ = nullptr;
  bool saved_ = false;
  std::string unsaved_name_;  // a new remote session's name, saved once it has connected
  std::vector<ctrl_snapshot*> snapshots_;
};

// Which server a local session reached: the link goes to whichever server of this user owns it, so
// the main port and rooms of the login reply tell one server from another.
int print_reached_server(control_run& run, FILE* out) {
  ctrl_snapshot* state = run.snapshot(snapshot_kind_server_state, "", 0);
  ctrl_snapshot* list = run.snapshot(snapshot_kind_room_list, "", 0);
  if (!state || !list || !run.fill(state) || !run.fill(list)) return exit_refused;
  server_state_info info;
  sdk_get_server_state(state, &info);
  std::vector<room_info> rooms;
  sdk_get_room_list(list, rooms);
  std::string names;
  for (const room_info& r : rooms) names += (names.empty() ? "" : " ") + r.name;
  const char* tag = std::getenv("PLS_IPC_NAMESPACE");
  const std::string web = info.web_listener_state == 1 ? std::to_string(info.web_port) : "off";
  const std::string link = tag && *tag ? std::string("PLS_IPC_NAMESPACE=") + tag : "default";
  std::fprintf(out, "server main_port=%u web_port=%s rooms=%s link=%s\n", info.main_port, web.c_str(), names.c_str(),
               link.c_str());
  return 0;
}

int cmd_rooms(control_run& run, FILE* out) {
  ctrl_snapshot* s = run.snapshot(snapshot_kind_room_list, "", 0);
  if (!s || !run.fill(s)) return exit_refused;
  std::vector<room_info> rooms;
  sdk_get_room_list(s, rooms);
  for (const room_info& r : rooms)
    std::fprintf(out, "%s\tstate=%s\tusers=%u\n", r.name.c_str(), room_state_name(r.state), r.user_count);
  return 0;
}

int cmd_stats(control_run& run, const options& o, FILE* out) {
  const std::string room = o.words.size() > 1 ? o.words[1] : "";
  ctrl_snapshot* s = run.snapshot(snapshot_kind_statistics, room, 0);
  if (!s || !run.fill(s)) return exit_refused;
  statistics_info st;
  sdk_get_statistics(s, &st);
  for (size_t i = 0; i < st.counters.size(); ++i)
    std::fprintf(out, "%s=%llu\n", statistics_names[i], (unsigned long long)st.counters[i]);
  return 0;
}

int cmd_room(control_run& run, const options& o, FILE* err) {
  if (o.words.size() != 3) return fail(err, "room add|remove|start|stop NAME");
  const std::string& what = o.words[1];
  const std::string& room = o.words[2];
  const int32_t id = run.id();
  if (what == "add") {
    auto p = o.values.find("room-password");
    return run.operation(sdk_add_room(id, room.c_str(), p == o.values.end() ? "" : p->second.c_str()),
                         control_operation::add_room, room);
  }
  if (what == "remove") return run.operation(sdk_remove_room(id, room.c_str()), control_operation::remove_room, room);
  if (what == "start") {
    // What the server keeps (the logon password, the start at launch) changes only when asked.
    sign_on_record r;
    if (auto p = o.values.find("logon-password"); p != o.values.end()) r.logon_password = p->second;
    if (o.flags.count("--save-password") && o.flags.count("--forget-password"))
      return fail(err, "--save-password and --forget-password ask for opposite things");
    if (o.flags.count("--save-password")) r.save_password = 1;
    if (o.flags.count("--forget-password")) r.save_password = -1;
    if (o.flags.count("--autostart")) r.sign_on_at_start = 1;
    return run.operation(sdk_sign_on_room(id, room.c_str(), r), control_operation::sign_on, room);
  }
  if (what == "stop") return run.operation(sdk_sign_off_room(id, room.c_str()), control_operation::sign_off, room);
  return fail(err, "room add|remove|start|stop NAME");
}

int cmd_oplist(control_run& run, const options& o, FILE* out, FILE* err) {
  if (o.words.size() < 3) return fail(err, "oplist get ROOM | set ROOM NICK ROLE | remove ROOM NICK");
  const std::string& what = o.words[1];
  ctrl_snapshot* s = run.snapshot(snapshot_kind_oplist, o.words[2], 0);
  if (!s || !run.fill(s)) return exit_refused;
  if (what == "get") {
    std::vector<oplist_entry> list;
    sdk_get_oplist(s, list, 0, -1);
    if (list.empty()) std::fprintf(out, "the op list of %s is empty\n", o.words[2].c_str());
    for (const oplist_entry& e : list) std::fprintf(out, "%s\t%s\n", e.nick.c_str(), role_text(e.role).c_str());
    return 0;
  }
  if (what == "set" && o.words.size() == 5) {
    int32_t role = 0;
    parse_role(o.words[4], role);  // checked before the session started
    sdk_set_oplist_entry(s, o.words[3].c_str(), role);
    return run.commit(s);
  }
  if (what == "remove" && o.words.size() == 4) {
    sdk_remove_oplist_entry(s, o.words[3].c_str());
    return run.commit(s);
  }
  return fail(err, "oplist get ROOM | set ROOM NICK ROLE | remove ROOM NICK");
}

void print_ban(FILE* out, const ban_entry_ex& b) {
  std::fprintf(out, "%lld\t%s\tnick=%s\taddress=%s\tmask=%s\tperiod=%d\n", static_cast<long long>(b.id),
               b.entry.action ? "deny" : "allow", b.entry.nick.c_str(), b.entry.address.c_str(), b.entry.mask.c_str(),
               b.entry.period);
}

int cmd_banlist(control_run& run, const options& o, FILE* out, FILE* err) {
  if (o.words.size() < 3)
    return fail(err, "banlist get ROOM | add ROOM [--nick N] [--ip A] [--mask M] | remove ROOM ID");
  const std::string& what = o.words[1];
  ctrl_snapshot* s = run.snapshot(snapshot_kind_banlist, o.words[2], 0);
  if (!s || !run.fill(s)) return exit_refused;
  std::vector<ban_entry_ex> before;
  sdk_get_banlist(s, before, 0, -1);
  if (what == "get") {
    if (before.empty()) std::fprintf(out, "the ban list of %s is empty\n", o.words[2].c_str());
    for (const ban_entry_ex& b : before) print_ban(out, b);
    return 0;
  }
  if (what == "add") {
    ban_entry_ex b;
    b.entry.action = o.flags.count("--allow") ? 0 : 1;
    if (auto v = o.values.find("nick"); v != o.values.end()) b.entry.nick = v->second;
    if (auto v = o.values.find("ip"); v != o.values.end()) b.entry.address = v->second;
    if (auto v = o.values.find("mask"); v != o.values.end()) b.entry.mask = v->second;
    if (o.values.count("period")) b.entry.period = static_cast<int32_t>(o.period);
    sdk_add_banlist_entry(s, &b, -1);
    std::fprintf(out, "added id %lld\n", static_cast<long long>(b.id));
    std::fflush(out);
    const int result = run.commit(s);
    if (result != 0) return result;
    std::vector<ban_entry_ex> after;
    sdk_get_banlist(s, after, 0, -1);
    std::set<uint64_t> known;
    for (const ban_entry_ex& e : before) known.insert(e.id);
    for (const ban_entry_ex& e : after)
      if (!known.count(e.id)) std::fprintf(out, "server id %lld\n", static_cast<long long>(e.id));
    return 0;
  }
  if (what == "remove" && o.words.size() == 4) {
    sdk_remove_banlist_entry(s, static_cast<uint64_t>(o.ban_id));
    return run.commit(s);
  }
  return fail(err, "banlist get ROOM | add ROOM [--nick N] [--ip A] [--mask M] | remove ROOM ID");
}

int cmd_config(control_run& run, const options& o, FILE* out, FILE* err) {
  if (o.words.size() < 4) return fail(err, "config get ROOM KEY | set ROOM KEY VALUE (ROOM - for the server)");
  const std::string room = o.words[2] == "-" ? "" : o.words[2];
  ctrl_snapshot* s = run.snapshot(snapshot_kind_config, room, 0);
  if (!s || !run.fill(s)) return exit_refused;
  const std::string& key = o.words[3];
  if (sdk_config_key_exists(s, key.c_str()) != sdk_ok) {
    std::vector<std::string> keys;
    sdk_get_config_keys(s, keys);
    std::sort(keys.begin(), keys.end());
    std::string list;
    for (const std::string& k : keys) list += (list.empty() ? "" : " ") + k;
    return fail(
        err,
        "no key " + key + " in " + (room.empty() ? "the server's settings" : "room " + room) + " (keys: " + list + ")",
        exit_refused);
  }
  if (o.words[1] == "get") {
    std::string value;
    if (sdk_get_config_value(s, key.c_str(), &value) != sdk_ok) return fail(err, "no key " + key, exit_refused);
    std::fprintf(out, "%s=%s\n", key.c_str(), value.c_str());
    return 0;
  }
  if (o.words[1] == "set" && o.words.size() == 5) {
    const sdk_result r = sdk_set_config_value(s, key.c_str(), o.words[4].c_str(), true);
    if (r != sdk_ok) return fail(err, "no key " + key, exit_refused);
    return run.commit(s);
  }
  return fail(err, "config get ROOM KEY | set ROOM KEY VALUE");
}

int cmd_watch(control_run& run, const options& o) {
  std::vector<std::string> rooms;
  ctrl_snapshot* list = run.snapshot(snapshot_kind_room_list, "", snapshot_live);
  if (!list || !run.fill(list)) return exit_refused;
  std::vector<room_info> infos;
  sdk_get_room_list(list, infos);
  for (int32_t kind : {snapshot_kind_server_state, snapshot_kind_config})
    if (ctrl_snapshot* s = run.snapshot(kind, "", snapshot_live)) run.fill(s);
  // Lists the server sends on request: the watcher follows them once their answer arrives, so
  // "watching" means every push from here on is printed.
  std::vector<ctrl_snapshot*> asked;
  for (const room_info& r : infos) {
    for (int32_t kind : {snapshot_kind_oplist, snapshot_kind_users, snapshot_kind_config})
      if (ctrl_snapshot* s = run.snapshot(kind, r.name, snapshot_live))
        if (sdk_update_snapshot(s) == sdk_data_requested) asked.push_back(s);
  }
  run.wait(
      [&] {
        return run.finished() || std::all_of(asked.begin(), asked.end(), [&](ctrl_snapshot* s) {
                 return run.seen(s, pls_control_client::event_filled);
               });
      },
      o.timeout_s);
  {
    std::lock_guard<std::mutex> lock(run.state().mutex);
    run.state().watching = true;
    std::fprintf(run.state().out, "watching\n");
    std::fflush(run.state().out);
  }
  const int seconds = o.watch_s < 0 ? 365 * 24 * 3600 : o.watch_s;
  run.wait([&] { return run.finished(); }, seconds);
  std::lock_guard<std::mutex> lock(run.state().mutex);
  if (!run.finished()) return 0;
  std::fprintf(run.state().out, "state %d %s reason=%s\n", session_state_finished, state_name(session_state_finished),
               run.state().reason.c_str());
  return exit_session_ended;
}

int cmd_register(const options& o, FILE* out, FILE* err) {
  if (o.words.size() != 3 || !o.values.count("email")) return fail(err, "register NAME PASSWORD --email E");
  control_run run(o, out, err);
  if (!run.ready()) return fail(err, "the control client cannot start");
  profile_info r;
  r.password = o.words[2];
  r.email = o.values.at("email");
  if (auto v = o.values.find("homepage"); v != o.values.end()) r.homepage = v->second;
  if (auto v = o.values.find("description"); v != o.values.end()) r.comment = v->second;
  if (auto v = o.values.find("location"); v != o.values.end()) r.country_code = v->second;
  if (o.values.count("flags")) r.extensions = static_cast<uint32_t>(o.flags_value);
  sdk_register_room(o.words[1].c_str(), r);
  // The Central Server client gives up after 30 s of silence; a little more lets that answer arrive.
  if (!run.wait([&] { return !run.state().operations.empty(); }, std::max(o.timeout_s, 35)))
    return fail(err, "no answer", exit_timeout);
  std::lock_guard<std::mutex> lock(run.state().mutex);
  const uint32_t result = std::get<2>(run.state().operations.front());
  std::fprintf(out, "register %s result %s\n", o.words[1].c_str(), registration_text(result).c_str());
  return result == client::cs_control_client::cs_registered ? 0 : exit_server_error;
}

}  // namespace

int run_control_command(const std::vector<std::string>& args, FILE* out, FILE* err) {
  options o;
  std::string error;
  if (!parse_options(args, o, error)) return fail(err, error);
  if (const std::string refusal = ipc_namespace_refusal(); o.local && !refusal.empty()) return fail(err, refusal);
  const std::string& command = o.words[0];
  static const std::set<std::string> known = {"login",  "rooms",   "stats",  "watch",   "room",
                                              "oplist", "banlist", "config", "register"};
  if (!known.count(command)) return fail(err, "unknown command " + command);
  if (!words_fit_command(o, error) || !options_fit_command(o, error)) return fail(err, error);
  if (command == "register") return cmd_register(o, out, err);
  if (command == "oplist" && o.words.size() == 5 && o.words[1] == "set") {
    int32_t role = 0;
    // A typing error must not become another role on the server.
    if (!parse_role(o.words[4], role)) return fail(err, "unknown role " + o.words[4] + " (roles: " + role_list + ")");
  }
  control_run run(o, out, err);
  if (!run.ready()) return fail(err, "the control client cannot start");
  const int login = run.log_in(command == "login");
  if (login != 0) return login;
  if (command == "login") return o.local ? print_reached_server(run, out) : 0;
  if (command == "rooms") return cmd_rooms(run, out);
  if (command == "stats") return cmd_stats(run, o, out);
  if (command == "watch") return cmd_watch(run, o);
  if (command == "room") return cmd_room(run, o, err);
  if (command == "oplist") return cmd_oplist(run, o, out, err);
  if (command == "banlist") return cmd_banlist(run, o, out, err);
  return cmd_config(run, o, out, err);
}

}  // namespace pls

#include "tools/plctl/plctl.h"

#include <iostream>

#include "console/client/client_mgr.h"
#include "platform/folders.h"

namespace pls {

namespace {

constexpr int32_t log_level = 1;
constexpr const char* usage =
    "usage: plctl sessions list | save-remote HOST PORT LOGIN PASSWORD [--save-password] | remove NAME";

const char* kind_name(int32_t kind) {
  switch (kind) {
    case session_kind_settings: return "settings";
    case session_kind_local: return "local";
    case session_kind_remote: return "remote";
    case session_kind_remote_room: return "remote-room";
    default: return "unknown";
  }
}

int fail(FILE* err, const std::string& what) {
  std::fprintf(err, "plctl: %s\n", what.c_str());
  return 1;
}

// One block per saved session: its name and kind, where it connects, and every setting by section.
// Passwords are never shown, only whether one is kept.
void print_session(FILE* out, session_info& s) {
  std::fprintf(out, "%s\t%s", s.get_name().c_str(), kind_name(s.get_kind()));
  connect_info c;
  if (s.get_connect_info(c)) {
    if (c.kind == session_kind_remote)
      std::fprintf(out, "\t%s:%u\tlogin=%s\tpassword=%s", c.address.c_str(), c.port, c.login.c_str(),
                   c.password.empty() ? "none" : "kept");
    else if (c.kind == session_kind_remote_room)
      std::fprintf(out, "\t%s:%u\troom=%s\tpassword=%s", c.room_server_address.c_str(), c.room_server_port,
                   c.room.c_str(), c.room_password.empty() ? "none" : "kept");
  }
  std::fprintf(out, "\n");
  std::vector<std::string> sections{""};
  s.get_sections(sections);
  for (const std::string& section : sections) {
    std::list<std::pair<std::string, std::string>> settings;
    s.get_settings(settings, section);
    for (const auto& [key, value] : settings)
      std::fprintf(out, "\t[%s] %s=%s\n", section.c_str(), key.c_str(), value.c_str());
  }
}

int list_sessions(client_mgr& mgr, FILE* out) {
  std::vector<std::string> names;
  mgr.get_saved_session_names(names);
  for (const std::string& name : names) {
    session_info* s = nullptr;
    if (!mgr.get_saved_session(name, &s)) continue;
    print_session(out, *s);
    s->release();
  }
  return 0;
}

int save_remote(client_mgr& mgr, const std::vector<std::string>& args, FILE* out, FILE* err) {
  if (args.size() < 6 || args.size() > 7 || (args.size() == 7 && args[6] != "--save-password")) return fail(err, usage);
  uint16_t port = 0;
  if (!parse_port_text(args[3], port)) return fail(err, "port \"" + args[3] + "\" is not a number from 1 to 65535");
  std::string password = args[5];
  if (password == "-" && !std::getline(std::cin, password)) return fail(err, "no password on standard input");
  const bool keep_password = args.size() == 7;

  connect_info info;
  info.SetRemote(args[2], port, args[4], password);
  session_info* s = nullptr;
  if (!mgr.create_session(session_kind_remote, &s)) return fail(err, "cannot create a session");
  s->set_connect_info(info);
  if (keep_password) s->set_setting(save_session_setting, setting_on);
  const std::string name = remote_session_name(args[2], port);
  mgr.remove_saved_session(name);  // saving again replaces the saved session
  const int32_t saved = mgr.save_session(name, s);
  s->release();
  if (saved != save_done) return fail(err, "cannot save session " + name);
  if (mgr.save_store() != store_written) return fail(err, "cannot write " + mgr.store_path());
  std::fprintf(out, "%s\n", name.c_str());
  return 0;
}

int remove_session(client_mgr& mgr, const std::vector<std::string>& args, FILE* err) {
  if (args.size() != 3) return fail(err, usage);
  if (!mgr.remove_saved_session(args[2])) return fail(err, "no saved session named " + args[2]);
  if (mgr.save_store() != store_written) return fail(err, "cannot write " + mgr.store_path());
  return 0;
}

}  // namespace

std::string remote_session_name(const std::string& address, uint16_t port) {
  return "$_rfc_" + address + ":" + std::to_string(port);
}

bool parse_port_text(const std::string& text, uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 0xFFFF) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

int run_plctl(const std::vector<std::string>& args, FILE* out, FILE* err) {
  if (!args.empty() && args[0] != "sessions") return run_control_command(args, out, err);
  if (args.size() < 2) return fail(err, usage);
  const std::string& command = args[1];
  if (command != "list" && command != "save-remote" && command != "remove") return fail(err, usage);
  const std::string folder = user_data_folder();
  if (folder.empty()) return fail(err, "no per-user data folder");
  client_mgr mgr(folder, log_level);
  if (command == "list") return list_sessions(mgr, out);
  if (command == "save-remote") return save_remote(mgr, args, out, err);
  return remove_session(mgr, args, err);
}

}  // namespace pls

/*
 * Runs one plctl command and returns its exit code. run_plctl checks the environment and the
 * words, passes everything except link and sessions to run_control_command, and carries out the
 * sessions commands here on a client_mgr opened on the user's data folder. Those commands change
 * the manager's saved sessions first and then call save_store to write them out, so a change
 * counts as done only after both steps. Answers go to `out`; failures go through fail to `err`.
 */
#include "tools/plctl/plctl.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "console/client/client_mgr.h"
#include "engine/option_names.h"
#include "engine/option_number.h"
#include "platform/folders.h"
#include "platform/ipc_name.h"

namespace pls {

namespace {

constexpr int32_t log_level = 1;
// The short form for a malformed sessions command, printed through fail with exit code 1;
// full_usage is for help and goes to `out` with 0.
constexpr const char* usage =
    "usage: plctl sessions list | save-remote HOST PORT LOGIN PASSWORD [--save-password] | remove NAME";

constexpr const char* full_usage =
    "usage: plctl sessions list\n"
    "       plctl sessions save-remote HOST PORT LOGIN PASSWORD [--save-password]\n"
    "       plctl sessions remove NAME\n"
    "       plctl link\n"
    "       plctl OPTIONS login\n"
    "       plctl OPTIONS rooms | stats [ROOM] | watch [--for SECONDS]\n"
    "       plctl OPTIONS room add NAME [--room-password P] | remove NAME | stop NAME\n"
    "                          | start NAME [--logon-password P] [--save-password | --forget-password] [--autostart]\n"
    "       plctl OPTIONS oplist get ROOM | set ROOM NICK ROLE | remove ROOM NICK\n"
    "       plctl OPTIONS banlist get ROOM | add ROOM [--nick N] [--ip A] [--mask M] [--period N] [--allow]\n"
    "                             | remove ROOM ID\n"
    "       plctl OPTIONS config get ROOM KEY | set ROOM KEY VALUE\n"
    "       plctl register NAME PASSWORD --email E [--homepage H] [--description D] [--cs HOST:PORT]\n"
    "\n"
    "Drives the console's control client from a shell, one connection per command.\n"
    "OPTIONS:\n"
    "  --local                the server of this user on this machine that owns the local console link;\n"
    "                         PLS_IPC_NAMESPACE picks the link of a server started with the same value\n"
    "  --remote HOST:PORT --login L --password P\n"
    "                         a server with remote_control_enabled=on (P \"-\": read from standard input);\n"
    "                         its saved session keeps the certificate met first\n"
    "  --timeout SECONDS      how long to wait for each answer (default 60)\n"
    "ROLE: USER FRIEND OPERATOR OPPLUS OWNER (or 0 to 4). ROOM \"-\" in config: the server's own settings.\n"
    "link prints which server holds the local console link (pid, main port, profile folder); a --local\n"
    "command says on stderr which server it reached.\n"
    "login prints the session's states and the server it reached; watch prints the server's pushes once\n"
    "it has printed \"watching\". Result codes are printed with their names.\n"
    "Files: session.dat (saved sessions) and console_logs/ (the client's log) in the per-user data folder\n"
    "($PLS_LOCAL_APPDATA/Pelorin Server/, else $XDG_DATA_HOME or ~/.local/share, then Pelorin Server/).\n"
    "Exit codes: 0 done, 1 usage, 2 the session ended, 3 login refused, 4 refused before reaching the\n"
    "server, 5 the server answered with an error, 6 no answer in time.\n";

const char* kind_name(int32_t kind) {
  switch (kind) {
    case session_kind_settings: return "settings";
    case session_kind_local: return "local";
    case session_kind_remote: return "remote";
    case session_kind_remote_room: return "remote-room";
    default: return "unknown";
  }
}

// Returns 1 so that a caller can report and leave in one statement, as in return fail(err, usage).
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
    // A remote session's row has tabs between its parts: $_rfc_box:9000, remote, box:9000,
    // login=ann, password=kept. Kinds other than the two handled here get just name and kind.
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
    // Declared inside the loop so that each section starts with an empty list and no setting is
    // printed again under the next section.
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
    // A name whose session cannot be fetched is passed over; the rest are still listed and the
    // result stays 0.
    if (!mgr.get_saved_session(name, &s)) continue;
    print_session(out, *s);
    // get_saved_session hands over a reference that has to be given back, and not before
    // print_session has finished with it.
    s->release();
  }
  return 0;
}

int save_remote(client_mgr& mgr, const std::vector<std::string>& args, FILE* out, FILE* err) {
  // args still begins with "sessions" and "save-remote", so host, port, login and password are
  // args[2] to args[5]. That makes six words, or seven with --save-password, which is accepted in
  // the last place alone.
  if (args.size() < 6 || args.size() > 7 || (args.size() == 7 && args[6] != "--save-password")) return fail(err, usage);
  uint16_t port = 0;
  if (!parse_port_text(args[3], port)) return fail(err, "port \"" + args[3] + "\" is not a number from 1 to 65535");
  std::string password = args[5];
  // With "-" the password is the first line of standard input, which keeps it out of the shell's
  // history and the process list. An empty line counts as an empty password; only a failed read is
  // an error.
  if (password == "-" && !std::getline(std::cin, password)) return fail(err, "no password on standard input");
  const bool keep_password = args.size() == 7;

  connect_info info;
  info.SetRemote(args[2], port, args[4], password);
  session_info* s = nullptr;
  if (!mgr.create_session(session_kind_remote, &s)) return fail(err, "cannot create a session");
  s->set_connect_info(info);
  // The password is part of the connect info either way; the option decides whether this setting
  // is switched on in the saved session.
  if (keep_password) s->set_setting(save_session_setting, setting_on);
  const std::string name = remote_session_name(args[2], port);
  // The result is not checked, because on a first save there is nothing to remove.
  mgr.remove_saved_session(name);  // saving again replaces the saved session
  const int32_t saved = mgr.save_session(name, s);
  // Released before either result is tested, so the failing returns below do not leave the
  // reference held.
  s->release();
  if (saved != save_done) return fail(err, "cannot save session " + name);
  if (mgr.save_store() != store_written) return fail(err, "cannot write " + mgr.store_path());
  // Prints the name the session was saved under, which is the NAME that sessions remove expects.
  std::fprintf(out, "%s\n", name.c_str());
  return 0;
}

int remove_session(client_mgr& mgr, const std::vector<std::string>& args, FILE* err) {
  // run_plctl lets a known option through after the name, and the count catches it here: sessions
  // remove NAME --local has four words and gets the usage.
  if (args.size() != 3) return fail(err, usage);
  if (!mgr.remove_saved_session(args[2])) return fail(err, "no saved session named " + args[2]);
  if (mgr.save_store() != store_written) return fail(err, "cannot write " + mgr.store_path());
  return 0;
}

}  // namespace

const std::vector<std::string>& plctl_value_options() {
  static const std::vector<std::string> names = {"--remote",        "--login",    "--password", "--timeout",
                                                 "--for",           "--nick",     "--ip",       "--mask",
                                                 "--period",        "--cs",       "--email",    "--homepage",
                                                 "--description",   "--location", "--flags",    "--room-password",
                                                 "--logon-password"};
  return names;
}

const std::vector<std::string>& plctl_flag_options() {
  static const std::vector<std::string> names = {"--local",           "--allow",     "--deny", "--save-password",
                                                 "--forget-password", "--autostart", "--help"};
  return names;
}

// Both groups in one list, built on the first call. An option missing from both is refused by
// run_plctl when it follows a link or sessions command.
const std::vector<std::string>& plctl_options() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all = plctl_value_options();
    all.insert(all.end(), plctl_flag_options().begin(), plctl_flag_options().end());
    return all;
  }();
  return names;
}

// Names each surplus word in quotes. For link with a and b the result is: words link does not
// take: "a", "b" (usage: plctl link); a single word changes the start to "a word". `extra` must
// not be empty, which the callers check. The parameter `usage` hides the constant of the same
// name.
std::string extra_words_text(const std::vector<std::string>& extra, const std::string& command,
                             const std::string& usage) {
  std::string words;
  for (const std::string& w : extra) words += (words.empty() ? "\"" : ", \"") + w + "\"";
  return (extra.size() == 1 ? "a word " : "words ") + command + " does not take: " + words + " (usage: " + usage + ")";
}

// For host box and port 9000 the name is $_rfc_box:9000. The login is not part of it, so saving
// the same server with another login replaces the earlier session. The address is used as typed,
// so two spellings of one host make two sessions.
std::string remote_session_name(const std::string& address, uint16_t port) {
  return "$_rfc_" + address + ":" + std::to_string(port);
}

int run_plctl(const std::vector<std::string>& args, FILE* out, FILE* err) {
  // --help counts anywhere in the line, even after a complete command, and nothing else is then
  // checked or run. The forms -h and help count as the first word alone, since further on they
  // could be a name.
  const bool help = std::find(args.begin(), args.end(), "--help") != args.end() ||
                    (!args.empty() && (args[0] == "-h" || args[0] == "help"));
  if (help) {
    std::fputs(full_usage, out);
    return 0;
  }
  // Misspelt, PLS_IPC_NAMESPACE would send the command to the server of the default link.
  static const std::vector<std::string> variables = {"PLS_LOCAL_APPDATA", "PLS_COMMON_APPDATA", "PLS_IPC_NAMESPACE",
                                                     "PLS_WINDOW_NAMESPACE", "PLS_REGISTRY_DIR"};
  const std::vector<std::string> misspelt = misspelt_variables(environ, variables);
  // Every misspelt variable is reported before giving up, so they can all be corrected in one go.
  for (const std::string& line : misspelt) fail(err, line);
  if (!misspelt.empty()) return 1;
  if (args.empty()) return fail(err, "no command (plctl --help shows the usage)");
  // Too long, no server's link could be found under it, and plctl would blame another console.
  if (const std::string refusal = ipc_namespace_refusal(); !refusal.empty() && args[0] == "link")
    return fail(err, refusal);
  // From here on args[0] is either link or sessions, which the tests below rely on.
  if (args[0] != "link" && args[0] != "sessions") return run_control_command(args, out, err);
  // The words these commands take come first; an option plctl does not know after them is named.
  const size_t words = args[0] == "link"          ? 1
                       : args.size() < 2          ? 2
                       : args[1] == "save-remote" ? 6
                       : args[1] == "remove"      ? 3
                                                  : 2;
  std::vector<std::string> extra;
  for (size_t i = words; i < args.size(); ++i) {
    const std::vector<std::string>& known = plctl_options();
    // Anything not starting with two dashes is a surplus word, including one like -x. An unknown
    // option returns at once and so is reported ahead of surplus words found earlier.
    if (args[i].rfind("--", 0) != 0) {
      extra.push_back(args[i]);
    } else if (std::find(known.begin(), known.end(), args[i]) == known.end()) {
      return fail(err, unknown_option_text(args[i], known));
    }
  }
  // A word these commands do not take is named: "sessions list NAME" lists them all, whatever NAME says.
  if (!extra.empty() && args[0] == "link") return fail(err, extra_words_text(extra, "link", "plctl link"));
  // Limited to the three real commands, because each has its own usage line to show. With
  // something like sessions lst NAME the code goes on to the check of the command word, which
  // prints the general usage.
  if (!extra.empty() && args.size() > 1 && (args[1] == "list" || args[1] == "remove" || args[1] == "save-remote"))
    return fail(err, extra_words_text(extra, "sessions " + args[1],
                                      args[1] == "list"     ? "plctl sessions list"
                                      : args[1] == "remove" ? "plctl sessions remove NAME"
                                                            : "plctl sessions save-remote HOST PORT LOGIN PASSWORD "
                                                              "[--save-password]"));
  // Comes before the data folder is looked up, so link also works where no such folder can be
  // found.
  if (args[0] == "link") return show_link_holder(args, out, err);
  if (args.size() < 2) return fail(err, usage);
  const std::string& command = args[1];
  if (command != "list" && command != "save-remote" && command != "remove") return fail(err, usage);
  const std::string folder = user_data_folder();
  if (folder.empty()) return fail(err, "no per-user data folder");
  // Created once the command word is known to be valid, so a mistyped command does not open the
  // saved sessions. It lives until the function returns, and the three commands borrow it by
  // reference.
  client_mgr mgr(folder, log_level);
  if (command == "list") return list_sessions(mgr, out);
  if (command == "save-remote") return save_remote(mgr, args, out, err);
  return remove_session(mgr, args, err);
}

}  // namespace pls

#pragma once
#include <cstdint>
#include <string>

namespace pls {

class pls_server;
class pls_connection;
class commands_manager;
struct server_room;
struct action_call;
struct command_unit;

// One run of a chat command's actions: the sender, the sender's started room, the target user that
// U_FIND sets and the U_ actions use, and the action being run. Each action returns true to go on with
// the next one and false to stop the run. Made by pls_server::run_command_actions on the room server's
// work thread under its mutex, and gone when the run ends.
class command_run {
 public:
  static constexpr const char* wrong_argument = "Wrong argument!";

  command_run(pls_server& server, commands_manager& manager, pls_connection& sender, int32_t room_id,
              server_room& room);

  bool run(const action_call& call);

  // The line as a log may show it: the command word alone followed by " ***" when an action of the unit
  // carries a password (SERVER_PERFORM, U_MAKEOP given a password, SERVER_SETOPT PASSWORD), whatever
  // blanks and tabs separate the words of the line.
  static std::string loggable_line(const std::string& line, const command_unit& unit, const commands_manager& manager);

 private:
  // The value of argument i of the current action ("" beyond its arguments).
  std::string arg(size_t i) const;
  // Stores a text in the variable named by argument i (nothing when it is a literal).
  void set_result(size_t i, const std::string& text);
  void tell(const std::string& text);
  // A chat line without sender to every logged-in user of the room, the sender included.
  void room_text(const std::string& text);
  // An event for the room's service channels; the channels are not kept yet, so nothing is sent.
  void report_event(uint32_t code, const std::string& text1, const std::string& text2, const std::string& text3);
  std::string room_name() const;
  int64_t now() const;

  // Variables and texts.
  bool show_text();
  bool notnull();
  bool replace();
  bool format();
  bool set_or_append(bool append);

  // Information, lists and room settings.
  bool get_version();
  bool get_base_stats();
  bool get_full_stats();
  bool get_stream_stats();
  bool get_daily_stats();
  bool get_oplist();
  bool get_banlist();
  bool get_punishlist();
  bool close_connection();
  bool notify();
  bool update_list();
  bool broadcast();
  bool server_setopt();
  bool setopt_topic(const std::string& value);
  bool server_perform();
  bool banlist_insert();
  bool banlist_remove();

  // Users.
  bool u_find();
  bool target_present();
  bool target_not_owner();
  bool target_within_level(const char* format);
  bool u_update_status();
  bool u_getip();
  bool u_ignore();
  bool u_punish();
  bool u_unpunish();
  bool u_blockmic();
  bool u_unblockmic();
  bool u_kick();
  bool u_getwatchinglist();
  bool u_getwatchlist();
  bool u_makeop();
  bool deop();
  bool msg_user_group();

  // Room operations the actions need from the room server.
  void kick_user(pls_connection& user, const std::string& reason, const std::string& kicker);
  void release_microphone(pls_connection& user);
  void announce_user(pls_connection& user);
  bool punish_user(pls_connection& user, int64_t until);
  bool unpunish_user(pls_connection& user);
  bool is_temporarily_disabled(pls_connection& user);
  void send_private_message(pls_connection& to, const std::string& text, const std::string& from);

  pls_server& server_;
  commands_manager& manager_;
  pls_connection& sender_;
  int32_t room_id_;
  server_room& room_;
  pls_connection* target_ = nullptr;
  const action_call* call_ = nullptr;
};

}  // namespace pls

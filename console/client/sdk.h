#pragma once
// The flat interface through which the console reaches servers: free functions over one process-wide
// library state (traffic counter, client TLS context, client manager, control client). Every function
// but sdk_init and sdk_shutdown returns 1 while the library is not initialised. sdk_init and
// sdk_shutdown run on one thread while no other call is in progress; the others may be called from any
// thread, also from inside the callbacks (which run on the control client's work thread).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/client/ctrl_snapshot.h"
#include "console/client/operation_arguments.h"
#include "console/client/payload_records.h"
#include "console/client/sdk_codes.h"
#include "console/client/session_info.h"

namespace pls::client {

using sdk_result = int32_t;

struct sdk_callbacks {
  void (*session_callback)(session_info*) = nullptr;
  void (*operation_callback)(uint8_t operation, int32_t session_id, const char* room, uint32_t result) = nullptr;
  void (*snapshot_callback)(ctrl_snapshot*, int32_t event, const void* data) = nullptr;
};

struct snapshot_info {
  int32_t session_id = 0;
  int32_t kind = 0;
  std::string room;
  int32_t flags = 0;
};

// 0 initialised now, 1 already initialised, -1 partly initialised (nothing done), 2 the client TLS
// context cannot be made (everything made on the way is undone: remote sessions must not run without it).
int32_t sdk_init(const sdk_callbacks* callbacks, const char* data_folder, int32_t log_level, const char* cs_host,
                 int32_t cs_port);
// Starts making the client TLS context on a thread of its own; the next sdk_init takes it from there
// instead of making it then (the TLS library's set-up is milliseconds a program's start need not wait
// for). Nothing while initialised or already started. Same thread as sdk_init.
void sdk_prepare();
// True while a context sdk_prepare made (or is still making) waits for the next sdk_init.
bool sdk_context_made_ahead();
// Also drops a context sdk_prepare made that no sdk_init took.
void sdk_shutdown(std::vector<uint32_t> thread_ids);
bool sdk_initialized();

// Sessions.
sdk_result sdk_create_session(int32_t kind, session_info** out);
sdk_result sdk_get_sessions(std::vector<session_info*>& out);
sdk_result sdk_get_session(int32_t session_id, session_info** out);
sdk_result sdk_get_saved_session(const char* name, session_info** out);
sdk_result sdk_save_session(const char* name, session_info* session);
sdk_result sdk_saved_session_exists(const char* name);
sdk_result sdk_get_saved_session_names(std::vector<std::string>& out);
sdk_result sdk_remove_saved_session(const char* name);
sdk_result sdk_clear_saved_sessions();
// Writes the saved sessions now (the client manager also writes them every 30 s and at shutdown).
sdk_result sdk_write_saved_sessions();
sdk_result sdk_start_session(session_info* session);
sdk_result sdk_login(int32_t session_id, const char* login, const char* password);
sdk_result sdk_finish_session(int32_t session_id);

// Room operations.
sdk_result sdk_set_certificate(int32_t session_id, const char* certificate);
sdk_result sdk_add_room(int32_t session_id, const char* room, const char* password);
sdk_result sdk_remove_room(int32_t session_id, const char* room);
sdk_result sdk_sign_on_room(int32_t session_id, const char* room, sign_on_record record);
sdk_result sdk_sign_off_room(int32_t session_id, const char* room);
sdk_result sdk_kick_users(int32_t session_id, const char* room, const std::vector<kick_entry>& list);
sdk_result sdk_kick_user(int32_t session_id, const char* room, const char* nick, int32_t ban);
sdk_result sdk_reset_statistics(int32_t session_id, const char* room);
sdk_result sdk_change_email_password(int32_t session_id, const char* room, const account_change_record& record);
sdk_result sdk_register_room(const char* room, const profile_info& record);

// Snapshots.
sdk_result sdk_get_snapshot(int32_t session_id, int32_t kind, const char* room, int32_t flags, ctrl_snapshot** out);
sdk_result sdk_update_snapshot(ctrl_snapshot* s);
// Kind 5: profile fields; 6: config values; 7: set entries and removed nicks; 8: nothing.
struct snapshot_edits {
  std::vector<profile_field> profile;
  std::vector<config_value> config;
  std::vector<oplist_entry> oplist_set;
  std::vector<std::string> oplist_removed;
};
sdk_result sdk_get_snapshot_data(ctrl_snapshot* s, snapshot_edits& out);
sdk_result sdk_commit_snapshot(ctrl_snapshot* s);
sdk_result sdk_reset_snapshot(ctrl_snapshot* s);
sdk_result sdk_get_snapshot_info(ctrl_snapshot* s, snapshot_info* out);
sdk_result sdk_get_snapshot_state(ctrl_snapshot* s, int32_t* out);
sdk_result sdk_release_snapshot(ctrl_snapshot* s);

sdk_result sdk_get_server_state(ctrl_snapshot* s, server_state_info* out);
sdk_result sdk_get_room_list(ctrl_snapshot* s, std::vector<room_info>& out);
sdk_result sdk_room_exists(ctrl_snapshot* s, const char* room);
sdk_result sdk_get_room_info(ctrl_snapshot* s, room_info* in_out);
sdk_result sdk_get_statistics(ctrl_snapshot* s, statistics_info* out);
sdk_result sdk_get_users(ctrl_snapshot* s, std::vector<user_info>& out, int32_t first, int32_t count);
sdk_result sdk_get_user_count(ctrl_snapshot* s, int32_t* out);
sdk_result sdk_user_exists(ctrl_snapshot* s, const char* nick);
sdk_result sdk_get_user_info(ctrl_snapshot* s, user_info* in_out);
sdk_result sdk_get_profile(ctrl_snapshot* s, profile_info* out);
sdk_result sdk_set_profile_fields(ctrl_snapshot* s, const std::vector<profile_field>& fields, bool only_changed);
sdk_result sdk_set_profile(ctrl_snapshot* s, const char* password, const char* email, const char* homepage,
                           const char* country_code, const char* comment, const int32_t* extensions, bool only_changed);
sdk_result sdk_config_key_exists(ctrl_snapshot* s, const char* key);
sdk_result sdk_get_config_type(ctrl_snapshot* s, const char* key, int32_t* out);
sdk_result sdk_get_config_value(ctrl_snapshot* s, const char* key, std::string* out);
sdk_result sdk_get_config_keys(ctrl_snapshot* s, std::vector<std::string>& out);
sdk_result sdk_get_config_values(ctrl_snapshot* s, std::vector<config_value>& in_out);
sdk_result sdk_get_config_entry(ctrl_snapshot* s, config_value* in_out);
sdk_result sdk_set_config_values(ctrl_snapshot* s, const std::vector<std::pair<std::string, std::string>>& values,
                                 bool only_changed);
sdk_result sdk_set_config_value(ctrl_snapshot* s, const char* key, const char* value, bool only_changed);
sdk_result sdk_resend_config_values(ctrl_snapshot* s, std::vector<config_value>& in_out);
sdk_result sdk_resend_config_value(ctrl_snapshot* s, config_value* in_out);
sdk_result sdk_get_oplist(ctrl_snapshot* s, std::vector<oplist_entry>& out, int32_t first, int32_t count);
sdk_result sdk_get_oplist_count(ctrl_snapshot* s, int32_t* out);
sdk_result sdk_oplist_entry_exists(ctrl_snapshot* s, const char* nick);
sdk_result sdk_get_oplist_entry(ctrl_snapshot* s, oplist_entry* in_out);
sdk_result sdk_set_oplist_entries(ctrl_snapshot* s, const std::vector<oplist_entry>& entries);
sdk_result sdk_set_oplist_entry(ctrl_snapshot* s, const char* nick, int32_t role);
sdk_result sdk_remove_oplist_entries(ctrl_snapshot* s, const std::vector<std::string>& nicks);
sdk_result sdk_remove_oplist_entry(ctrl_snapshot* s, const char* nick);
sdk_result sdk_get_banlist(ctrl_snapshot* s, std::vector<ban_entry_ex>& out, int32_t first, int32_t count);
sdk_result sdk_get_banlist_count(ctrl_snapshot* s, int32_t* out);
sdk_result sdk_banlist_entry_exists(ctrl_snapshot* s, uint64_t id);
sdk_result sdk_get_banlist_entry(ctrl_snapshot* s, uint64_t id, ban_entry_ex* out);
sdk_result sdk_add_banlist_entry(ctrl_snapshot* s, ban_entry_ex* in_out, int32_t position);
sdk_result sdk_move_banlist_entry(ctrl_snapshot* s, uint64_t* id, int32_t position, bool relative);
sdk_result sdk_remove_banlist_entries(ctrl_snapshot* s, const std::vector<uint64_t>& ids);
sdk_result sdk_remove_banlist_entry(ctrl_snapshot* s, uint64_t id);
sdk_result sdk_clear_banlist(ctrl_snapshot* s);

}  // namespace pls::client

// Room operations (packet 106) and their results (107).
#include <openssl/ssl.h>

#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "engine/ssl_setup.h"
#include "engine/utils.h"
#include "platform/ranked_mutex.h"
#include "server/control/pls_control_server.h"
#include "server/control/room_server_commands.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"
#include "server/rooms/profile_manager.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

// What each operation asks check_access for.
access_check access_code(uint8_t operation) {
  // Maps the operation number from the packet to the right it needs. A number outside the table is
  // checked as unknown, and the switch in on_room_operation does nothing for it.
  switch (operation) {
    case control_operation::set_certificate: return access_check::generate_certificate;
    case control_operation::add_room: return access_check::create_room;
    case control_operation::remove_room: return access_check::delete_room;
    case control_operation::sign_on: return access_check::start_room;
    case control_operation::sign_off: return access_check::stop_room;
    case control_operation::kick_users: return access_check::update_users;
    case control_operation::reset_statistics: return access_check::reset_statistics;
    case control_operation::change_account: return access_check::account_change;
    default: return access_check::unknown;
  }
}

// Field of the result 107 that lists the users whose ban the ban list refused (operation 8).
constexpr int32_t refused_users_field = 3;

}  // namespace

// no_console is all ones and turns into -1 here, so operations started without a console need no
// special case in the callers. The fields count from 0: code, operation, room.
void pls_control_server::reply_operation(uint64_t cid, uint32_t code, uint8_t operation, const std::string& room) {
  if (static_cast<int64_t>(cid) < 0) return;
  packet p(control_packet::operation_result);
  p.add(0, code);
  p.add(1, operation);
  p.add(2, room);
  send_to(p.serialize(), cid);
}

// Takes main_lock_ once for the whole operation, so the handlers below expect it held and the
// record found by check_access stays valid while they run. Most handlers answer before they
// return. An accepted sign-on is normally answered by room_start_result, and an account change by
// account_change_result, when the room server reports back.
void pls_control_server::on_room_operation(const packet& p, uint64_t cid) {
  uint8_t operation = p.get_field(1).get_u8();
  std::string room = p.get_field(2).get_string();
  std::string argument = p.get_field(3).get_string();
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = nullptr;
  uint32_t result = check_access(access_code(operation), room, cid, nullptr, &record);
  if (result != control_result::ok) {
    reply_operation(cid, result, operation, room);
    return;
  }
  switch (operation) {
    // The host name is the argument.
    case control_operation::set_certificate: generate_certificate(argument, cid); break;
    case control_operation::add_room: create_room(room, argument, cid); break;
    case control_operation::remove_room: delete_room(room, cid); break;
    case control_operation::sign_on: {
      start_room_request request;
      read_start_room_payload(argument, request);
      start_stop_room(*record, true, &request, cid);
      break;
    }
    case control_operation::sign_off: start_stop_room(*record, false, nullptr, cid); break;
    case control_operation::kick_users: {
      std::vector<user_action> users;
      read_user_value_list(argument, users);
      update_users(*record, users, cid);
      break;
    }
    case control_operation::reset_statistics: reset_room_statistics(record->info.name, cid); break;
    case control_operation::change_account: {
      account_change_request request;
      read_account_change_request(argument, request);
      change_room_account(record->info.name, request, cid);
      break;
    }
    default: break;
  }
}

// Writes a new certificate and loads it at once. Returns 0 when both worked, 1 when the file could
// not be written or its certificate or key could not be loaded, and -1 for other failures.
int32_t pls_control_server::generate_certificate(const std::string& host, uint64_t cid) {
  config_file2* global = server_manager_->global_config();
  std::string path = profile_folder_ + global->get_value_or(config_key::ssl_certificate, default_certificate_file);
  uint32_t code = control_result::ok;
  int32_t ret = 0;
  // The qualifier is needed: inside the class, the plain name would find this method instead of
  // the free function.
  int written = pls::generate_certificate(host.c_str(), path.c_str(), global);
  if (written == CERT_FILE_FAILED) {
    code = control_result::cert_write_error;
    ret = 1;
  } else if (written != CERT_OK) {
    code = control_result::failed;
    ret = -1;
  } else {
    // The pass phrase is read after the certificate has been generated, because that call was
    // handed the same configuration.
    std::string pass_phrase = global->get_secret(ssl_certificate_param_key);
    SSL_CTX* context = nullptr;
    int loaded = create_ssl_context(path.c_str(), pass_phrase.c_str(), &context);
    if (loaded == SSL_CONTEXT_OK) {
      // The current context is replaced in this branch alone. When loading fails, the state sent
      // to consoles changes but tls_contexts_ is left as it was.
      server_state_.ssl_state = control_server_state::tls_ready;
      // Sessions already in TLS keep their context until they close.
      tls_contexts_.make_current(context);
    } else if (loaded == SSL_CONTEXT_NO_CERT || loaded == SSL_CONTEXT_NO_KEY) {
      server_state_.ssl_state = control_server_state::tls_not_loaded;
      code = control_result::cert_load_error;
      ret = 1;
    } else {
      server_state_.ssl_state = control_server_state::tls_failed;
      code = control_result::failed;
      ret = -1;
    }
    push_server_state();
  }
  reply_operation(cid, code, control_operation::set_certificate, "");
  return ret;
}

int32_t pls_control_server::create_room(const std::string& room) {
  // This overload takes the lock for callers outside the control server's own handlers; the one
  // below expects it held, as on_room_operation does.
  std::lock_guard<ranked_mutex> lock(main_lock_);
  return create_room(room, "", no_console);
}

// Returns 0 when the room was added, the rooms manager's code when it refused the name, the folder
// or a duplicate, and -1 for other failures. A failed write to disk is reported like a bad folder.
// The room enters rooms_ after both files are saved, so consoles do not see a room that is then
// undone.
int32_t pls_control_server::create_room(const std::string& room, const std::string& logon_password, uint64_t cid) {
  // Starts as a refusal, so a name that fails the check below is handled by the same switch as one
  // the rooms manager turns down.
  int added = server_manager::room_bad_name;
  room_entry* entry = nullptr;
  // The name becomes a folder: only names that are safe as one reach the rooms manager.
  if (is_valid_room_name(room)) added = server_manager_->add_room(room, &entry);
  uint32_t code = control_result::ok;
  int32_t ret = added;
  switch (added) {
    case server_manager::room_loaded: break;
    case server_manager::room_exists: code = control_result::nothing_to_do; break;
    case server_manager::room_bad_name: code = control_result::bad_room_name; break;
    case server_manager::room_bad_folder: code = control_result::disk_failed; break;
    default:
      code = control_result::failed;
      ret = -1;
      break;
  }
  if (code != control_result::ok || !entry) {
    if (added == server_manager::room_bad_name || added == server_manager::room_bad_folder)
      LOG(LOG_ERRORS, "Control server: room \"%s\" not added: %s", log_text(room).c_str(),
          server_manager_->refusal_text(room, added).c_str());
    // Also reached when the manager reports success but gives no entry; that case is answered as
    // failed and returns -1.
    reply_operation(cid, code == control_result::ok ? control_result::failed : code, control_operation::add_room, room);
    return code == control_result::ok ? -1 : ret;
  }
  control_room_record record;
  record.info.name = entry->name;
  record.config = entry->config.get();
  // A room brought back from the removed ones keeps its stored logon password when the add is undone.
  const bool had_password = record.config && record.config->has_value(config_key::logon_password);
  // The stored text is taken with get_value and put back with set_value, so the undo restores it
  // exactly as it was stored, without going through the secret calls.
  const std::string stored_password =
      had_password ? record.config->get_value(config_key::logon_password) : std::string();
  record.roles = entry->roles.get();
  record.info.logon_password = logon_password;
  record.info.state = room_offline;
  if (record.config) {
    // An add without a password also blanks one left from an earlier life of the room, so that the
    // file agrees with the empty password in the record.
    if (!logon_password.empty()) {
      record.config->set_secret(config_key::logon_password, logon_password);
    } else if (record.config->has_value(config_key::logon_password)) {
      record.config->set_value(config_key::logon_password, "");
    }
    if (record.config->get_bool(config_key::password_protected_room, false))
      record.info.flags |= room_flag_password_protected;
  }
  // The room's file and then its place in the server's list are on disk before the console hears of it: a
  // crash right after the answer must not lose the room. When they are not, the add is undone, so that the
  // answer of failure is true and a retry starts afresh.
  if (!save_settings(record.config, entry->name, true) || !save_settings(server_manager_->global_config(), "", true)) {
    // The configuration belongs to the rooms manager, so it is restored before undo_add_room. A
    // value that did not exist before is removed rather than left empty.
    if (record.config && had_password)
      record.config->set_value(config_key::logon_password, stored_password);
    else if (record.config)
      record.config->remove_value(config_key::logon_password);
    server_manager_->undo_add_room(entry->name);
    LOG(LOG_ERRORS, "Control server: room \"%s\" not added: its files could not be written", log_text(room).c_str());
    reply_operation(cid, control_result::disk_failed, control_operation::add_room, room);
    return server_manager::room_bad_folder;
  }
  if (profiles_) profiles_->get_profile(entry->name, record.profile);
  control_room_record& stored = rooms_[entry->name] = std::move(record);
  // Full-control sessions follow the info of a new room without asking; its user, oplist and ban
  // lists they do not follow yet. The test is on the kind, so a session that is still logging in
  // gets the entry too, while the packet below goes to authenticated ones.
  for (auto& [id, session] : sessions_)
    if (session.kind == session_local || session.kind == session_remote_full)
      session.subscriptions[stored.info.name] = subscribed_room_info;

  recipient_list recipients;
  collect_recipients(recipient_class::full_control, "", recipients);
  std::string statistics, profile;
  // Statistics and profile are the same for all recipients and are written once; room info and
  // configuration depend on the session kind and are written inside the loop.
  write_statistics_payload(stored.statistics, statistics);
  write_room_profile_payload(stored.profile, profile);
  for (uint64_t id : recipients) {
    uint32_t kind = sessions_[id].kind;
    packet p(control_packet::room_changed);
    // Field 1 says what happened to the room: 0 added here, 1 changed in room_sign_on_changed, 2
    // removed in delete_room.
    p.add(1, uint8_t{0});
    p.add(2, stored.info.name);
    std::string bytes;
    write_room_info_for(stored, kind, bytes);
    p.add(3, bytes);
    p.add(4, statistics);
    p.add(5, profile);
    write_config_payload(stored.config, true, kind, bytes);
    p.add(6, bytes);
    send_to(p.serialize(), id);
  }
  reply_operation(cid, control_result::ok, control_operation::add_room, room);
  return 0;
}

// Returns 0 when the room was removed, 1 when it is not offline and is left alone, and -1 when it
// is unknown or the removal could not be saved.
int32_t pls_control_server::delete_room(const std::string& room) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = find_room(room);
  if (!record) return -1;
  if (record->info.state != room_offline) return 1;
  return delete_room(record->info.name, no_console) ? 0 : -1;
}

bool pls_control_server::delete_room(const std::string& room, uint64_t cid) {
  control_room_record* record = find_room(room);
  // Takes the spelling the server stores, since the request may write the name in another case,
  // and copies it because the record is about to leave the table.
  std::string name = record ? record->info.name : room;
  recipient_list recipients;
  collect_recipients(recipient_class::full_control, "", recipients);
  // The room leaves the lists of the server's file before the answer, as a new one joins them. When the
  // file cannot be written the room stays, so that the answer of failure is true.
  const bool managed = server_manager_->remove_room(name);
  // Extracting keeps the whole record at hand, so a failed save can put it back unchanged. It must
  // happen before save_active_rooms, which is called again after the record returns.
  auto kept = rooms_.extract(name);
  save_active_rooms();
  if (!save_settings(server_manager_->global_config(), "", true)) {
    if (managed) server_manager_->add_room(name);
    if (!kept.empty()) rooms_.insert(std::move(kept));
    save_active_rooms();
    LOG(LOG_ERRORS, "Control server: room \"%s\" not removed: the server's settings could not be written",
        log_text(room).c_str());
    reply_operation(cid, control_result::disk_failed, control_operation::remove_room, room);
    return false;
  }
  // Waits until the removal is on disk: a room that stays must keep its port.
  if (!kept.empty() && kept.mapped().info.port_state == own_port_bound && main_server_)
    main_server_->remove_room_port(kept.mapped().info.port, name);
  for (auto& [id, session] : sessions_)
    if (session.kind == session_local || session.kind == session_remote_full) session.subscriptions.erase(name);
  packet p(control_packet::room_changed);
  p.add(1, uint8_t{2});
  p.add(2, name);
  push(p, recipients);
  reply_operation(cid, control_result::ok, control_operation::remove_room, room);
  return true;
}

// Starts or stops a room; call with main_lock_ held. A return of 0 means the request went to the
// room server, not that the room is online, and 2 means there was no password to start with. In
// the request, remember and autostart have three values: above 0 sets, below 0 clears, 0 leaves
// things as they are.
int32_t pls_control_server::start_stop_room(control_room_record& record, bool on, const start_room_request* request,
                                            uint64_t cid) {
  const std::string& name = record.info.name;
  if (!on) {
    ++record.start_counter;
    post_room_stop(room_server_, name);
    record.info.sign_on_error = 0;
    record.info.state_a = record.info.state_b = record.info.user_count = 0;
    record.info.state = room_offline;
    record.pending_password.clear();
    // Kept aside because a console may still be waiting for the start that this stop cancels; it
    // is told signed_off after the stop itself has been answered.
    int64_t pending = record.pending_requester;
    record.pending_requester = -1;
    // 0xC1 is 0x80 + 0x40 + 0x01: user count, state values and sign-on. As the state is already
    // offline, the call also gives back the room's port and clears users and statistics.
    room_sign_on_changed(record, 0xC1);
    reply_operation(cid, control_result::ok, control_operation::sign_off, name);
    if (pending >= 0)
      reply_operation(static_cast<uint64_t>(pending), control_result::signed_off, control_operation::sign_on, name);
    return 0;
  }
  // A console never holds the stored password: a start without one, not asked to forget it, uses it.
  start_room_request with_kept;
  if (request && request->logon_password.empty() && request->remember >= 0 && !record.info.logon_password.empty()) {
    with_kept = *request;
    with_kept.logon_password = record.info.logon_password;
    request = &with_kept;
  }
  // Checked before anything changes, so a refused start leaves the counter, the port and a running
  // sign-on as they were.
  if (!request || request->logon_password.empty()) {
    reply_operation(cid, control_result::password_not_set, control_operation::sign_on, name);
    return 2;
  }
  ++record.start_counter;
  uint16_t handed_port = 0;
  bool override_port = record.config && record.config->get_bool(config_key::override_room_port, false);
  int configured = record.config ? record.config->get_int(config_key::room_port, default_own_room_port) : 0;
  // A configured value outside 1 to 65535 becomes 0, which means no port of its own: 70000 gives 0
  // and the room starts without one.
  uint16_t port = configured > 0 && configured <= 0xFFFF ? static_cast<uint16_t>(configured) : 0;
  if (override_port && port != 0) {
    uint16_t bound = main_server_ ? main_server_->add_room_port(port, name) : 0;
    if (bound != 0) {
      record.info.port_state = own_port_bound;
      record.info.port = bound;
      handed_port = port;
    } else {
      // A port that could not be bound does not stop the start: handed_port stays 0, and the
      // record shows consoles which port failed.
      record.info.port_state = own_port_failed;
      record.info.port = port;
    }
  } else {
    record.info.port_state = own_port_none;
    record.info.port = 0;
  }
  // Posted before the record says connecting. That order holds because room_start_result needs
  // main_lock_, so a result from another thread waits until the fields below are set.
  post_room_start(room_server_, name, request->logon_password, record.start_counter, handed_port);
  record.info.sign_on_error = 0;
  record.info.state = room_connecting;
  record.pending_password = request->logon_password;
  // no_console is stored as -1, which is the value for nobody waiting.
  record.pending_requester = static_cast<int64_t>(cid);

  uint32_t bits = 0x01;
  if (request->remember > 0) {
    record.info.logon_password = request->logon_password;
    bits = 0x03;
  } else if (request->remember < 0 && !record.info.logon_password.empty()) {
    record.info.logon_password.clear();
    bits = 0x03;
    // Starting at launch depends on a remembered password, so forgetting the password also ends
    // it; 0x13 is 0x10 + 0x02 + 0x01.
    if (record.info.flags & room_flag_start_at_launch) {
      record.info.flags &= ~room_flag_start_at_launch;
      bits = 0x13;
    }
  }
  // Runs after the password has been settled, so a request to remember and start at launch
  // together works: remember gives 0x03 and this adds 0x10, making 0x13. Without a remembered
  // password the wish to start at launch is ignored.
  if (request->autostart > 0 && !(record.info.flags & room_flag_start_at_launch) &&
      !record.info.logon_password.empty()) {
    record.info.flags |= room_flag_start_at_launch;
    bits |= 0x10;
  } else if (request->autostart < 0 && (record.info.flags & room_flag_start_at_launch)) {
    record.info.flags &= ~room_flag_start_at_launch;
    bits |= 0x10;
  }
  if (!room_sign_on_changed(record, bits) && record.pending_requester >= 0) {
    // The start goes on; the console learns now that what it asked to remember is not on disk yet.
    reply_operation(static_cast<uint64_t>(record.pending_requester), control_result::disk_failed,
                    control_operation::sign_on, name);
    // The console has had its answer, so room_start_result must not send a second one for the same
    // start.
    record.pending_requester = -1;
  }
  return 0;
}

// Names who asked, for the log. A session of a room console gets the room added, for example "for
// room lobby (cid 7)"; an id with no session falls back to the number alone.
std::string pls_control_server::requester_text(uint64_t cid) const {
  if (cid == no_console) return "the control interface";
  auto session = sessions_.find(cid);
  if (session == sessions_.end()) return "console (cid " + std::to_string(cid) + ")";
  if (session->second.kind == session_local) return "the local console";
  std::string room = session->second.kind == session_remote_room ? " for room " + session->second.room : "";
  return "console at " + session->second.peer + room + " (cid " + std::to_string(cid) + ")";
}

void pls_control_server::update_users(control_room_record& record, const std::vector<user_action>& users,
                                      uint64_t cid) {
  std::map<uint32_t, ban_list_item> bans;
  std::map<uint32_t, std::string> nick_at;
  std::string asker = requester_text(cid);
  for (const user_action& user : users) {
    // Who asked goes to the room's log; the session's credentials never do.
    LOG(LOG_MAIN, "Control server: %s kicks %s from room %s", asker.c_str(), user.nick.c_str(),
        record.info.name.c_str());
    post_user_command(room_server_, record.info.name, user_command_disconnect, user.nick);
    if (!user.ban) continue;
    ban_list_item item;
    item.record = ban_record{BAN_DENY, user.nick, "", "", BAN_NO_EXPIRE, 0};
    // Positions count the bans, not the users: with A kicked and B and C also banned, B is 0 and C
    // is 1. nick_at keeps the way back, so an error at position 1 names C.
    uint32_t position = static_cast<uint32_t>(bans.size());
    nick_at[position] = user.nick;
    bans[position] = item;
  }
  std::vector<banlist_error> errors;
  // Without bans the list is not touched and counts as saved. The commit is made for no_console,
  // and the asking console gets its single answer below.
  bool saved = bans.empty() || commit_banlist(record.info.name, record.roles, false, bans, {}, errors, no_console);
  packet p(control_packet::operation_result);
  p.add(0, saved ? uint32_t{control_result::ok} : uint32_t{control_result::disk_failed});
  p.add(1, uint8_t{control_operation::kick_users});
  p.add(2, record.info.name);
  if (!errors.empty()) {
    // The disconnects happened; the console learns which bans the list would not take.
    std::vector<user_action> refused;
    for (const banlist_error& e : errors) refused.push_back({nick_at[e.position], true});
    std::string bytes;
    write_user_value_list(refused, bytes);
    p.add(refused_users_field, bytes);
  }
  if (static_cast<int64_t>(cid) >= 0) send_to(p.serialize(), cid);
}

// The answer says that the reset was passed on; it does not wait for the room server to carry it
// out.
void pls_control_server::reset_room_statistics(const std::string& room, uint64_t cid) {
  post_room_stats_reset(room_server_, room);
  reply_operation(cid, control_result::ok, control_operation::reset_statistics, room);
}

void pls_control_server::change_room_account(const std::string& room, const account_change_request& request,
                                             uint64_t cid) {
  // The bits tell which parts change: a new password alone gives 1, a new email alone 2, both 3.
  // An empty text means that part stays as it is.
  uint32_t flags = (request.new_password.empty() ? 0 : 1) | (request.new_email.empty() ? 0 : 2);
  // Stored before the request is posted, so that account_change_result finds it. The key is the
  // connection id, so a second request from the same console replaces the one still waiting.
  pending_account_requests_[cid] = account_request{flags, request.new_password, request.new_email};
  post_account_change(room_server_, cid, room, flags, request.new_email, request.old_password, request.new_password);
}

}  // namespace pls

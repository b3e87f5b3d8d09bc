/*
 * Wraps the control client in free functions over four process-wide objects: traffic counters, a
 * TLS context, a manager and a network client. sdk_init builds them and sdk_shutdown destroys
 * them; session, room and snapshot calls return sdk_not_initialized unless all four exist. Saved
 * sessions and lookups go to the manager, while logins and room operations go to the client.
 * Snapshot getters copy data out under the snapshot's own mutex, and setters change it under that
 * mutex before handing it to the client's after_edit. The four pointers have no lock, so callers
 * must keep sdk_init and sdk_shutdown from overlapping other calls.
 */
#include "console/client/sdk.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <future>
#include <memory>
#include <utility>

#include "console/client/client_mgr.h"
#include "console/client/pls_control_client.h"
#include "engine/logger.h"
#include "engine/ssl_setup.h"
#include "engine/traffic_stats.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {

namespace {

// Owned here, and the first thing sdk_init and sdk_prepare test. It is set only once a TLS context
// exists, and it is lent to the client, so it has to outlive it.
traffic_stats* g_stats = nullptr;
SSL_CTX* g_tls = nullptr;
client_mgr* g_mgr = nullptr;
pls_control_client* g_client = nullptr;

// Turns true when sdk_init assigns g_client, the last of the four.
bool ready() { return g_stats && g_tls && g_mgr && g_client; }

// The client TLS context sdk_prepare is making, until sdk_init or sdk_shutdown takes it.
std::future<SSL_CTX*> g_tls_made;

// Runs either on the worker thread started by sdk_prepare or directly inside sdk_init. The caller
// owns the result and releases it with SSL_CTX_free; null means that creation failed.
SSL_CTX* make_tls_context() {
  ssl_init();
  SSL_CTX* made = nullptr;
  if (create_ssl_context(nullptr, nullptr, &made) != SSL_CONTEXT_OK) return nullptr;
  return made;
}

// The kind tag is what makes the static_cast valid, so a null pointer or another kind gives null.
// The helpers below call this before locking, which requires the kind to stay fixed for the
// snapshot's whole life.
template <class T>
T* as(ctrl_snapshot* s, int32_t kind) {
  return s && s->kind == kind ? static_cast<T*>(s) : nullptr;
}

// Runs `read` on a filled snapshot of the kind under its lock.
template <class T, class F>
sdk_result read_snapshot(ctrl_snapshot* s, int32_t kind, F read) {
  // The order of the checks decides which error the caller sees: not initialized, then null or
  // wrong kind, then not filled. `read` runs with the mutex held, and std::mutex is not recursive,
  // so it must not call another function here that locks the same snapshot.
  if (!ready()) return sdk_not_initialized;
  T* t = as<T>(s, kind);
  if (!t) return sdk_failed;
  std::lock_guard<std::mutex> lock(t->mutex);
  if (!t->filled) return sdk_not_filled;
  return read(*t);
}

// Runs `edit` under the snapshot's lock unless a commit is pending, then commits at once when asked.
template <class T, class F>
sdk_result edit_snapshot(ctrl_snapshot* s, int32_t kind, F edit) {
  if (!ready()) return sdk_not_initialized;
  T* t = as<T>(s, kind);
  if (!t) return sdk_failed;
  {
    // The inner scope ends the lock before after_edit is called, which leaves after_edit free to
    // take the mutex itself.
    std::lock_guard<std::mutex> lock(t->mutex);
    // Edits are refused while a commit is pending, so the set being committed does not change
    // underneath it. Unlike read_snapshot, nothing here requires the snapshot to be filled; an
    // edit that needs that must test it itself.
    if (t->commit_pending) return sdk_commit_pending;
    sdk_result r = edit(*t);
    // Any result other than sdk_ok skips after_edit, so a refused edit cannot trigger a commit.
    if (r != sdk_ok) return r;
  }
  return g_client->after_edit(t);
}

// Copies a window of `all` into `out`. A negative first counts as 0, a negative count means up to
// the end, and a first past the last item leaves `out` empty. The two must be different vectors,
// because `out` is cleared before `all` is read.
template <class V>
void page(const std::vector<V>& all, std::vector<V>& out, int32_t first, int32_t count) {
  out.clear();
  if (first < 0) first = 0;
  if (static_cast<size_t>(first) >= all.size()) return;
  // With 10 items, first 8 and count 5, end is min(10, 13) = 10, so items 8 and 9 are copied. The
  // sum is taken in size_t, as two large int32_t values would overflow, and the sign of count is
  // tested before the cast would turn it into a huge number.
  size_t end = count < 0 ? all.size() : std::min(all.size(), static_cast<size_t>(first) + static_cast<size_t>(count));
  out.assign(all.begin() + first, all.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

bool sdk_initialized() { return ready(); }

// Returns 0 when started, 1 when already running, 2 when no TLS context could be made, and -1 when
// only some of the four objects exist.
int32_t sdk_init(const sdk_callbacks* callbacks, const char* data_folder, int32_t log_level, const char* cs_host,
                 int32_t cs_port) {
  if (g_stats) return g_tls && g_mgr && g_client ? 1 : -1;
  if (g_tls || g_mgr || g_client) return -1;
  // get() waits for the worker if it is still busy and leaves the future invalid, so a prepared
  // context is taken once and g_tls becomes its owner. Without sdk_prepare the context is made
  // here on the calling thread.
  g_tls = g_tls_made.valid() ? g_tls_made.get() : make_tls_context();
  if (!g_tls) {
    LOG(LOG_ERRORS, "Control client: the TLS context cannot be made");
    g_tls = nullptr;
    return 2;
  }
  // Nothing else has been created before this point, so a TLS failure above leaves all four
  // pointers null and sdk_init can be called again.
  g_stats = new traffic_stats();
  g_mgr = new client_mgr(data_folder ? data_folder : "", log_level);
  g_mgr->start();
  // The struct is copied, so the caller's own copy need not outlive this call. A null pointer
  // gives a default sdk_callbacks.
  sdk_callbacks cb = callbacks ? *callbacks : sdk_callbacks{};
  pls_control_client::session_callback on_session;
  pls_control_client::operation_callback on_operation;
  pls_control_client::snapshot_callback on_snapshot;
  if (cb.session_callback) on_session = cb.session_callback;
  if (cb.operation_callback) on_operation = cb.operation_callback;
  if (cb.snapshot_callback) on_snapshot = cb.snapshot_callback;
  g_client = new pls_control_client(g_stats, on_session, on_operation, on_snapshot, g_tls, cs_host, cs_port,
                                    std::make_unique<ipc_interface>(false));
  // The threads start only after g_client is assigned, so a callback raised from one of them can
  // call back into these functions and pass ready().
  g_client->start_threads();
  LOG(LOG_MAIN, "Control client: started");
  return 0;
}

// An optional head start that makes the context in the background. It does nothing once the SDK is
// running or while an earlier context still waits; replacing that future would lose the only
// handle to its context.
void sdk_prepare() {
  if (g_stats || g_tls_made.valid()) return;
  // The async policy forces a separate thread; a deferred task would do no work until sdk_init
  // called get().
  g_tls_made = std::async(std::launch::async, make_tls_context);
}

// Holds from sdk_prepare until the future is consumed, so it is also true while the worker is
// still running or after it has returned null.
bool sdk_context_made_ahead() { return g_tls_made.valid(); }

// Copes with a partial or missing start, since each pointer is tested or deleted as null. All four
// end up null, which lets the guards in sdk_init pass again.
void sdk_shutdown(std::vector<uint32_t> thread_ids) {
  // A prepared context that sdk_init did not take has no other owner. Waiting for it here also
  // keeps the worker from still being inside the SSL library when ssl_cleanup runs.
  if (g_tls_made.valid())
    if (SSL_CTX* unused = g_tls_made.get()) SSL_CTX_free(unused);
  // Both objects are stopped before either is deleted.
  if (g_client) g_client->stop_threads();
  if (g_mgr) g_mgr->stop();
  delete g_client;
  g_client = nullptr;
  delete g_mgr;
  g_mgr = nullptr;
  // The client was given this context, so it is released only after the client is gone.
  if (g_tls) SSL_CTX_free(g_tls);
  g_tls = nullptr;
  // Per-thread cleanup, for 0 and for each id the caller lists, comes before the library-wide
  // ssl_cleanup.
  ssl_thread_cleanup(0);
  for (uint32_t id : thread_ids) ssl_thread_cleanup(id);
  ssl_cleanup();
  delete g_stats;
  g_stats = nullptr;
}

// ---- sessions ----

sdk_result sdk_create_session(int32_t kind, session_info** out) {
  if (!ready()) return sdk_not_initialized;
  if (!out) return sdk_failed;
  *out = nullptr;
  // Any refusal by the manager is reported as sdk_local_exists, and `*out` has already been set to
  // null by then.
  return g_mgr->create_session(kind, out) ? sdk_ok : sdk_local_exists;
}

sdk_result sdk_get_sessions(std::vector<session_info*>& out) {
  if (!ready()) return sdk_not_initialized;
  g_mgr->get_sessions(out);
  return sdk_ok;
}

sdk_result sdk_get_session(int32_t session_id, session_info** out) {
  if (!ready()) return sdk_not_initialized;
  if (!out) return sdk_failed;
  *out = nullptr;
  return g_mgr->get_session(session_id, out) ? sdk_ok : sdk_no_such_session;
}

sdk_result sdk_get_saved_session(const char* name, session_info** out) {
  if (!ready()) return sdk_not_initialized;
  if (!out) return sdk_failed;
  *out = nullptr;
  return g_mgr->get_saved_session(name ? name : "", out) ? sdk_ok : sdk_no_such_session;
}

sdk_result sdk_save_session(const char* name, session_info* session) {
  if (!ready()) return sdk_not_initialized;
  // A null name is treated as an empty one. Results without a case of their own become sdk_failed.
  switch (g_mgr->save_session(name ? name : "", session)) {
    case save_done: return sdk_ok;
    case save_bad_name: return sdk_saved_name_empty;
    case save_name_taken: return sdk_saved_name_taken;
    default: return sdk_failed;
  }
}

sdk_result sdk_saved_session_exists(const char* name) {
  if (!ready()) return sdk_not_initialized;
  return g_mgr->saved_session_exists(name ? name : "") ? sdk_ok : sdk_no_such_session;
}

sdk_result sdk_get_saved_session_names(std::vector<std::string>& out) {
  if (!ready()) return sdk_not_initialized;
  g_mgr->get_saved_session_names(out);
  return sdk_ok;
}

sdk_result sdk_remove_saved_session(const char* name) {
  if (!ready()) return sdk_not_initialized;
  return g_mgr->remove_saved_session(name ? name : "") ? sdk_ok : sdk_no_such_session;
}

sdk_result sdk_clear_saved_sessions() {
  if (!ready()) return sdk_not_initialized;
  g_mgr->clear_saved_sessions();
  return sdk_ok;
}

sdk_result sdk_write_saved_sessions() {
  if (!ready()) return sdk_not_initialized;
  return g_mgr->save_store() == store_written ? sdk_ok : sdk_failed;
}

sdk_result sdk_start_session(session_info* session) {
  return ready() ? g_client->start_session(session) : sdk_not_initialized;
}

sdk_result sdk_login(int32_t session_id, const char* login, const char* password) {
  return ready() ? g_client->login(session_id, login, password) : sdk_not_initialized;
}

sdk_result sdk_finish_session(int32_t session_id) {
  return ready() ? g_client->finish_session(session_id) : sdk_not_initialized;
}

// ---- room operations ----

namespace {

// The shared path of the room operations. `argument` is one string whose layout depends on `op`,
// so each caller below must encode it to match. The room name is passed on as given, null
// included.
sdk_result operation(uint8_t op, int32_t session_id, const char* room, const std::string& argument) {
  return ready() ? g_client->room_operation(op, session_id, room, argument) : sdk_not_initialized;
}

}  // namespace

sdk_result sdk_set_certificate(int32_t session_id, const char* certificate) {
  // This operation names no room, so the room is empty. A null certificate is sent as empty text.
  return operation(control_operation::set_certificate, session_id, "", certificate ? certificate : "");
}

sdk_result sdk_add_room(int32_t session_id, const char* room, const char* password) {
  return operation(control_operation::add_room, session_id, room, password ? password : "");
}

sdk_result sdk_remove_room(int32_t session_id, const char* room) {
  return operation(control_operation::remove_room, session_id, room, "");
}

sdk_result sdk_sign_on_room(int32_t session_id, const char* room, sign_on_record record) {
  std::string argument;
  write_start_room_argument(record, argument);
  return operation(control_operation::sign_on, session_id, room, argument);
}

sdk_result sdk_sign_off_room(int32_t session_id, const char* room) {
  return operation(control_operation::sign_off, session_id, room, "");
}

sdk_result sdk_kick_users(int32_t session_id, const char* room, const std::vector<kick_entry>& list) {
  std::string argument;
  write_user_value_list(list, argument);
  return operation(control_operation::kick_users, session_id, room, argument);
}

sdk_result sdk_kick_user(int32_t session_id, const char* room, const char* nick, int32_t ban) {
  // Any nonzero ban is normalised to 1, so 5 and -1 both become 1.
  return sdk_kick_users(session_id, room, {kick_entry{nick ? nick : "", ban != 0 ? 1 : 0}});
}

sdk_result sdk_reset_statistics(int32_t session_id, const char* room) {
  return operation(control_operation::reset_statistics, session_id, room, "");
}

sdk_result sdk_change_email_password(int32_t session_id, const char* room, const account_change_record& record) {
  std::string argument;
  write_room_profile_request(record, argument);
  return operation(control_operation::change_account, session_id, room, argument);
}

sdk_result sdk_register_room(const char* room, const profile_info& record) {
  if (!ready()) return sdk_not_initialized;
  // Takes no session id, and register_room's outcome is not reported here: sdk_ok only means that
  // the request was handed to the client.
  g_client->register_room(room ? room : "", record);
  return sdk_ok;
}

// ---- snapshots ----

sdk_result sdk_get_snapshot(int32_t session_id, int32_t kind, const char* room, int32_t flags, ctrl_snapshot** out) {
  return ready() ? g_client->get_snapshot(session_id, kind, room, flags, out) : sdk_not_initialized;
}

sdk_result sdk_update_snapshot(ctrl_snapshot* s) {
  return ready() ? g_client->update_snapshot(s) : sdk_not_initialized;
}

// Copies the uncommitted edits out without changing or committing them.
sdk_result sdk_get_snapshot_data(ctrl_snapshot* s, snapshot_edits& out) {
  if (!ready()) return sdk_not_initialized;
  if (!s) return sdk_failed;
  // Cleared before the remaining checks, so a caller that gets sdk_nothing_to_commit sees an empty
  // result and not data from an earlier call.
  out = snapshot_edits{};
  std::lock_guard<std::mutex> lock(s->mutex);
  // A ban list returns sdk_ok with nothing copied. This comes before the pending test, so it holds
  // even during a commit.
  if (s->kind == snapshot_kind_banlist) return sdk_ok;
  // The range test relies on the editable kinds having consecutive values from profile to ban
  // list. A new editable kind has to fall inside that range.
  if (s->kind < snapshot_kind_profile || s->kind > snapshot_kind_banlist || s->commit_pending || !s->has_edits())
    return sdk_nothing_to_commit;
  if (auto* p = as<profile_snapshot>(s, snapshot_kind_profile)) {
    for (const auto& [id, value] : p->edits) out.profile.push_back({id, value});
  } else if (auto* c = as<config_snapshot>(s, snapshot_kind_config)) {
    for (const auto& [key, v] : c->edits) out.config.push_back(v);
  } else if (auto* o = as<oplist_snapshot>(s, snapshot_kind_oplist)) {
    // Each edited nick holds either a removal or a new role, so it lands in exactly one of the two
    // output lists.
    for (const auto& [nick, e] : o->edits) {
      if (e.removed) {
        out.oplist_removed.push_back(nick);
      } else {
        out.oplist_set.emplace_back(nick, e.role);
      }
    }
  }
  return sdk_ok;
}

sdk_result sdk_commit_snapshot(ctrl_snapshot* s) {
  return ready() ? g_client->commit_snapshot(s) : sdk_not_initialized;
}

// Drops local edits only; no request is sent from here. A pending commit blocks it, as it blocks
// new edits.
sdk_result sdk_reset_snapshot(ctrl_snapshot* s) {
  if (!ready()) return sdk_not_initialized;
  if (!s) return sdk_failed;
  std::lock_guard<std::mutex> lock(s->mutex);
  if (s->kind < snapshot_kind_profile || s->kind > snapshot_kind_banlist || s->commit_pending)
    return sdk_nothing_to_commit;
  // Handled ahead of the has_edits test, so resetting a ban list returns sdk_ok even when nothing
  // was changed.
  if (auto* b = as<full_banlist_snapshot>(s, snapshot_kind_banlist)) {
    b->reset();
    return sdk_ok;
  }
  if (!s->has_edits()) return sdk_nothing_to_commit;
  // Each cast demands a different kind, so at most one of these three lines acts. The operator
  // list goes through restore() and does not merely clear its edits.
  if (auto* p = as<profile_snapshot>(s, snapshot_kind_profile)) p->edits.clear();
  if (auto* c = as<config_snapshot>(s, snapshot_kind_config)) c->edits.clear();
  if (auto* o = as<oplist_snapshot>(s, snapshot_kind_oplist)) o->restore();
  return sdk_ok;
}

// These fields are read without the mutex, which is valid only as long as they stay unchanged once
// the snapshot is in use.
sdk_result sdk_get_snapshot_info(ctrl_snapshot* s, snapshot_info* out) {
  if (!ready()) return sdk_not_initialized;
  if (!s || !out) return sdk_failed;
  *out = snapshot_info{s->session_id, s->kind, s->room, s->flags};
  return sdk_ok;
}

sdk_result sdk_get_snapshot_state(ctrl_snapshot* s, int32_t* out) {
  if (!ready()) return sdk_not_initialized;
  if (!s || !out) return sdk_failed;
  std::lock_guard<std::mutex> lock(s->mutex);
  int32_t bits = 0;
  if (s->filled) bits |= snapshot_state_filled;
  // Reported for config snapshots only, so edits to a profile or operator list do not show in the
  // state. The pending test means this bit and the commit-pending bit are never set together.
  if (s->kind == snapshot_kind_config && s->has_edits() && !s->commit_pending) bits |= snapshot_state_config_edited;
  if (s->commit_pending) bits |= snapshot_state_commit_pending;
  if (s->fetch_pending) bits |= snapshot_state_fetch_pending;
  *out = bits;
  return sdk_ok;
}

sdk_result sdk_release_snapshot(ctrl_snapshot* s) {
  if (!ready()) return sdk_not_initialized;
  g_client->release_snapshot(s);
  return sdk_ok;
}

sdk_result sdk_get_server_state(ctrl_snapshot* s, server_state_info* out) {
  return read_snapshot<server_state_snapshot>(s, snapshot_kind_server_state, [&](server_state_snapshot& t) {
    // `out` may be null, in which case the call only tells whether the snapshot is filled.
    if (out) *out = t.data;
    return sdk_ok;
  });
}

sdk_result sdk_get_room_list(ctrl_snapshot* s, std::vector<room_info>& out) {
  return read_snapshot<roomlist_snapshot>(s, snapshot_kind_room_list, [&](roomlist_snapshot& t) {
    // Cleared only after the checks in read_snapshot have passed, so on an error the caller's
    // vector keeps its old content.
    out.clear();
    for (const auto& [name, r] : t.rooms) out.push_back(r);
    return sdk_ok;
  });
}

sdk_result sdk_get_room_info(ctrl_snapshot* s, room_info* in_out) {
  // Tested before the lambda dereferences it; sdk_not_initialized still takes precedence over
  // sdk_failed, as in the other calls.
  if (!in_out) return ready() ? sdk_failed : sdk_not_initialized;
  return read_snapshot<roomlist_snapshot>(s, snapshot_kind_room_list, [&](roomlist_snapshot& t) {
    // The caller's name field is the lookup key, and on a match the whole struct is overwritten.
    // When nothing is found it is left as it was.
    auto it = t.rooms.find(in_out->name);
    if (it == t.rooms.end()) return sdk_not_found;
    *in_out = it->second;
    return sdk_ok;
  });
}

sdk_result sdk_room_exists(ctrl_snapshot* s, const char* room) {
  // Borrows the full lookup with a throwaway record, so sdk_ok means the room exists and
  // sdk_not_found that it does not.
  room_info r;
  r.name = room ? room : "";
  return sdk_get_room_info(s, &r);
}

sdk_result sdk_get_statistics(ctrl_snapshot* s, statistics_info* out) {
  return read_snapshot<statistics_snapshot>(s, snapshot_kind_statistics, [&](statistics_snapshot& t) {
    if (out) *out = t.data;
    return sdk_ok;
  });
}

sdk_result sdk_get_users(ctrl_snapshot* s, std::vector<user_info>& out, int32_t first, int32_t count) {
  return read_snapshot<userlist_snapshot>(s, snapshot_kind_users, [&](userlist_snapshot& t) {
    // page needs indexed access, so the users are first copied into a vector. The full list is
    // copied under the lock however small the requested page is.
    std::vector<user_info> all;
    for (const auto& [nick, u] : t.users) all.push_back(u);
    page(all, out, first, count);
    return sdk_ok;
  });
}

sdk_result sdk_get_user_count(ctrl_snapshot* s, int32_t* out) {
  return read_snapshot<userlist_snapshot>(s, snapshot_kind_users, [&](userlist_snapshot& t) {
    if (out) *out = static_cast<int32_t>(t.users.size());
    return sdk_ok;
  });
}

sdk_result sdk_get_user_info(ctrl_snapshot* s, user_info* in_out) {
  if (!in_out) return ready() ? sdk_failed : sdk_not_initialized;
  return read_snapshot<userlist_snapshot>(s, snapshot_kind_users, [&](userlist_snapshot& t) {
    auto it = t.users.find(in_out->nick);
    if (it == t.users.end()) return sdk_not_found;
    *in_out = it->second;
    return sdk_ok;
  });
}

sdk_result sdk_user_exists(ctrl_snapshot* s, const char* nick) {
  user_info u;
  u.nick = nick ? nick : "";
  return sdk_get_user_info(s, &u);
}

sdk_result sdk_get_profile(ctrl_snapshot* s, profile_info* out) {
  return read_snapshot<profile_snapshot>(s, snapshot_kind_profile, [&](profile_snapshot& t) {
    if (out) *out = t.applied();
    return sdk_ok;
  });
}

sdk_result sdk_set_profile_fields(ctrl_snapshot* s, const std::vector<profile_field>& fields, bool only_changed) {
  return edit_snapshot<profile_snapshot>(s, snapshot_kind_profile, [&](profile_snapshot& t) {
    t.set_fields(fields, only_changed);
    return sdk_ok;
  });
}

// A null argument leaves that field out of the edit, while an empty string is a real value: email
// "" adds a field with empty text, and a null email adds none.
sdk_result sdk_set_profile(ctrl_snapshot* s, const char* password, const char* email, const char* homepage,
                           const char* country_code, const char* comment, const int32_t* extensions,
                           bool only_changed) {
  std::vector<profile_field> fields;
  namespace item = control_profile_item;
  const std::pair<uint32_t, const char*> texts[] = {{item::password, password},
                                                    {item::email, email},
                                                    {item::homepage, homepage},
                                                    {item::country, country_code},
                                                    {item::comment, comment}};
  for (const auto& [id, text] : texts)
    if (text) fields.push_back({id, text});
  // Passed by pointer so that 0 can be told from not given: a pointer to 0 adds the text "0", and
  // null adds nothing.
  if (extensions) fields.push_back({item::extensions, std::to_string(*extensions)});
  return sdk_set_profile_fields(s, fields, only_changed);
}

namespace {

// Looks up one entry and runs `read` on it with the snapshot locked. A null key is looked up as an
// empty one.
template <class F>
sdk_result read_config(ctrl_snapshot* s, const char* key, F read) {
  return read_snapshot<config_snapshot>(s, snapshot_kind_config, [&](config_snapshot& t) {
    auto it = t.entries.find(key ? key : "");
    if (it == t.entries.end()) return sdk_not_found;
    read(it->second);
    return sdk_ok;
  });
}

}  // namespace

sdk_result sdk_config_key_exists(ctrl_snapshot* s, const char* key) {
  // The empty reader leaves only the lookup, so the result code is the answer.
  return read_config(s, key, [](const config_entry&) {});
}

sdk_result sdk_get_config_type(ctrl_snapshot* s, const char* key, int32_t* out) {
  return read_config(s, key, [&](const config_entry& e) {
    if (out) *out = e.type;
  });
}

sdk_result sdk_get_config_value(ctrl_snapshot* s, const char* key, std::string* out) {
  return read_config(s, key, [&](const config_entry& e) {
    if (out) *out = e.value;
  });
}

sdk_result sdk_get_config_keys(ctrl_snapshot* s, std::vector<std::string>& out) {
  return read_snapshot<config_snapshot>(s, snapshot_kind_config, [&](config_snapshot& t) {
    out.clear();
    for (const auto& [key, e] : t.entries) out.push_back(key);
    return sdk_ok;
  });
}

sdk_result sdk_get_config_values(ctrl_snapshot* s, std::vector<config_value>& in_out) {
  return read_snapshot<config_snapshot>(s, snapshot_kind_config, [&](config_snapshot& t) {
    t.get_values(in_out);
    return sdk_ok;
  });
}

sdk_result sdk_get_config_entry(ctrl_snapshot* s, config_value* in_out) {
  if (!in_out) return ready() ? sdk_failed : sdk_not_initialized;
  // sdk_get_config_values returns sdk_ok whatever get_values finds, so an unknown key has to be
  // caught here.
  sdk_result r = sdk_config_key_exists(s, in_out->key.c_str());
  if (r != sdk_ok) return r;
  std::vector<config_value> one{*in_out};
  r = sdk_get_config_values(s, one);
  // The bulk call works on a one-item copy, so the caller's struct changes only on success.
  if (r == sdk_ok) *in_out = one.front();
  return r;
}

sdk_result sdk_set_config_values(ctrl_snapshot* s, const std::vector<std::pair<std::string, std::string>>& values,
                                 bool only_changed) {
  return edit_snapshot<config_snapshot>(s, snapshot_kind_config, [&](config_snapshot& t) {
    t.set_values(values, only_changed);
    return sdk_ok;
  });
}

sdk_result sdk_set_config_value(ctrl_snapshot* s, const char* key, const char* value, bool only_changed) {
  // The bulk setter reports neither unknown keys nor an unfilled snapshot. This lookup does both,
  // so the single-value call is stricter than sdk_set_config_values.
  sdk_result r = sdk_config_key_exists(s, key);
  if (r != sdk_ok) return r;
  return sdk_set_config_values(s, {{key, value ? value : ""}}, only_changed);
}

sdk_result sdk_resend_config_values(ctrl_snapshot* s, std::vector<config_value>& in_out) {
  return edit_snapshot<config_snapshot>(s, snapshot_kind_config, [&](config_snapshot& t) {
    // edit_snapshot does not check this, so the test is made here, under the same lock as the
    // change. Returning early also skips after_edit.
    if (!t.filled) return sdk_not_filled;
    t.resend_values(in_out);
    return sdk_ok;
  });
}

sdk_result sdk_resend_config_value(ctrl_snapshot* s, config_value* in_out) {
  if (!in_out) return ready() ? sdk_failed : sdk_not_initialized;
  // As in sdk_get_config_entry, the key is checked first because the bulk call does not report one
  // that is missing.
  sdk_result r = sdk_config_key_exists(s, in_out->key.c_str());
  if (r != sdk_ok) return r;
  std::vector<config_value> one{*in_out};
  r = sdk_resend_config_values(s, one);
  if (r == sdk_ok) *in_out = one.front();
  return r;
}

sdk_result sdk_get_oplist(ctrl_snapshot* s, std::vector<oplist_entry>& out, int32_t first, int32_t count) {
  return read_snapshot<oplist_snapshot>(s, snapshot_kind_oplist, [&](oplist_snapshot& t) {
    page(t.visible(), out, first, count);
    return sdk_ok;
  });
}

sdk_result sdk_get_oplist_count(ctrl_snapshot* s, int32_t* out) {
  return read_snapshot<oplist_snapshot>(s, snapshot_kind_oplist, [&](oplist_snapshot& t) {
    if (out) *out = static_cast<int32_t>(t.entries.size());
    return sdk_ok;
  });
}

sdk_result sdk_get_oplist_entry(ctrl_snapshot* s, oplist_entry* in_out) {
  if (!in_out) return ready() ? sdk_failed : sdk_not_initialized;
  return read_snapshot<oplist_snapshot>(s, snapshot_kind_oplist, [&](oplist_snapshot& t) {
    std::optional<int32_t> role = t.role_of(in_out->nick);
    if (!role) return sdk_not_found;
    // The nick is handed back in lower case, so a lookup of "Admin" that succeeds returns "admin".
    // An entry that is not found leaves the struct untouched.
    in_out->nick = to_lower_ascii(in_out->nick);
    in_out->role = *role;
    return sdk_ok;
  });
}

sdk_result sdk_oplist_entry_exists(ctrl_snapshot* s, const char* nick) {
  oplist_entry e(nick, 0);
  return sdk_get_oplist_entry(s, &e);
}

sdk_result sdk_set_oplist_entries(ctrl_snapshot* s, const std::vector<oplist_entry>& entries) {
  return edit_snapshot<oplist_snapshot>(s, snapshot_kind_oplist, [&](oplist_snapshot& t) {
    // The whole batch is applied under one lock and followed by a single after_edit, so it is not
    // committed nick by nick. Entries are applied in order.
    for (const oplist_entry& e : entries) t.set(e.nick, e.role);
    return sdk_ok;
  });
}

sdk_result sdk_set_oplist_entry(ctrl_snapshot* s, const char* nick, int32_t role) {
  return sdk_set_oplist_entries(s, {oplist_entry(nick, role)});
}

sdk_result sdk_remove_oplist_entries(ctrl_snapshot* s, const std::vector<std::string>& nicks) {
  return edit_snapshot<oplist_snapshot>(s, snapshot_kind_oplist, [&](oplist_snapshot& t) {
    // A nick that is not on the list is not reported; the call still returns sdk_ok.
    for (const std::string& nick : nicks) t.remove(nick);
    return sdk_ok;
  });
}

sdk_result sdk_remove_oplist_entry(ctrl_snapshot* s, const char* nick) {
  return sdk_remove_oplist_entries(s, {nick ? nick : ""});
}

sdk_result sdk_get_banlist(ctrl_snapshot* s, std::vector<ban_entry_ex>& out, int32_t first, int32_t count) {
  return read_snapshot<full_banlist_snapshot>(s, snapshot_kind_banlist, [&](full_banlist_snapshot& t) {
    page(t.visible(), out, first, count);
    return sdk_ok;
  });
}

sdk_result sdk_get_banlist_count(ctrl_snapshot* s, int32_t* out) {
  return read_snapshot<full_banlist_snapshot>(s, snapshot_kind_banlist, [&](full_banlist_snapshot& t) {
    // Counts the same visible() list that sdk_get_banlist pages through, so the total fits what
    // that call can return.
    if (out) *out = static_cast<int32_t>(t.visible().size());
    return sdk_ok;
  });
}

sdk_result sdk_get_banlist_entry(ctrl_snapshot* s, uint64_t id, ban_entry_ex* out) {
  return read_snapshot<full_banlist_snapshot>(s, snapshot_kind_banlist, [&](full_banlist_snapshot& t) {
    std::optional<ban_entry_ex> b = t.find(id);
    if (!b) return sdk_not_found;
    // A null `out` is allowed, and sdk_banlist_entry_exists relies on this.
    if (out) *out = *b;
    return sdk_ok;
  });
}

sdk_result sdk_banlist_entry_exists(ctrl_snapshot* s, uint64_t id) { return sdk_get_banlist_entry(s, id, nullptr); }

sdk_result sdk_add_banlist_entry(ctrl_snapshot* s, ban_entry_ex* in_out, int32_t position) {
  if (!in_out) return ready() ? sdk_failed : sdk_not_initialized;
  return edit_snapshot<full_banlist_snapshot>(s, snapshot_kind_banlist, [&](full_banlist_snapshot& t) {
    // Receives the caller's struct itself and not a copy, so anything add writes to it reaches the
    // caller.
    t.add(*in_out, position);
    return sdk_ok;
  });
}

sdk_result sdk_move_banlist_entry(ctrl_snapshot* s, uint64_t* id, int32_t position, bool relative) {
  if (!id) return ready() ? sdk_failed : sdk_not_initialized;
  return edit_snapshot<full_banlist_snapshot>(s, snapshot_kind_banlist, [&](full_banlist_snapshot& t) {
    // A failed move returns sdk_not_found, which makes edit_snapshot skip after_edit.
    return t.move(*id, position, relative) ? sdk_ok : sdk_not_found;
  });
}

sdk_result sdk_remove_banlist_entries(ctrl_snapshot* s, const std::vector<uint64_t>& ids) {
  return edit_snapshot<full_banlist_snapshot>(s, snapshot_kind_banlist, [&](full_banlist_snapshot& t) {
    // Unknown ids are not reported, so sdk_ok does not prove that each id was on the list.
    for (uint64_t id : ids) t.remove(id);
    return sdk_ok;
  });
}

sdk_result sdk_remove_banlist_entry(ctrl_snapshot* s, uint64_t id) { return sdk_remove_banlist_entries(s, {id}); }

// Never returns sdk_ok. The usual checks still come first, so the caller may get
// sdk_not_initialized or sdk_commit_pending in place of sdk_failed, and after_edit is never
// reached.
sdk_result sdk_clear_banlist(ctrl_snapshot* s) {
  // Entries are removed one by one; the list as a whole is never cleared from here.
  return edit_snapshot<full_banlist_snapshot>(s, snapshot_kind_banlist,
                                              [](full_banlist_snapshot&) { return sdk_failed; });
}

}  // namespace pls::client

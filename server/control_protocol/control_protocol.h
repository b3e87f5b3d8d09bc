#pragma once
// The control protocol's numbers and texts as they go on the wire between a console and the control
// server: the hello, packet ids, session kinds, data kinds, room operations, result codes, a room's sign-on
// error codes, the room profile's numbering, a room's states, the server state's values, the keep-alive
// period and deadline, the answer limit and the reasons of a finished session. Both ends include this one
// definition, so a number changed here changes on both sides at once. The other payloads' layouts (which
// field of a server state, a room record, a statistics block or a user entry holds what) live in the
// server's writers (server/control/control_payloads.cpp) and the console's decoders
// (console/client/payload_decoders.cpp); console/client/contract_test.cpp pins each reader to its writer.
#include <cstddef>
#include <cstdint>

namespace pls {

// The hello that opens a session: its service-channel text (field 0), protocol version (fields 1, 2) and
// session kind (field 3); the reply's field 1 says whether TLS follows.
namespace control_hello {
inline constexpr const char* service_channel_text = "@@SERVICE_CHNL#";
inline constexpr uint8_t protocol_major = 2;
inline constexpr uint8_t protocol_minor = 0;
inline constexpr uint8_t reply_in_clear = 0;  // the local link: the session goes on as it is
inline constexpr uint8_t reply_tls = 1;       // the console starts its TLS handshake
// The hello reaches the server's main port in the chat protocol's frames, which open with this marker.
inline constexpr const char* frame_marker = "PL10";
inline constexpr uint32_t frame_marker_length = 4;
}  // namespace control_hello

// A login reply's (103) field 1.
namespace control_login {
inline constexpr uint8_t accepted = 0;
inline constexpr uint8_t refused = 1;
}  // namespace control_login

// Session kinds of a hello (field 3).
namespace control_session_kind {
inline constexpr uint8_t local = 2;        // full control over the local link
inline constexpr uint8_t remote = 3;       // full control over TLS
inline constexpr uint8_t remote_room = 4;  // control of one room over TLS
}  // namespace control_session_kind

// Packet ids. A change (116, 118, 120, 124) goes both ways: a console's commit, a server's push.
namespace control_packet {
inline constexpr uint32_t hello = 0;
inline constexpr uint32_t hello_reply = 101;
inline constexpr uint32_t login = 102;
inline constexpr uint32_t login_reply = 103;
inline constexpr uint32_t keep_alive = 104;
inline constexpr uint32_t finish = 105;
inline constexpr uint32_t room_operation = 106;
inline constexpr uint32_t operation_result = 107;
inline constexpr uint32_t fetch = 108;
inline constexpr uint32_t fetch_reply = 109;
inline constexpr uint32_t invalidated = 110;
inline constexpr uint32_t server_state = 111;
inline constexpr uint32_t room_changed = 112;
inline constexpr uint32_t statistics = 113;
inline constexpr uint32_t users_changed = 114;
inline constexpr uint32_t users_cleared = 115;
inline constexpr uint32_t profile_change = 116;
inline constexpr uint32_t profile_reply = 117;
inline constexpr uint32_t config_change = 118;
inline constexpr uint32_t config_reply = 119;
inline constexpr uint32_t oplist_change = 120;
inline constexpr uint32_t oplist_reply = 121;
inline constexpr uint32_t banlist_change = 124;
inline constexpr uint32_t banlist_reply = 125;
// Sent at once to a console whose login waits out a delay before it is checked (failed logins before it):
// field 1 the delay in milliseconds (u32), field 2 whose failures set it (control_login_delay). The login's
// answer follows once the delay is over, as ever; a console that knows nothing of it ignores it.
inline constexpr uint32_t login_delayed = 126;
}  // namespace control_packet

// Field 2 of a login delay (126).
namespace control_login_delay {
inline constexpr uint8_t from_address = 1;  // failed logins from the console's address
inline constexpr uint8_t for_account = 2;   // failed logins to the account, from any address
}  // namespace control_login_delay

// Data kinds of a fetch (108) and its reply (109), field 1.
namespace control_data {
inline constexpr uint8_t users = 1;
inline constexpr uint8_t oplist = 2;
inline constexpr uint8_t banlist = 4;
inline constexpr uint8_t config = 5;
}  // namespace control_data

// Room operations, field 1 of an operation (106) and of its result (107).
namespace control_operation {
inline constexpr uint8_t set_certificate = 1;
inline constexpr uint8_t add_room = 2;
inline constexpr uint8_t remove_room = 3;
inline constexpr uint8_t sign_on = 6;
inline constexpr uint8_t sign_off = 7;
inline constexpr uint8_t kick_users = 8;
inline constexpr uint8_t reset_statistics = 9;
inline constexpr uint8_t change_account = 10;
}  // namespace control_operation

// Result codes of the server's replies (107 and the change replies), field 0. The list is written once:
// it makes the named codes and control_result::all, which the tables keyed by these codes (the console's
// texts, plctl's words) are checked against, so a code added here and left out of a table fails a test.
#define PLS_CONTROL_RESULTS(X) \
  X(ok, 0)                     \
  X(failed, 1)                 \
  X(not_authenticated, 2)      \
  X(not_allowed, 3)            \
  X(unknown_room, 4)           \
  X(room_not_online, 5)        \
  X(room_offline, 6)           \
  X(room_not_offline, 7)       \
  X(nothing_to_do, 10)         \
  X(cert_write_error, 11)      \
  X(cert_load_error, 12)       \
  X(bad_room_name, 13)         \
  X(disk_failed, 14)           \
  X(password_not_set, 16)      \
  X(cs_kicked, 18)             \
  X(signed_off, 19)
namespace control_result {
#define PLS_CONTROL_RESULT_NAME(name, code) inline constexpr uint32_t name = code;
PLS_CONTROL_RESULTS(PLS_CONTROL_RESULT_NAME)
#undef PLS_CONTROL_RESULT_NAME
#define PLS_CONTROL_RESULT_CODE(name, code) code,
// Every result code.
inline constexpr uint32_t all[] = {PLS_CONTROL_RESULTS(PLS_CONTROL_RESULT_CODE)};
#undef PLS_CONTROL_RESULT_CODE
}  // namespace control_result
#undef PLS_CONTROL_RESULTS

// Sign-on error codes of a room record (room record payload, field 8): why a room went offline. The
// Central Server's refusals are passed on with its own codes; the room server adds its two stop kinds;
// any code outside this list is stored as `other`.
namespace control_sign_on_error {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t wrong_password = 1;  // the Central Server's refusals
inline constexpr uint32_t unknown_nick = 2;
inline constexpr uint32_t old_version = 7;
inline constexpr uint32_t session_ended = 100;  // the Central Server ended the room's session
inline constexpr uint32_t another_login = 101;  // the same room signed on from elsewhere
inline constexpr uint32_t other = 65536;
}  // namespace control_sign_on_error

// The room profile's items, numbered twice. A profile change (116) and its reply (117) carry items by
// their id; the profile payload of a room (in the login reply's room list and the push of an added room)
// holds them at its own field numbers.
namespace control_profile_item {
inline constexpr uint32_t password = 1;
inline constexpr uint32_t email = 2;
inline constexpr uint32_t homepage = 3;
inline constexpr uint32_t country = 4;
inline constexpr uint32_t comment = 5;
inline constexpr uint32_t extensions = 6;
}  // namespace control_profile_item
namespace control_profile_field {
inline constexpr int32_t password = 1;
inline constexpr int32_t email = 2;
inline constexpr int32_t homepage = 3;
inline constexpr int32_t comment = 4;
inline constexpr int32_t extensions = 5;
inline constexpr int32_t country_code = 6;
}  // namespace control_profile_field

// A room's state and its own port's state in a room record, which the console passes on to its views.
namespace control_room_state {
inline constexpr uint32_t offline = 1;
inline constexpr uint32_t connecting = 2;
inline constexpr uint32_t online = 3;
}  // namespace control_room_state
namespace control_own_port {
inline constexpr uint32_t bound = 1;
inline constexpr uint32_t failed = 2;  // the room's own port could not be bound
inline constexpr uint32_t none = 3;    // the room has no port of its own
}  // namespace control_own_port

// Values of the server state (111): its listeners' states (the main and the web listener), its TLS state and
// its flags.
namespace control_server_state {
inline constexpr uint32_t listening = 1;
inline constexpr uint32_t not_listening = 2;  // no port could be bound (the web listener: enabled, yet not bound)
inline constexpr uint32_t web_disabled = 3;   // the web listener only: switched off in the settings
inline constexpr uint32_t tls_not_tried = 0;
inline constexpr uint32_t tls_ready = 1;
inline constexpr uint32_t tls_failed = 2;             // TLS could not be set up with the certificate
inline constexpr uint32_t tls_not_loaded = 3;         // the certificate or its private key could not be read
inline constexpr uint32_t flag_web_interface = 0x10;  // the server has a web interface
}  // namespace control_server_state

// A remote session's keep-alives (104): the console sends one every period, and the server ends a session
// it has had none from for the deadline ("connection_timeout"). The console's timer may send one late by
// its check period, and one may wait behind a long answer on a slow link: the deadline leaves room for two
// periods more before a session that is alive is taken for dead.
namespace control_keep_alive {
inline constexpr int64_t period_s = 60;
inline constexpr int64_t deadline_s = 180;
static_assert(3 * period_s <= deadline_s, "the console's keep-alives must come well within the server's deadline");
}  // namespace control_keep_alive

// Frames of the TLS link: [u32 little-endian length][packet].
namespace control_frame {
// The longest frame a console takes: a snapshot of a room's long ban list, which the server sends whole,
// stays below it; a forged length cannot make the console buffer without bound.
inline constexpr size_t largest_answer = 16 * 1024 * 1024;
// The most entries one ban-list change (124/125) carries, set and removed each: a console's own commit of
// a whole list holds no more, and a console ends the session of a server that sends more, so the server
// sends a longer change in several.
inline constexpr size_t largest_ban_change = 20000;
}  // namespace control_frame

// Why a configuration change refused a key: the code beside each refused key of a configuration reply
// (119, also in a rejection the console reports to its pages). After its refused keys a configuration
// reply names the keys it stored but cannot put in effect now (a port another program holds): a count,
// then each key and the server's text saying why. Its result stays ok, since the value is stored and
// the server keeps trying; a console that reads no further than the refused keys loses nothing else.
namespace control_refusal {
inline constexpr uint32_t unknown_key = 101;
inline constexpr uint32_t read_only = 102;
inline constexpr uint32_t breaks_rule = 103;  // the value is not what the key's rule allows
}  // namespace control_refusal

// The reasons the server gives when it finishes a session (105), each named as it reads.
namespace control_reason {
inline constexpr const char* not_supported_version = "not_supported_version";
inline constexpr const char* remote_control_disabled = "remote_control_disabled";
inline constexpr const char* ssl_not_initialized = "ssl_not_initialized";
inline constexpr const char* login_or_password_not_set = "login_or_password_not_set";
inline constexpr const char* wrong_logon = "wrong_logon";
inline constexpr const char* room_deleted = "room_deleted";
inline constexpr const char* room_offline = "room_offline";
inline constexpr const char* connection_timeout = "connection_timeout";
// The session ends because the server stops: the console's own word for a connection the server closed.
inline constexpr const char* connection_closed = "connection_closed";
// A login that finds no place to wait for its check: the console says the server is busy with other logins
// and to try again (a console that does not know the reason shows no text of its own for it).
inline constexpr const char* server_busy = "server_busy";
}  // namespace control_reason

}  // namespace pls

/*
 * Turns a lock's rank into the text that a report of a broken lock order shows. It is a plain
 * mapping with no state: one case for each rank, in the order of the list in the header, so the
 * two can be compared side by side when a rank is added, moved or renamed.
 */
#include "platform/lock_rank.h"

namespace pls {

// The result points to a string literal, so it stays valid for the whole run and the caller frees
// nothing. No memory is allocated and no lock is taken, so a caller that already holds ranked
// locks adds none by asking.
const char* lock_rank_name(lock_rank rank) {
  // There is no default case, which lets a compiler that checks switches over enumerations warn
  // when a new rank has no name here.
  switch (rank) {
    case lock_rank::service_heartbeat_slot: return "service_heartbeat_slot";
    case lock_rank::service_heartbeat_wake: return "service_heartbeat_wake";
    case lock_rank::service_status: return "service_status";
    case lock_rank::service_manager_status: return "service_manager_status";
    case lock_rank::service_manager_records: return "service_manager_records";
    case lock_rank::service_dispatch: return "service_dispatch";
    case lock_rank::service_log_sink: return "service_log_sink";
    // Ranks count from zero, so this one has the value 7 and control_main has 9. Taking the
    // registry while holding control_main goes backwards in the order, and these texts are what
    // name the two.
    case lock_rank::registry: return "registry";
    case lock_rank::room_server: return "room_server";
    case lock_rank::control_main: return "control_main";
    case lock_rank::login_checks: return "login_checks";
    case lock_rank::main_listeners: return "main_listeners";
    case lock_rank::rooms: return "rooms";
    case lock_rank::web_admin_sessions: return "web_admin_sessions";
    case lock_rank::profile_cache: return "profile_cache";
    case lock_rank::oplist: return "oplist";
    case lock_rank::banlist: return "banlist";
    case lock_rank::room_notifications: return "room_notifications";
    case lock_rank::authorizer_cache: return "authorizer_cache";
    case lock_rank::made_keys: return "made_keys";
    case lock_rank::main_status: return "main_status";
    case lock_rank::web_tls_contexts: return "web_tls_contexts";
    case lock_rank::link_state: return "link_state";
    case lock_rank::link_work: return "link_work";
    case lock_rank::listener_group: return "listener_group";
    case lock_rank::relay_links: return "relay_links";
    case lock_rank::relay_ports: return "relay_ports";
    case lock_rank::host_resolver: return "host_resolver";
    case lock_rank::tcp_connections: return "tcp_connections";
    case lock_rank::main_pending: return "main_pending";
    case lock_rank::web_records: return "web_records";
    case lock_rank::tls_connection: return "tls_connection";
    case lock_rank::tcp_to_close: return "tcp_to_close";
    case lock_rank::tcp_set_aside: return "tcp_set_aside";
    case lock_rank::tcp_events: return "tcp_events";
    case lock_rank::tls_context_table: return "tls_context_table";
    case lock_rank::config_file: return "config_file";
    case lock_rank::rsa_key_pool: return "rsa_key_pool";
    case lock_rank::login_throttle: return "login_throttle";
    case lock_rank::port_range: return "port_range";
    case lock_rank::central_call: return "central_call";
    case lock_rank::key_agreement: return "key_agreement";
    case lock_rank::shared_memory_refusal: return "shared_memory_refusal";
    case lock_rank::traffic_bytes: return "traffic_bytes";
    case lock_rank::traffic_streams: return "traffic_streams";
    case lock_rank::traffic_ids: return "traffic_ids";
    case lock_rank::traffic_aux: return "traffic_aux";
    case lock_rank::action_threads: return "action_threads";
    case lock_rank::thread_ids: return "thread_ids";
    case lock_rank::process_random: return "process_random";
    case lock_rank::logger: return "logger";
    case lock_rank::console_writer: return "console_writer";
    case lock_rank::logger_notices: return "logger_notices";
  }
  // Reached only for a value that matches none of the cases, such as a number cast to the type.
  // The caller still gets printable text and never a null pointer.
  return "unknown";
}

}  // namespace pls

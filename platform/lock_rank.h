#pragma once
#include <cstdint>

namespace pls {

// The lock order of the server, written once: a thread may take a ranked lock only while every ranked lock
// it holds comes earlier in this list (ranked_mutex.h checks it on every lock, in every build). A lock
// whose holder calls into another component sits before that component's locks; a lock under which
// nothing else is taken (a table, a counter, the logger) sits near the end. Two locks of one rank (two
// rooms, two connections) are never held together. A new mutex gets its own rank here, placed by what
// its holder calls under it; calling out under a lock at all is the exception (copy, let go, then call).
enum class lock_rank : uint8_t {
  // ---- the service wrapper and the service manager below it
  service_heartbeat_slot,   // the wrapper's one heartbeat slot; the heartbeat is signalled under it
  service_heartbeat_wake,   // one heartbeat thread's wake-up flag
  service_status,           // the wrapper's status and the order of its reports: held while it reports one
  service_manager_status,   // the file service manager's status writes, one at a time (a small file)
  service_manager_records,  // the in-memory service manager's records (tests)
  service_dispatch,         // the dispatched service's name, handler and last state
  service_log_sink,         // the systemd service manager's log sink
  registry,                 // the registry's files (flock does not exclude threads) or in-memory trees

  // ---- a room server's work: commands and console requests commit through the control server
  room_server,  // one room server's users and state (pls_server), held over its work thread's events

  // ---- the control server: calls into the rooms' settings and lists, the login checks, the engine
  control_main,    // the control server's sessions and state; held over a commit into the settings
  login_checks,    // the login check pool's lanes and queues (the checks and their answers run outside it)
  main_listeners,  // which listeners the main server added to the group, and their ports (a commit of a
                   // listener setting takes it; the group calls nothing of it under its own lock)

  // ---- the rooms and their files
  rooms,               // the server manager's active and removed rooms
  web_admin_sessions,  // the web administration's per-connection state
  profile_cache,       // the cached user profiles
  oplist,              // one room's op list and owners (written to its file under it)
  banlist,             // one room's ban list (written to its file under it)
  room_notifications,  // the server manager's queue of reports for the control server
  authorizer_cache,    // the server manager's authorizer host cache
  made_keys,           // a room's keys made off its work thread, until their event takes them

  // ---- the servers' own tables
  main_status,       // the main server's listener status block
  web_tls_contexts,  // which TLS context each web connection holds
  link_state,        // the local console link's channel; its work queue is taken under it
  link_work,         // the local console link's queued work
  listener_group,    // the listener group's listeners: a leaf for the servers, as accepted sockets and
                     // notices are handed over with it let go
  relay_links,       // the relay's media links; the ports are taken under it
  relay_ports,       // the relay's UDP ports

  // ---- the engine's servers
  host_resolver,    // one host name look-up, held over its answer's callback (which opens a connection)
  tcp_connections,  // a tcp_server's connection table; the socket thread's pass holds it
  main_pending,     // the main server's connections waiting for their first frame (taken as one is added)
  web_records,      // the web server's records of its connections; their TLS state is taken under it
  tls_connection,   // one TLS connection's state
  tcp_to_close,     // a tcp_server's connections whose sockets are to be closed
  tcp_set_aside,    // a tcp_server's sends set aside while the socket thread held the table
  tcp_events,       // a tcp_server's event queue

  // ---- leaves: nothing is taken under them but the logger
  tls_context_table,      // the control server's TLS contexts and who holds each
  config_file,            // one settings file's values (written to its file under it)
  rsa_key_pool,           // the ready keys and the makers' count
  login_throttle,         // failed logins by account and address
  port_range,             // a room's UDP port range
  central_call,           // one authorizer name look-up's answer
  key_agreement,          // the primes the key agreement has checked
  shared_memory_refusal,  // the last refusal of the local link's shared memory, logged once
  traffic_bytes,          // a traffic counter's bytes
  traffic_streams,        // a traffic counter's open streams
  traffic_ids,            // a traffic counter's connection ids
  traffic_aux,            // a traffic counter's auxiliary ids
  action_threads,         // a thread_action's threads, between start_thread and stop
  thread_ids,             // a component's list of its threads' ids
  process_random,         // the process's random generator
  logger,                 // the logger's buffers and files: after every other holder's lock, as each may log
  console_writer,         // lines waiting for the terminal or stderr, queued under the logger's lock or none
  logger_notices,         // log files refused and not yet said, noted under the logger's lock
};

// The rank's name as written above, for the violation's message.
const char* lock_rank_name(lock_rank rank);

}  // namespace pls

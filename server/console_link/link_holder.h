#pragma once
// Who holds a local console link: the server that holds the link's marker writes a note into it (its pid,
// main port and profile folder), so that a second server, a script or a console can name that server.
#include <cstdint>
#include <string>

namespace pls {

struct link_holder {
  bool service = false;  // the link of a server that runs as the service
  int64_t pid = 0;       // 0: the holder wrote no note (yet)
  uint32_t port = 0;     // the main port it listens on; 0 while it listens on none
  std::string profile;   // its profile folder
  std::string program;   // a console's end: the program that holds it (the console, plctl)
};

// The note's text: "pid=...", "port=..." and "profile=..." lines.
std::string link_holder_note(int64_t pid, uint32_t port, const std::string& profile);
// Reads a note back; lines it does not know are passed over, a missing or bad value stays 0 or empty.
link_holder parse_link_holder_note(const std::string& note);

// The note a console's end writes into its marker: "pid=" and "program=" (its executable) lines.
std::string console_holder_note(int64_t pid, const std::string& program);
// Who holds the console's end of the link under this process's PLS_IPC_NAMESPACE now: "the program
// /x/console (pid 12)", or "another console (it does not say which)" for a holder that wrote no note; empty
// when nobody holds it.
std::string describe_console_holder();

// The server that holds the link a console would open now, under the PLS_IPC_NAMESPACE of this
// process: the service's first, as a console looks. False when no server holds one.
bool find_link_holder(link_holder& holder);

// "the server with pid 12 (port 6005, profile /x/Pelorin Server/)", with what the note leaves out left
// out.
std::string describe_link_holder(const link_holder& holder);

// "PLS_IPC_NAMESPACE=tag" or "PLS_IPC_NAMESPACE= (the default link)": the link this process uses.
std::string link_namespace_text();

}  // namespace pls

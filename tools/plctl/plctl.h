#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace pls {

// The control client's command-line driver: lets tests and people use the console's control client
// without its windows. Commands (the saved sessions live in the per-user data folder):
//   plctl sessions list
//   plctl sessions save-remote HOST PORT LOGIN PASSWORD [--save-password]   (PASSWORD "-": read a line
//                                                                          from standard input)
//   plctl sessions remove NAME
// Answers go to `out`; a failure is one line on `err` and a non-zero result.
int run_plctl(const std::vector<std::string>& args, FILE* out, FILE* err);

// "$_rfc_" + address + ":" + port: the saved name of a remote full-control session.
std::string remote_session_name(const std::string& address, uint16_t port);

// A port typed as text: decimal digits only, 1 to 65535 (a larger value is refused, never cut).
bool parse_port_text(const std::string& text, uint16_t& port);

}  // namespace pls

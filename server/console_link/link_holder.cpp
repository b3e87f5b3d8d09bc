/*
 * Turns facts about a link's holder into "key=value" lines, reads such lines back out of named
 * markers, and words the result for people. Server notes and console notes carry different keys,
 * but one parser accepts both and fills the same struct. A pid of 0 means an unknown holder
 * throughout, so the describing functions test it before they print a number. Nothing is cached
 * here: each lookup reads the marker again.
 */
#include "server/console_link/link_holder.h"

#include <cstdlib>
#include <sstream>

#include "platform/named_marker.h"
#include "server/console_link/shared_memory.h"

namespace pls {

namespace {

// A whole decimal number of at most 18 digits; false for anything else.
bool parse_count(const std::string& text, int64_t& value) {
  // Eighteen digits stay below 10^18, well under the int64_t limit of about 9.2 * 10^18, so the
  // loop cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // Written only once every digit has passed, so after a failure the caller's number is unchanged.
  value = v;
  return true;
}

bool read_holder(const char* marker, bool service, link_holder& holder) {
  std::string note;
  if (!named_marker::read_note(marker, note)) return false;
  holder = parse_link_holder_note(note);
  // No note says which kind of server wrote it; that follows from the marker it was read from. It
  // is set after the parse because the assignment above replaces the whole struct.
  holder.service = service;
  return true;
}

}  // namespace

std::string link_holder_note(int64_t pid, uint32_t port, const std::string& profile) {
  return "pid=" + std::to_string(pid) + "\nport=" + std::to_string(port) + "\nprofile=" + profile + "\n";
}

link_holder parse_link_holder_note(const std::string& note) {
  link_holder holder;
  std::istringstream lines(note);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    int64_t number = 0;
    // A bad number fails this condition and matches no later branch, so "pid=12x" leaves pid at 0.
    // When a key is repeated, the last valid line wins.
    if (key == "pid" && parse_count(value, number)) {
      holder.pid = number;
    } else if (key == "port" && parse_count(value, number) && number <= 0xFFFF) {
      holder.port = static_cast<uint32_t>(number);
    } else if (key == "profile") {
      holder.profile = value;
    } else if (key == "program") {
      holder.program = value;
    }
  }
  return holder;
}

std::string console_holder_note(int64_t pid, const std::string& program) {
  return "pid=" + std::to_string(pid) + "\nprogram=" + program + "\n";
}

std::string describe_console_holder() {
  std::string note;
  if (!named_marker::read_note(shared_memory::console_marker_name, note)) {
    // Held without a note (a console of an older build), or not held at all.
    return named_marker::is_held(shared_memory::console_marker_name) ? "another console (it does not say which)"
                                                                     : std::string();
  }
  const link_holder holder = parse_link_holder_note(note);
  if (holder.pid == 0) return "another console (it does not say which)";
  if (holder.program.empty()) return "the console with pid " + std::to_string(holder.pid);
  return "the program " + holder.program + " (pid " + std::to_string(holder.pid) + ")";
}

bool find_link_holder(link_holder& holder) {
  holder = link_holder{};
  // The second marker is read only when the first yields no note, so the service's server wins
  // when both run.
  return read_holder(shared_memory::service_server_marker_name, true, holder) ||
         read_holder(shared_memory::server_marker_name, false, holder);
}

std::string describe_link_holder(const link_holder& holder) {
  std::string text = holder.service ? "the service's server" : "the server";
  if (holder.pid == 0) return text + " (it does not say which)";
  text += " with pid " + std::to_string(holder.pid) + " (port ";
  text += holder.port != 0 ? std::to_string(holder.port) : std::string("none yet");
  if (!holder.profile.empty()) text += ", profile " + holder.profile;
  return text + ")";
}

std::string link_namespace_text() {
  const char* tag = std::getenv("PLS_IPC_NAMESPACE");
  // Unset and empty are treated alike: both mean the default link.
  if (tag && *tag) return std::string("PLS_IPC_NAMESPACE=") + tag;
  return "PLS_IPC_NAMESPACE= (the default link)";
}

}  // namespace pls

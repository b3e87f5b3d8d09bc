#pragma once
// The installer's string stack and the plug-in convention's saved state. The stack belongs to the
// installer; the plug-in only pops and pushes while one of its exports runs on the installer's thread.
#include <cstddef>
#include <string>

namespace pls {

// One stack entry as the installer lays it out: the link, then a zero-terminated text of at most the
// string size in characters (terminator included). Entries are allocated with the C allocator (calloc)
// and freed with free(): the installer host and the plug-in share the process's C library.
struct plugin_stack_entry {
  plugin_stack_entry* next;
  char text[1];
};

// Arguments are held in buffers of this many characters; a longer one is cut to one less.
inline constexpr size_t plugin_argument_size = 1024;

// The three values every export that takes the convention's arguments saves first.
struct plugin_state {
  plugin_stack_entry** stack_head = nullptr;
  int string_size = 0;
  char* variables = nullptr;  // kept, never used
};

// The module-wide state (valid only during an export).
plugin_state& current_plugin_state();
void save_plugin_state(int string_size, char* variables, plugin_stack_entry** stack_head);

// Pops the top text into `out` (cut to plugin_argument_size - 1 characters); 1 and `out` unchanged when
// no stack head is saved or the stack is empty, else 0.
int popstring(std::string& out);
// Pushes `text` (cut to string size - 1 characters); nothing when no stack head is saved or the string
// size is not positive.
void pushstring(const std::string& text);
// Pops into `out`, leaving it empty when the stack is empty (what an export works on then).
std::string pop_argument();

}  // namespace pls

/*
 * Exchanges texts with the installer over its linked stack. save_plugin_state must run first: it
 * keeps the address of the stack's head and the string size in one function-local static, and
 * popping and pushing then work through that address, so the installer sees its own head move. A
 * popped entry is freed here, a pushed one is left on the stack for the installer.
 */
#include "migrate/plugin_stack.h"

#include <cstdlib>
#include <cstring>

namespace pls {

plugin_state& current_plugin_state() {
  static plugin_state state;
  return state;
}

void save_plugin_state(int string_size, char* variables, plugin_stack_entry** stack_head) {
  plugin_state& state = current_plugin_state();
  state.stack_head = stack_head;
  state.string_size = string_size;
  state.variables = variables;
}

int popstring(std::string& out) {
  plugin_state& state = current_plugin_state();
  if (state.stack_head == nullptr || *state.stack_head == nullptr) return 1;
  plugin_stack_entry* top = *state.stack_head;
  // The entry's text is bounded by the installer's string size; never read past it.
  size_t limit = plugin_argument_size - 1;
  if (state.string_size > 0 && static_cast<size_t>(state.string_size) < limit) limit = state.string_size;
  out.assign(top->text, strnlen(top->text, limit));
  *state.stack_head = top->next;
  std::free(top);
  return 0;
}

void pushstring(const std::string& text) {
  plugin_state& state = current_plugin_state();
  if (state.stack_head == nullptr || state.string_size <= 0) return;
  size_t size = static_cast<size_t>(state.string_size);
  auto* entry = static_cast<plugin_stack_entry*>(std::calloc(1, sizeof(plugin_stack_entry) + size));
  if (entry == nullptr) return;
  // With a string size of 8, "0123456789" keeps 7 characters and the eighth place takes the
  // terminator.
  size_t length = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(entry->text, text.data(), length);
  entry->text[length] = '\0';
  entry->next = *state.stack_head;
  *state.stack_head = entry;
}

std::string pop_argument() {
  std::string value;
  popstring(value);
  return value;
}

}  // namespace pls

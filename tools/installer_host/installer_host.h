#pragma once
// Plays the installer for its plug-in: owns the string stack and the variables block, loads the
// plug-in and calls its exports in the installer's plug-in convention (parent, string size,
// variables, stack head, extra). One object per plug-in; one thread.
#include <optional>
#include <string>
#include <vector>

namespace pls {

class installer_host {
 public:
  // The installer's string size (characters per stack text, terminator included) and its variable count.
  static constexpr int default_string_size = 1024;
  static constexpr int variable_count = 25;

  explicit installer_host(int string_size = default_string_size);
  ~installer_host();
  installer_host(const installer_host&) = delete;
  installer_host& operator=(const installer_host&) = delete;

  // Loads the plug-in; false with `error` set when it cannot be loaded.
  bool load(const std::string& path, std::string& error);

  // Pushes a text (cut to string size - 1 characters) on top of the stack.
  void push(const std::string& text);
  // Pops the top text; nothing when the stack is empty.
  std::optional<std::string> pop();
  // The stack's texts, top first.
  std::vector<std::string> stack() const;

  // Calls the export `name`. False with `error` set when there is no such export, or when the call
  // changed the variables block (the plug-in must leave it untouched).
  bool call(const std::string& name, std::string& error);

 private:
  struct entry {
    entry* next;
    char text[1];
  };

  void clear_stack();

  int string_size_;
  void* library_ = nullptr;
  entry* head_ = nullptr;
  std::string variables_;  // variable_count texts of string_size characters each
};

}  // namespace pls

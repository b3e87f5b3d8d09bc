/*
 * Keeps a linked stack of fixed-size texts and a block of variables, and lends both to a plug-in
 * opened with dlopen. A call passes the address of the stack head, so the export pops its
 * arguments and pushes its results on the same list that push, pop and stack use. Both sides
 * allocate and free entries, so they must share the malloc family. A library must be loaded before
 * call can find an export.
 */
#include "tools/installer_host/installer_host.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace pls {

namespace {

using export_function = void (*)(void* parent, int string_size, char* variables, void* stack_head, void* extra);

// A recognisable filling, so any write by the plug-in shows.
std::string make_variables(int count, int size) {
  std::string block(static_cast<size_t>(count) * static_cast<size_t>(size), '\0');
  for (int v = 0; v < count; ++v) {
    std::string text = "$" + std::to_string(v) + "-installer-variable";
    // The block starts zeroed and at most size - 1 characters are copied, so each text stays
    // terminated: with size 8, the first is "$0-inst".
    std::memcpy(&block[static_cast<size_t>(v) * size], text.data(), std::min<size_t>(text.size(), size - 1));
  }
  return block;
}

}  // namespace

// At least 2 leaves room for one character and the terminator. variables_ is built from
// string_size_, which must stay declared before it.
installer_host::installer_host(int string_size)
    : string_size_(string_size < 2 ? 2 : string_size), variables_(make_variables(variable_count, string_size_)) {}

installer_host::~installer_host() {
  clear_stack();
  if (library_ != nullptr) dlclose(library_);
}

bool installer_host::load(const std::string& path, std::string& error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
    return false;
  }
  // The old library is closed only once the new one is open, so a failed load keeps the previous
  // plug-in usable.
  if (library_ != nullptr) dlclose(library_);
  library_ = handle;
  return true;
}

void installer_host::push(const std::string& text) {
  // The same layout and allocator the installer uses: link, then string_size characters.
  auto* e = static_cast<entry*>(std::calloc(1, sizeof(entry) + static_cast<size_t>(string_size_)));
  if (e == nullptr) return;
  size_t length = std::min(text.size(), static_cast<size_t>(string_size_ - 1));
  std::memcpy(e->text, text.data(), length);
  e->text[length] = '\0';
  e->next = head_;
  head_ = e;
}

std::optional<std::string> installer_host::pop() {
  if (head_ == nullptr) return std::nullopt;
  entry* top = head_;
  // The plug-in may have written this entry, so the read stops at the string size even without a
  // terminator.
  std::string text(top->text, strnlen(top->text, static_cast<size_t>(string_size_)));
  head_ = top->next;
  std::free(top);
  return text;
}

std::vector<std::string> installer_host::stack() const {
  std::vector<std::string> texts;
  for (entry* e = head_; e != nullptr; e = e->next)
    texts.emplace_back(e->text, strnlen(e->text, static_cast<size_t>(string_size_)));
  return texts;
}

bool installer_host::call(const std::string& name, std::string& error) {
  if (library_ == nullptr) {
    error = "no plug-in loaded";
    return false;
  }
  auto function = reinterpret_cast<export_function>(dlsym(library_, name.c_str()));
  if (function == nullptr) {
    error = "the plug-in has no export " + name;
    return false;
  }
  const std::string before = variables_;
  function(nullptr, string_size_, variables_.data(), &head_, nullptr);
  if (variables_ != before) {
    error = name + " changed the installer's variables";
    // Puts the block back so that the next call starts from the original filling.
    variables_ = before;
    return false;
  }
  return true;
}

void installer_host::clear_stack() {
  // Tests whether a text was popped, not what it holds, so an empty text does not end the loop.
  while (pop()) {
  }
}

}  // namespace pls

/*
 * Keeps one process-wide table of modules with their resource entries and answers the
 * Windows-style lookups on it. register_resources fills the table; FindResourceW turns a module,
 * name and type into a handle, which LoadResource passes through and LockResource and
 * SizeofResource turn back into data and size. Each of these takes the store's lock. A found
 * handle leads to an address inside a module's entry vector, so a module's entries must be
 * registered before the first lookup in it.
 */
#include "console/gui/base/resources.h"

#include <map>
#include <mutex>
#include <optional>

#include "console/gui/base/text_codec.h"

namespace {

struct module_table {
  std::wstring name;
  std::vector<pls::gui::resource_entry> entries;
};

// Modules live for the whole program; a handle is its index + 1, so no handle is 0.
struct resource_store {
  std::mutex lock;
  std::vector<module_table> modules;
  // Every found entry gets one stable id, used as both HRSRC and HGLOBAL.
  std::vector<const pls::gui::resource_entry*> found;
};

// A function-local static is built on first use, so registrars that run during static
// initialisation find a ready store in whatever order the files are initialised.
resource_store& store() {
  static resource_store s;
  return s;
}

std::wstring fold(std::wstring_view s) { return pls::ascii_upper(s); }

// A resource name as an id (small integer or "#123") or as a folded string.
struct resource_key {
  std::optional<WORD> id;
  std::wstring text;
};

resource_key key_of(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return {static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)), {}};
  if (name[0] == L'#') {
    unsigned long v = 0;
    const wchar_t* p = name + 1;
    // Stopping once v passes 0xFFFF keeps long digit runs from overflowing. "#10" gives id 10,
    // while "#70000", "#" and "#12a" fail the next test and stay text.
    for (; *p >= L'0' && *p <= L'9' && v <= 0xFFFF; ++p) v = v * 10 + static_cast<unsigned long>(*p - L'0');
    if (*p == 0 && p != name + 1 && v <= 0xFFFF) return {static_cast<WORD>(v), {}};
  }
  return {std::nullopt, fold(name)};
}

// An id key has empty text and a text key has no id, so comparing both members cannot match an id
// with a string.
bool same(const resource_key& a, LPCWSTR b) {
  resource_key k = key_of(b);
  return a.id == k.id && a.text == k.text;
}

module_table* module_of(resource_store& s, HMODULE module) {
  size_t index = reinterpret_cast<ULONG_PTR>(module);
  if (index == 0 || index > s.modules.size()) return nullptr;
  return &s.modules[index - 1];
}

// Call with the lock held. The reference lasts only until another module is added, because
// push_back may move the table.
module_table& module_named(resource_store& s, std::wstring_view name) {
  std::wstring folded = fold(name);
  for (auto& m : s.modules)
    if (m.name == folded) return m;
  s.modules.push_back({folded, {}});
  return s.modules.back();
}

const pls::gui::resource_entry* entry_of(resource_store& s, ULONG_PTR handle) {
  if (handle == 0 || handle > s.found.size()) return nullptr;
  return s.found[handle - 1];
}

}  // namespace

namespace pls::gui {

void register_resources(const wchar_t* module, const resource_entry* entries, size_t count) {
  auto& s = store();
  std::lock_guard g(s.lock);
  auto& m = module_named(s, module ? module : L"");
  m.entries.insert(m.entries.end(), entries, entries + count);
}

}  // namespace pls::gui

HMODULE GetModuleHandleW(LPCWSTR module_name) {
  auto& s = store();
  std::lock_guard g(s.lock);
  std::wstring folded = fold(module_name ? module_name : L"");
  for (size_t i = 0; i < s.modules.size(); ++i)
    if (s.modules[i].name == folded) return reinterpret_cast<HMODULE>(i + 1);
  // The program's own module is created on request when nothing has registered it; it is appended
  // last, so the new size is its handle.
  if (!module_name) {
    module_named(s, L"");
    return reinterpret_cast<HMODULE>(s.modules.size());
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  auto& s = store();
  std::lock_guard g(s.lock);
  module_table* m = module ? module_of(s, module) : &module_named(s, L"");
  if (!m || !name || !type) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  resource_key want_type = key_of(type);
  resource_key want_name = key_of(name);
  for (const auto& e : m->entries) {
    if (!same(want_type, e.type) || !same(want_name, e.name)) continue;
    // A repeated lookup has to return the handle given before, so the entry's address is searched
    // for before a new slot is added.
    for (size_t i = 0; i < s.found.size(); ++i)
      if (s.found[i] == &e) return reinterpret_cast<HRSRC>(i + 1);
    s.found.push_back(&e);
    return reinterpret_cast<HRSRC>(s.found.size());
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  auto& s = store();
  std::lock_guard g(s.lock);
  return entry_of(s, reinterpret_cast<ULONG_PTR>(resource)) ? static_cast<HGLOBAL>(resource) : nullptr;
}

LPVOID LockResource(HGLOBAL data) {
  auto& s = store();
  std::lock_guard g(s.lock);
  auto* e = entry_of(s, reinterpret_cast<ULONG_PTR>(data));
  // This is the registered data itself, not a copy; const is cast away only to fit the signature,
  // so callers must not write through it.
  return e ? const_cast<void*>(e->data) : nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  auto& s = store();
  std::lock_guard g(s.lock);
  auto* e = entry_of(s, reinterpret_cast<ULONG_PTR>(resource));
  return e ? static_cast<DWORD>(e->size) : 0;
}

// Nothing was allocated for the handle, and FALSE is this Windows call's success value.
BOOL FreeResource(HGLOBAL) { return FALSE; }

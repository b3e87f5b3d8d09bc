#pragma once
// Resources built into the program: each module (the program or a library) owns a table of entries
// (type, name, bytes) that the build embeds from files (cmake/pls_resources.cmake) or that code registers
// as structured data (dialog templates, accelerator tables). Registration happens before main or
// before the first lookup; lookups are read-only afterwards and safe from any thread.
#include <cstddef>
#include <string>
#include <vector>

#include "console/gui/base/win_user.h"

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)

namespace pls::gui {

// One control of a dialog template, in dialog units.
struct dialog_item {
  std::wstring class_name;  // "BUTTON", "EDIT", "STATIC", ... or a registered class
  std::wstring text;
  WORD id = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
};

// A dialog template as structured data instead of the packed binary form.
struct dialog_template {
  DWORD style = 0;
  DWORD ex_style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::wstring title;
  std::wstring font_face;  // with DS_SETFONT
  WORD font_points = 0;
  std::vector<dialog_item> items;
};

// One entry of a module's table. `type` and `name` are strings or small ids (MAKEINTRESOURCEW); for
// RT_DIALOG `data` points at a dialog_template, for RT_ACCELERATOR at an array of ACCEL.
struct resource_entry {
  LPCWSTR type;
  LPCWSTR name;
  const void* data;
  size_t size;
};

// Adds entries to the named module ("" is the program itself); the table must outlive every lookup.
void register_resources(const wchar_t* module, const resource_entry* entries, size_t count);

// Registers entries from static initialisers; used by the generated resource files.
struct resource_registrar {
  resource_registrar(const wchar_t* module, const resource_entry* entries, size_t count) {
    register_resources(module, entries, count);
  }
};

}  // namespace pls::gui

// Modules are found by the name given at registration; nullptr is the program itself.
HMODULE GetModuleHandleW(LPCWSTR module_name);
// Names compare without regard to case; "#123" names the id 123.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);

constexpr UINT DS_SETFONT = 0x40;
constexpr UINT DS_MODALFRAME = 0x80;
constexpr UINT DS_CONTROL = 0x0400;
constexpr UINT DS_CENTER = 0x0800;

/*
 * Checks resource lookup end to end: raw bytes found by name, by id and by "#id" text, and
 * structured entries returned as the very objects registered. The entries below join the "sample"
 * module through a registrar that runs before main, so the tests only look things up.
 */
#include "console/gui/base/resources.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pls::gui {
namespace {

const ACCEL accelerators[] = {{FVIRTKEY | FCONTROL, 'S', 100}, {FVIRTKEY, VK_F4, 101}};
const dialog_template about{DS_SETFONT | WS_POPUP,
                            0,
                            0,
                            0,
                            200,
                            100,
                            L"About",
                            L"DejaVu Sans",
                            8,
                            {{L"BUTTON", L"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 140, 80, 50, 14}}};
const resource_entry code_entries[] = {
    {RT_ACCELERATOR, MAKEINTRESOURCEW(1), accelerators, sizeof accelerators},
    {RT_DIALOG, L"ABOUT", &about, sizeof about},
};
// Must stay below code_entries: objects in one file are initialised in order, and the registrar
// copies the entries as it is constructed.
const resource_registrar code_registrar(L"sample", code_entries, 2);

// Walks the whole find, load, lock and size path; the marker text lets a failed lookup be compared
// like any other result.
std::string bytes_of(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return "<missing>";
  HGLOBAL loaded = LoadResource(module, found);
  return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
}

TEST(resources, embedded_files_are_found_by_name_or_id_in_their_module) {
  HMODULE sample = GetModuleHandleW(L"SAMPLE");
  ASSERT_NE(sample, nullptr);
  // The explicit length keeps the embedded NUL: 5 + 1 + 4 + 1 = 11 bytes.
  const std::string want("hello\0skin\xff", 11);
  EXPECT_EQ(bytes_of(sample, L"default", L"skin"), want);  // names ignore case
  EXPECT_EQ(bytes_of(sample, MAKEINTRESOURCEW(7), RT_RCDATA), want);
  EXPECT_EQ(bytes_of(sample, L"#7", L"#10"), want);
  EXPECT_EQ(bytes_of(sample, L"other", L"SKIN"), "<missing>");
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // The program's own module must not see entries that belong to "sample".
  EXPECT_EQ(bytes_of(GetModuleHandleW(nullptr), L"default", L"SKIN"), "<missing>");
  EXPECT_EQ(GetModuleHandleW(L"no such module"), nullptr);
}

TEST(resources, structured_entries_come_back_as_the_registered_objects) {
  HMODULE sample = GetModuleHandleW(L"sample");
  HRSRC acc = FindResourceW(sample, MAKEINTRESOURCEW(1), RT_ACCELERATOR);
  ASSERT_NE(acc, nullptr);
  // The size is in bytes, so the element count comes from dividing by the size of one ACCEL.
  EXPECT_EQ(SizeofResource(sample, acc) / sizeof(ACCEL), 2u);
  auto* table = static_cast<const ACCEL*>(LockResource(LoadResource(sample, acc)));
  EXPECT_EQ(table[1].key, VK_F4);
  auto* dlg = static_cast<const dialog_template*>(
      LockResource(LoadResource(sample, FindResourceW(sample, L"about", RT_DIALOG))));
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->items.at(0).id, IDOK);
}

}  // namespace
}  // namespace pls::gui

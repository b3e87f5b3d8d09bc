/*
 * Runs the settings against a file-backed store to show that values persist, and against in-memory
 * stores for the edge cases. The tests put damaged or wrongly typed values straight into the
 * store, past the setters, and check that reads fall back. They also check that unnamed indexes
 * and the password slot leave the store untouched, and that failed writes raise nothing.
 */
#include "console/shell/registry_settings.h"

#include <gtest/gtest.h>

#include "platform/testutil.h"

namespace pls {
namespace {

constexpr const char* key = registry_settings::key_path;

TEST(RegistrySettings, values_live_under_the_console_key_and_survive_a_new_store) {
  temp_folder tmp;
  {
    file_registry store(tmp.file("u"), tmp.file("m"));
    registry_settings settings(store);
    settings.SetRegistryString(5, L"Fran\u00e7ais");
    settings.SetRegistryString(1, L"10.0.0.1");
    settings.SetRegistryNumber(0, -7);
    settings.SetRegistryRect(0, rect32{-10, 20, 300, 400});
  }
  // The first store ended with the block above, so what this one returns can only come from the
  // files.
  file_registry store(tmp.file("u"), tmp.file("m"));
  // The key is given in other letter case and is still found. The expected text is split because a
  // hex escape takes every hex digit after it, so the a of "ais" would join \xA7.
  EXPECT_EQ(store.get_string(registry_root::user, "SOFTWARE\\vovorezavoziv", "Language").value_or("?"),
            "Fran\xC3\xA7"
            "ais");
  EXPECT_EQ(store.get_dword(registry_root::user, key, "Position_bottom").value_or(0), 400u);
  EXPECT_FALSE(store.key_exists(registry_root::machine, key));
  registry_settings settings(store);
  EXPECT_EQ(settings.GetRegistryString(5, L"x"), L"Fran\u00e7ais");
  EXPECT_EQ(settings.GetRegistryString(1, L"x"), L"10.0.0.1");
  // Port was never written, so the caller's default comes back.
  EXPECT_EQ(settings.GetRegistryString(2, L"2000"), L"2000");
  EXPECT_EQ(settings.GetRegistryNumber(0, 5), -7);
  EXPECT_EQ(settings.GetRegistryRect(0), (rect32{-10, 20, 300, 400}));
}

TEST(RegistrySettings, reads_fall_back_to_the_default) {
  memory_registry store;
  registry_settings settings(store);
  store.set_dword(registry_root::user, key, "Port", 2000);
  store.set_string(registry_root::user, key, "Login", "bad \xC0\xAF utf-8");
  // The explicit length keeps the NUL and the b; without it the string would end after the a.
  store.set_string(registry_root::user, key, "Address", std::string("a\0b", 3));
  store.set_string(registry_root::user, key, "InstallType", "1");
  // One character over the limit, 259, must be refused, while the 258 of the next value are
  // accepted whole.
  store.set_string(registry_root::user, key, "BynaryPath", std::string(registry_settings::max_text_chars + 1, 'p'));
  store.set_string(registry_root::user, key, "Language", std::string(registry_settings::max_text_chars, 'l'));

  EXPECT_EQ(settings.GetRegistryString(2, L"def"), L"def");  // a number where a text belongs
  EXPECT_EQ(settings.GetRegistryString(3, L"def"), L"def");  // not whole UTF-8
  EXPECT_EQ(settings.GetRegistryString(1, L"def"), L"def");  // a NUL inside
  EXPECT_EQ(settings.GetRegistryString(0, L"def"), L"def");  // one character too long
  EXPECT_EQ(settings.GetRegistryString(5, L"def"), std::wstring(registry_settings::max_text_chars, L'l'));
  EXPECT_EQ(settings.GetRegistryNumber(0, 42), 42);  // a text where a number belongs
  for (int index : {-1, 6, 100}) EXPECT_EQ(settings.GetRegistryString(index, L"def"), L"def");
  EXPECT_EQ(settings.GetRegistryNumber(1, 42), 42);
  // No side was stored, so all four read as 0, which equals a default rectangle.
  EXPECT_EQ(settings.GetRegistryRect(0), rect32{});
}

TEST(RegistrySettings, indexes_without_a_name_and_the_password_slot_write_nothing) {
  memory_registry store;
  registry_settings settings(store);
  settings.SetRegistryString(6, L"x");
  settings.SetRegistryString(-1, L"x");
  settings.SetRegistryString(registry_settings::password_index, L"secret");
  settings.SetRegistryNumber(1, 1);
  settings.SetRegistryRect(1, rect32{1, 2, 3, 4});
  // An empty tree shows that not even the key was created by the five refused calls.
  EXPECT_TRUE(store.tree(registry_root::user).empty());

  // A password someone else put there is not read either.
  store.set_string(registry_root::user, key, "Password", "secret");
  EXPECT_EQ(settings.GetRegistryString(registry_settings::password_index, L""), L"");
  // The slot still has a name; it is the accessors that refuse it.
  EXPECT_EQ(registry_settings::StringSettingName(registry_settings::password_index), "Password");
}

TEST(RegistrySettings, a_missing_side_reads_as_zero_and_the_others_stay) {
  memory_registry store;
  registry_settings settings(store);
  settings.SetRegistryRect(0, rect32{11, 22, 33, 44});
  ASSERT_TRUE(store.delete_value(registry_root::user, key, "Position_top"));
  // Top falls to 0 while the other three keep 11, 33 and 44.
  EXPECT_EQ(settings.GetRegistryRect(0), (rect32{11, 0, 33, 44}));
  // A side stored as text counts as missing: "11" is not converted, so left reads 0.
  store.set_string(registry_root::user, key, "Position_left", "11");
  EXPECT_EQ(settings.GetRegistryRect(0), (rect32{0, 0, 33, 44}));
}

TEST(RegistrySettings, failed_writes_are_silent) {
  memory_registry store;
  registry_settings settings(store);
  // From here on the store refuses writes. The setters return nothing and report nothing, so a
  // caller can notice the loss only by reading back the default.
  store.fail_writes(true);
  settings.SetRegistryString(0, L"/opt/pls");
  settings.SetRegistryRect(0, rect32{1, 2, 3, 4});
  EXPECT_EQ(settings.GetRegistryString(0, L"none"), L"none");
  EXPECT_EQ(settings.GetRegistryRect(0), rect32{});
}

}  // namespace
}  // namespace pls

/*
 * Tests the small shell services together with the address opener and the autostart entry. Text
 * checks run as tables of input and expected answer. The opener tests put stub handlers on PATH
 * and in BROWSER, then read back the arguments each handler wrote down. The autorun and data
 * folder tests point an environment variable at a temporary folder, so files land there and can be
 * inspected.
 */
#include "console/engine/small_services.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "console/engine/autorun.h"
#include "console/engine/url_opener.h"
#include "engine/net_testutil.h"
#include "platform/testutil.h"

namespace pls {
namespace {

TEST(is_valid_email, table) {
  struct email_case {
    const wchar_t* text;
    bool valid;
  } cases[] = {
      {L"a@b.c", true},   {L"first.last@mail.example.org", true},
      {L"a@b@c.d", true}, {L"@b.c", false},
      {L"a.@b.c", false}, {L"a@.bc", false},
      {L"a@bc.", false},  {L"a@bc", false},
      {L".a@b.c", false}, {L"abc", false},
      {L"", false},       {L"a@b.c.", true},
      {L"a b@c.d", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidEmail(c.text), c.valid) << std::wstring(c.text).size();
}

// The kind fills the %s slot and the numbers fill the three %d slots: kind 12 with 0, 1, 1 gives
// "c" and "011".
TEST(status_image_path, kind_as_one_hex_digit_and_three_numbers) {
  const std::wstring pattern = L"statuses_\\state%s%d%d%d.png";
  EXPECT_EQ(StatusImagePath(pattern, 12, 0, 1, 1), L"skin:statuses_\\statec011.png");
  EXPECT_EQ(StatusImagePath(pattern, 0, 2, 0, 9), L"skin:statuses_\\state0209.png");
  EXPECT_EQ(StatusImagePath(pattern, 15, 0, 0, 0), L"skin:statuses_\\statef000.png");
  // 16 and -1 lie just outside the range on either side; the digit is then empty and the name goes
  // straight from "state" to the numbers.
  EXPECT_EQ(StatusImagePath(pattern, 16, 1, 1, 1), L"skin:statuses_\\state111.png");
  EXPECT_EQ(StatusImagePath(pattern, -1, 1, 1, 1), L"skin:statuses_\\state111.png");
}

TEST(user_data_folder, made_under_the_per_user_base) {
  temp_folder folder;
  // The "local" folder does not exist yet, so the call has to make it as well as the program's own
  // folder.
  scoped_env base("PLS_LOCAL_APPDATA", folder.path() + "local");
  std::wstring path = UserDataFolder();
  std::string expected = folder.path() + "local/Pelorin Server/";
  // Widening byte by byte matches the decoded path only while the temporary folder's path is plain
  // ASCII.
  EXPECT_EQ(path, std::wstring(expected.begin(), expected.end()));
  EXPECT_TRUE(std::filesystem::is_directory(expected));
}

// Schemes match in either case, and quotes, spaces and shell characters are accepted as plain
// data. Refused are other schemes, a leading dash, control characters (0x7F and 0x85 included) and
// "http:/", which lacks its second slash. The kind in a refused row is a filler that is not
// compared.
TEST(check_url, table) {
  struct url_case {
    std::wstring address;
    bool accepted;
    url_kind kind;
  } cases[] = {
      {L"MAILTO:a@b", true, url_kind::mail},
      {L"mailto:x@y.z?subject=a b", true, url_kind::mail},
      {L"http://host/?q=\"a b\"", true, url_kind::web},
      {L"HTTPS://host/$(id)`x`", true, url_kind::web},
      {L"javascript:x", false, url_kind::web},
      {L"file:///etc/passwd", false, url_kind::web},
      {L"-x", false, url_kind::web},
      {L"--help", false, url_kind::web},
      {L"http://a\nb", false, url_kind::web},
      {L"http://a\x7f", false, url_kind::web},
      {L"http://a\x85", false, url_kind::web},
      {L"http:/", false, url_kind::web},
      {L"", false, url_kind::web},
  };
  for (const auto& c : cases) {
    std::optional<checked_url> url = CheckUrl(c.address);
    EXPECT_EQ(url.has_value(), c.accepted) << c.address.size();
    if (url) {
      EXPECT_EQ(url->kind, c.kind);
    }
  }
  // A mail address of 2007 characters is still accepted, but its argument is cut to the limit.
  std::wstring long_mail = L"mailto:" + std::wstring(2000, L'a');
  ASSERT_TRUE(CheckUrl(long_mail));
  EXPECT_EQ(CheckUrl(long_mail)->argument.size(), mail_address_max);
}

// A target needs no scheme here, so a path with spaces and quotes comes back unchanged. A leading
// dash is refused because a handler could read it as an option.
TEST(check_shell_target, refuses_options_and_control_characters) {
  EXPECT_EQ(CheckShellTarget(L"/tmp/a b/\"c\".txt"), std::optional<std::string>("/tmp/a b/\"c\".txt"));
  EXPECT_EQ(CheckShellTarget(L"https://x"), std::optional<std::string>("https://x"));
  EXPECT_FALSE(CheckShellTarget(L"-x"));
  EXPECT_FALSE(CheckShellTarget(L"a\tb"));
  EXPECT_FALSE(CheckShellTarget(L""));
}

// A folder of stand-in handlers that write their arguments, one a line, after the count.
class opener_test : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = folder_.path() + "bin/";
    std::filesystem::create_directories(bin_);
    for (const char* name : {"xdg-open", "browser"}) {
      // The script writes to a temporary name and renames it at the end, so a reader that sees the
      // final file finds it complete.
      std::string script = "#!/bin/sh\nout=\"" + folder_.path() + name +
                           ".txt\"\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.tmp\" "
                           "&& mv \"$out.tmp\" \"$out\"\n";
      ASSERT_TRUE(write_text_file(bin_ + name, script));
      chmod((bin_ + name).c_str(), 0755);
    }
  }
  // The handler is a process of its own, so its file may appear only after the opener has
  // returned; the wait is bounded at 5000 ms.
  std::string wait_output(const char* name) {
    std::string path = folder_.path() + name + ".txt";
    wait_until([&] { return std::filesystem::exists(path); }, 5000);
    return file_bytes(path);
  }

  temp_folder folder_;
  std::string bin_;
  // Optional because each test picks its own values, and bin_ is not filled until SetUp runs.
  std::optional<scoped_env> path_;
  std::optional<scoped_env> browser_;
};

TEST_F(opener_test, web_addresses_go_to_the_browser_as_one_argument) {
  path_.emplace("PATH", bin_ + ":/usr/bin:/bin");
  browser_.emplace("BROWSER", bin_ + "browser");
  EXPECT_TRUE(OpenUrlChecked(L"http://host/?q=\"a b\"&x=$(id)", nullptr));
  // The leading 1 is the argument count: the space did not split the address, and $(id) arrived as
  // text instead of being run by a shell.
  EXPECT_EQ(wait_output("browser"), "1\nhttp://host/?q=\"a b\"&x=$(id)\n");
}

TEST_F(opener_test, mail_addresses_go_to_the_desktop_handler_whatever_the_prefix_case) {
  path_.emplace("PATH", bin_ + ":/usr/bin:/bin");
  EXPECT_TRUE(OpenUrlChecked(L"MAILTO:a@b", nullptr));
  // The address reaches the handler with its prefix still in capitals; case is ignored for
  // matching only.
  EXPECT_EQ(wait_output("xdg-open"), "1\nMAILTO:a@b\n");
}

TEST_F(opener_test, refused_addresses_start_nothing) {
  path_.emplace("PATH", bin_ + ":/usr/bin:/bin");
  browser_.emplace("BROWSER", bin_ + "browser");
  EXPECT_FALSE(OpenUrlChecked(L"javascript:x", nullptr));
  EXPECT_FALSE(OpenUrlChecked(L"-x", nullptr));
  EXPECT_FALSE(ShellOpenChecked(L"-x", nullptr));
  EXPECT_FALSE(ShellOpenChecked(L"a\nb", nullptr));
  EXPECT_FALSE(std::filesystem::exists(folder_.path() + "browser.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder_.path() + "xdg-open.txt"));
}

TEST_F(opener_test, browser_command_is_a_program_never_a_command_line) {
  path_.emplace("PATH", bin_ + ":/usr/bin:/bin");
  std::vector<std::string> command;
  // BROWSER may hold a colon-separated list; here the first entry is the one used.
  browser_.emplace("BROWSER", bin_ + "browser:other");
  EXPECT_TRUE(GetDefaultBrowserCommand(command));
  EXPECT_EQ(command, std::vector<std::string>{bin_ + "browser"});
  browser_.reset();
  // A value with arguments names no executable file, so the choice falls back to the xdg-open
  // found on PATH.
  browser_.emplace("BROWSER", bin_ + "browser --new-window %s");
  EXPECT_TRUE(GetDefaultBrowserCommand(command));
  EXPECT_EQ(command, std::vector<std::string>{"xdg-open"});
  path_.reset();
  // With this PATH there is no xdg-open, and no BROWSER is given below, so the command comes back
  // empty and even a valid web address is refused.
  path_.emplace("PATH", folder_.path() + "nothing");
  browser_.reset();
  browser_.emplace("BROWSER", std::nullopt);
  EXPECT_FALSE(GetDefaultBrowserCommand(command));
  EXPECT_TRUE(command.empty());
  EXPECT_FALSE(OpenUrlChecked(L"http://x", nullptr));
}

TEST(autorun, on_twice_leaves_one_entry_whose_exec_reads_back_the_path) {
  temp_folder folder;
  scoped_env config("XDG_CONFIG_HOME", folder.path() + "config");
  // The path gathers the characters that need care in an Exec line: space, double quote, dollar,
  // percent, backslash and backquote.
  const std::string program = "/opt/my apps/\"q\"/$HOME/100%/back\\slash/`id`/console";
  EXPECT_FALSE(IsAutorunEnabled());
  EXPECT_TRUE(SetAutorun(true, program));
  EXPECT_TRUE(SetAutorun(true, program));
  EXPECT_TRUE(IsAutorunEnabled());
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder.path() + "config/autostart")) {
    ++entries;
    EXPECT_EQ(e.path().filename(), "VovorezAvoziv50.desktop");
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(AutorunProgram(), std::optional<std::string>(program));
  std::string text = file_bytes(folder.path() + "config/autostart/VovorezAvoziv50.desktop");
  // Two layers of escaping add up. Quoting puts a backslash before a quote, dollar, backquote or
  // backslash, then the desktop file's string rule doubles each backslash. The one backslash in
  // "back\slash" thus becomes two, then four. A percent sign is doubled, since a single one starts
  // a field code.
  EXPECT_NE(text.find("Exec=\"/opt/my apps/\\\\\"q\\\\\"/\\\\$HOME/100%%/back\\\\\\\\slash/\\\\`id\\\\`/console\"\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(SetAutorun(false, program));
  EXPECT_FALSE(IsAutorunEnabled());
  EXPECT_FALSE(AutorunProgram());
}

TEST(autorun, a_path_with_a_control_character_writes_nothing) {
  temp_folder folder;
  scoped_env config("XDG_CONFIG_HOME", folder.path() + "config");
  // Written as it stands, the line break would end the Exec line and start a second one naming
  // another program.
  EXPECT_FALSE(SetAutorun(true, "/a\nExec=/bin/evil"));
  EXPECT_FALSE(IsAutorunEnabled());
}

TEST(autorun, parse_refuses_broken_values) {
  EXPECT_FALSE(ParseAutorunExec(""));
  EXPECT_FALSE(ParseAutorunExec("\"unterminated"));
  // %u is a field code and not part of a path, so the value is refused, unlike the doubled percent
  // above.
  EXPECT_FALSE(ParseAutorunExec("\"bad %u\""));
  // Without quotes the program ends at the first space, and the flag is left out of the result.
  EXPECT_EQ(ParseAutorunExec("/usr/bin/console --flag"), std::optional<std::string>("/usr/bin/console"));
}

}  // namespace
}  // namespace pls

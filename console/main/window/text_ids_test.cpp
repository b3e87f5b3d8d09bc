// Every text id the console asks its language for has a text in the built-in language. The ids are taken
// from the code itself, so a new id, a renamed one or one written wrong fails here: the result tables, the
// room and user menus and the room questions are walked, the skin's elements name theirs, and the sources
// are read from each look-up of the language back to the ids it can be given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/main/window/result_texts.h"
#include "console/main/window/room_actions.h"
#include "console/main/window/text_id_reader_testutil.h"
#include "console/skin/console/builtin_skin_shell_testutil.h"
#include "console/skin/text_utils.h"
#include "platform/testutil.h"

namespace pls {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The text ids the built-in skin's elements name.
std::map<std::string, std::string> ids_of_the_skin() {
  const std::string skin = read_all(source_root() + "/console/skin/builtin/skin_server_english.xml");
  std::map<std::string, std::string> ids;
  // ("tooltipid" names a tooltip's description, not a text.)
  for (const char* attribute : {" text_id=\"", " tooltiptext_id=\""}) {
    const std::string key = attribute;
    for (size_t at = skin.find(key); at != std::string::npos; at = skin.find(key, at + 1)) {
      const size_t begin = at + key.size();
      const std::string id = skin.substr(begin, skin.find('"', begin) - begin);
      if (!id.empty()) ids.emplace(id, std::string("the built-in skin:") + attribute);
    }
  }
  return ids;
}

std::map<std::string, std::string> ids_of_the_tables() {
  std::map<std::string, std::string> ids;
  const std::pair<const char*, const text_table*> tables[] = {{"operation results", &OpResultTexts()},
                                                              {"interface results", &SdkResultTexts()},
                                                              {"stop reasons", &StopReasonTexts()}};
  for (const auto& [name, table] : tables)
    for (const auto& [code, id] : *table)
      if (id) ids.emplace(utf8_from_wide(id), name);
  for (const auto& [reason, id] : FinishReasonTexts()) ids.emplace(utf8_from_wide(id), "finish reasons");
  // Every question number and menu command there can be: the ones the code knows answer with their ids (a
  // menu built without a language shows its ids).
  constexpr int numbers = 1 << 16;
  for (int dialog_id = 0; dialog_id < numbers; ++dialog_id)
    if (const wchar_t* id = room_questions::TemplateOf(dialog_id)) ids.emplace(utf8_from_wide(id), "room questions");
  std::vector<std::pair<int, bool>> commands;
  for (int command = 0; command < numbers; ++command) commands.emplace_back(command, false);
  const CParamBag menu = ContextMenuDescription(nullptr, commands);
  const CParamBag entries = menu.Get(4).GetBag();
  for (int entry = 0; entry < menu.Get(3).GetInt(); ++entry)
    ids.emplace(utf8_from_wide(entries.Get(entry * 8 + 2).GetWString()), "room and user menus");
  return ids;
}

TEST(text_ids, every_id_the_code_asks_for_has_a_text_in_the_built_in_language) {
  testing::builtin_skin_shell shell;
  ISkinEngine* skin = shell.GetSkinEngine();
  const source_text_ids read = ReadTextIdsOfTheSources(source_root());
  const std::map<std::string, std::string>& sources = read.ids;
  for (const std::string& problem : read.problems) ADD_FAILURE() << problem;
  const std::map<std::string, std::string> tables = ids_of_the_tables();
  const std::map<std::string, std::string> skin_ids = ids_of_the_skin();
  // Each way in finds ids, or the reading of the code has gone wrong.
  EXPECT_GT(sources.size(), 30u);
  EXPECT_GT(tables.size(), 50u);
  EXPECT_GT(skin_ids.size(), 300u);
  // Ids a language leaves out on purpose, for an empty text: the simple dialog's caption, and the caption of
  // the group boxes that show none.
  const std::set<std::string> optional = {"title", "null_text"};
  for (const auto* found : {&sources, &tables, &skin_ids})
    for (const auto& [id, where] : *found)
      if (!optional.count(id)) {
        EXPECT_FALSE(skin->GetText(wide_from_utf8(id)).empty()) << id << " (" << where << ")";
      }
}

// The reading of the sources, on small programs: each way an id reaches the language, and what is not an id.
TEST(text_ids, the_reading_of_the_sources_follows_every_way_an_id_reaches_the_language) {
  const std::string skin = "ISkinEngine* skin;\n";
  const struct {
    const char* way;
    std::string code;
    std::set<std::string> ids;
    bool problem = false;
  } cases[] = {
      {"a look-up", skin + R"(void F() { skin->GetText(L"plain"); skin->FindString(L"found"); })", {"plain", "found"}},
      {"text shown as it is", skin + R"(void F() { skin->GetText(L"Error %d !"); })", {}},
      {"a helper",
       skin + R"(std::wstring Text(const std::wstring& id) { return skin->GetText(id); }
                 void F() { Text(L"helped"); })",
       {"helped"}},
      {"a lambda passing its second argument on to a helper",
       skin + R"(void SetPageState(int page, const std::wstring& text_id) { skin->FindString(text_id); }
                 void F() {
                   const auto fail = [&](const wchar_t* focus, const wchar_t* text_id) { SetPageState(1, text_id); };
                   fail(L"an_edit", L"refused");
                 })",
       {"refused"}},
      {"a variable given several values",
       skin + R"(void F(bool a) {
                   const wchar_t* role = L"first";
                   if (a) role = a ? L"second" : L"third";
                   skin->GetText(role);
                 })",
       {"first", "second", "third"}},
      {"a field its setter stores",
       skin +
           R"(struct state { void SetMessage(std::wstring text) { message = std::move(text); } std::wstring message; };
                 void Show(state& s) { skin->GetText(s.message); }
                 void F(state& s) { s.SetMessage(L"stored"); })",
       {"stored"}},
      {"a struct table's column",
       skin + R"(struct look { int command; const wchar_t* text_id; const wchar_t* picture; };
                 constexpr look looks[] = {{1, L"menu_one", L"picture_one"}, {2, L"menu_two", nullptr}};
                 void F(const look& l) { skin->GetText(l.text_id); })",
       {"menu_one", "menu_two"}},
      {"what a function returns",
       skin + R"(const wchar_t* RoleId(int r) { switch (r) { case 1: return L"role_a"; default: return nullptr; } }
                 void F(int r) { if (const wchar_t* id = RoleId(r)) skin->FindString(id); })",
       {"role_a"}},
      {"an id built from a number",
       skin + R"(constexpr int highest = 2;
                 void F(int level) {
                   if (level < 0 || level > highest) return;
                   skin->GetText(L"level_" + std::to_wstring(level) + L"_text");
                 })",
       {"level_0_text", "level_1_text", "level_2_text"}},
      {"an id built from a number the code does not bound",
       skin + R"(void F(int level) { skin->GetText(L"level_" + std::to_wstring(level) + L"_text"); })",
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    temp_folder root;
    fs::create_directories(root.file("console/main"));
    fs::create_directories(root.file("console/gui"));
    std::ofstream(root.file("console/main/page.cpp")) << c.code;
    // A part that never sees the skin engine is not read.
    std::ofstream(root.file("console/gui/control.cpp")) << R"(void G() { GetText(L"not_the_language"); })";
    const source_text_ids read = ReadTextIdsOfTheSources(root.path());
    std::set<std::string> ids;
    for (const auto& [id, where] : read.ids) ids.insert(id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(!read.problems.empty(), c.problem);
  }
}

}  // namespace
}  // namespace pls

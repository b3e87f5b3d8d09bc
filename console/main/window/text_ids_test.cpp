// Every text id the console asks its language for has a text in the built-in language. The ids are taken
// from the code itself, so a new id, a renamed one or one written wrong fails here: the result tables are
// walked, the skin's elements name theirs, and the sources are read for the ids passed to the text
// look-ups (as a literal, or through a constant that holds one).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/main/window/result_texts.h"
#include "console/skin/console/builtin_skin_shell_testutil.h"
#include "console/skin/text_utils.h"
#include "platform/testutil.h"

namespace pls {
namespace {

namespace fs = std::filesystem;

// The calls through which the console's code reads a language text by id.
const char* const lookups[] = {"Text", "GetText", "SkinText", "TemplateOf", "text_of"};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The program's own sources: no tests, test helpers or test data.
std::vector<fs::path> program_sources() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(source_root() + "/console")) {
    const std::string file = entry.path().filename().string();
    const std::string folder = entry.path().parent_path().filename().string();
    if (!entry.is_regular_file() || folder == "testing" || folder == "testdata" || folder == "standins") continue;
    if (file.find("_test") != std::string::npos || file.find("testutil") != std::string::npos) continue;
    if (file.ends_with(".cpp") || file.ends_with(".h")) out.push_back(entry.path());
  }
  return out;
}

// The end of the string literal whose opening quote is at `at`.
size_t literal_end(const std::string& s, size_t at) {
  for (size_t i = at + 1; i < s.size(); ++i) {
    if (s[i] == '\\')
      ++i;
    else if (s[i] == '"')
      return i;
  }
  return s.size();
}

// An identifier of a stretch of code and how it is reached.
struct name_use {
  std::string name;
  bool qualified;  // after "::": a constant of another file
};

// Wide literals and the identifiers of a stretch of code that are not members of something.
void tokens_of(const std::string& code, std::vector<std::string>& literals, std::vector<name_use>& names) {
  for (size_t i = 0; i < code.size(); ++i) {
    if (code[i] == 'L' && i + 1 < code.size() && code[i + 1] == '"' && (i == 0 || !ident_char(code[i - 1]))) {
      const size_t end = literal_end(code, i + 1);
      literals.push_back(code.substr(i + 2, end - i - 2));
      i = end;
    } else if (code[i] == '"') {
      i = literal_end(code, i);
    } else if (ident_char(code[i]) && (i == 0 || !ident_char(code[i - 1]))) {
      size_t end = i;
      while (end < code.size() && ident_char(code[end])) ++end;
      size_t before = i;
      while (before > 0 && code[before - 1] == ' ') --before;
      const std::string lead = code.substr(before >= 2 ? before - 2 : 0, before >= 2 ? 2 : before);
      const bool member = lead.ends_with(".") || lead == "->";
      if (!member) names.push_back({code.substr(i, end - i), lead == "::"});
      i = end - 1;
    }
  }
}

// `name = L"value"` where the declaration is of wide characters.
std::map<std::string, std::string> wide_constants(const std::string& source) {
  std::map<std::string, std::string> out;
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) {
    const size_t wide = line.find("wchar_t");
    const size_t assign = line.find("= L\"");
    if (wide == std::string::npos || assign == std::string::npos || assign < wide) continue;
    size_t end = assign;
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == ']' || line[end - 1] == '[')) --end;
    size_t begin = end;
    while (begin > 0 && ident_char(line[begin - 1])) --begin;
    out[line.substr(begin, end - begin)] = line.substr(assign + 4, literal_end(line, assign + 3) - assign - 4);
  }
  return out;
}

// What the arguments of every look-up call in `source` name, literals and constants resolved.
void collect_looked_up(const std::string& source, const std::map<std::string, std::string>& constants,
                       const std::map<std::string, std::set<std::string>>& everywhere,
                       std::map<std::string, std::string>& ids, const std::string& where) {
  for (const char* lookup : lookups) {
    const std::string call = std::string(lookup) + "(";
    for (size_t at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
      if (at > 0 && (ident_char(source[at - 1]) || source[at - 1] == '~')) continue;
      // The arguments, up to the matching parenthesis.
      size_t i = at + call.size();
      for (int depth = 1; i < source.size() && depth > 0; ++i) {
        if (source[i] == '"')
          i = literal_end(source, i);
        else if (source[i] == '(')
          ++depth;
        else if (source[i] == ')')
          --depth;
      }
      std::vector<std::string> literals;
      std::vector<name_use> names;
      tokens_of(source.substr(at + call.size(), i - at - call.size()), literals, names);
      for (const name_use& use : names) {
        if (!use.qualified) {
          if (auto it = constants.find(use.name); it != constants.end()) literals.push_back(it->second);
        } else if (auto all = everywhere.find(use.name); all != everywhere.end() && all->second.size() == 1) {
          literals.push_back(*all->second.begin());
        }
      }
      for (const std::string& id : literals) {
        // Pieces an id is put together from ("level_" + n + "_text") are not ids themselves.
        if (id.empty() || id.front() == '_' || id.back() == '_') continue;
        ids.emplace(id, where + ": " + lookup);
      }
    }
  }
}

std::map<std::string, std::string> ids_of_the_sources() {
  std::map<std::string, std::string> sources;
  std::map<std::string, std::set<std::string>> everywhere;
  for (const fs::path& path : program_sources()) {
    std::string text = read_all(path);
    for (const auto& [name, value] : wide_constants(text)) everywhere[name].insert(value);
    sources.emplace(path.lexically_relative(source_root()).string(), std::move(text));
  }
  std::map<std::string, std::string> ids;
  for (const auto& [where, text] : sources) collect_looked_up(text, wide_constants(text), everywhere, ids, where);
  return ids;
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
  return ids;
}

TEST(text_ids, every_id_the_code_asks_for_has_a_text_in_the_built_in_language) {
  testing::builtin_skin_shell shell;
  ISkinEngine* skin = shell.GetSkinEngine();
  const std::map<std::string, std::string> sources = ids_of_the_sources();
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

}  // namespace
}  // namespace pls

#include "console/main/window/text_id_reader_testutil.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace pls {
namespace {

namespace fs = std::filesystem;

// A look-up: how many arguments it takes at most, and which of them is the text id.
using lookup = std::pair<size_t, size_t>;

// The language's own look-ups of a text by id (ISkinEngine's, one argument). Every function or lambda that
// hands one of its text parameters on to a look-up as it is becomes a look-up itself (CMainDlg::Text,
// SkinText, a page's `fail` helper, the page state's message ...), found from the code.
const std::map<std::string, std::set<lookup>> language_lookups = {{"GetText", {{1, 0}}}, {"FindString", {{1, 0}}}};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The program's own sources: no tests, test helpers or test data.
std::vector<fs::path> program_sources(const std::string& root) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(root + "/console")) {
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

// The code without comments, raw strings and character literals, so that only code and ordinary string
// literals are left to read.
std::string code_of(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '/' && next == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      out += '\n';
    } else if (c == '/' && next == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 1;
      out += ' ';
    } else if (c == 'R' && next == '"' && (i == 0 || !ident_char(text[i - 1]) || text[i - 1] == 'L')) {
      const size_t open = text.find('(', i);
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const size_t end = text.find(close, open);
      i = end == std::string::npos ? text.size() : end + close.size() - 1;
      out += "\"\"";
    } else if (c == '"') {
      const size_t end = literal_end(text, i);
      out += text.substr(i, end - i + 1);
      i = end;
    } else if (c == '\'' && (i == 0 || !ident_char(text[i - 1]))) {
      size_t end = i + 1;
      while (end < text.size() && text[end] != '\'') end += text[end] == '\\' ? 2 : 1;
      out += "' '";
      i = end;
    } else {
      out += c;
    }
  }
  return out;
}

// The bracket that closes the one at `open`, literals skipped; the end of `s` when there is none.
size_t close_of(const std::string& s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '"') {
      i = literal_end(s, i);
    } else if (s[i] == '(' || s[i] == '{' || s[i] == '[') {
      ++depth;
    } else if (s[i] == ')' || s[i] == '}' || s[i] == ']') {
      if (--depth == 0) return i;
    }
  }
  return s.size();
}

// The stretches of `s` between `begin` and `end` separated by commas outside brackets (and outside angle
// brackets too, for a parameter list).
std::vector<std::pair<size_t, size_t>> split(const std::string& s, size_t begin, size_t end, bool angles) {
  std::vector<std::pair<size_t, size_t>> out;
  int depth = 0;
  size_t from = begin;
  for (size_t i = begin; i < end; ++i) {
    const char c = s[i];
    if (c == '"') {
      i = literal_end(s, i);
    } else if (c == '(' || c == '{' || c == '[' || (angles && c == '<')) {
      ++depth;
    } else if (c == ')' || c == '}' || c == ']' || (angles && c == '>' && s[i - 1] != '-')) {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.emplace_back(from, i);
      from = i + 1;
    }
  }
  if (from < end && s.find_first_not_of(" \t\r\n", from) < end) out.emplace_back(from, end);
  return out;
}

// The identifier that ends just before `at` (spaces skipped), with where it starts.
std::pair<std::string, size_t> word_before(const std::string& s, size_t at) {
  size_t end = at;
  while (end > 0 && is_space(s[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && ident_char(s[begin - 1])) --begin;
  return {s.substr(begin, end - begin), begin};
}

size_t skip_spaces(const std::string& s, size_t at) {
  while (at < s.size() && is_space(s[at])) ++at;
  return at;
}

// A function's or lambda's body and its parameters.
struct definition {
  std::string name;  // empty for a lambda not kept in a variable
  bool lambda = false;
  size_t open = 0;  // its parameter list's "("
  std::vector<std::string> params;
  std::vector<bool> textual;  // the parameter holds text
  size_t begin = 0, end = 0;  // the body's braces
};

struct source {
  std::string where;
  std::string code;
  std::map<std::string, std::string> constants;  // wide text constants
  std::map<std::string, long> numbers;           // integer constants
  std::vector<definition> definitions;
};

const std::set<std::string> not_names = {"if",     "for",      "while",   "switch",        "catch",  "return",
                                         "sizeof", "decltype", "alignof", "static_assert", "defined"};

std::vector<definition> definitions_of(const std::string& code) {
  std::vector<definition> out;
  for (size_t at = code.find('('); at != std::string::npos; at = code.find('(', at + 1)) {
    const size_t close = close_of(code, at);
    if (close >= code.size()) break;
    size_t body = skip_spaces(code, close + 1);
    for (bool more = true; more;) {
      more = false;
      for (const char* word : {"const", "override", "noexcept", "mutable", "final"}) {
        const size_t n = std::strlen(word);
        if (code.compare(body, n, word) == 0 && !ident_char(code[body + n])) {
          body = skip_spaces(code, body + n);
          more = true;
        }
      }
    }
    if (body >= code.size() || code[body] != '{') continue;
    definition d;
    d.open = at;
    size_t before = at;
    while (before > 0 && is_space(code[before - 1])) --before;
    if (before > 0 && code[before - 1] == ']') {
      d.lambda = true;
      size_t open = before - 1;
      for (int depth = 0; open > 0; --open) {
        if (code[open] == ']') ++depth;
        if (code[open] == '[' && --depth == 0) break;
      }
      size_t assign = open;
      while (assign > 0 && is_space(code[assign - 1])) --assign;
      if (assign > 0 && code[assign - 1] == '=') d.name = word_before(code, assign - 1).first;
    } else {
      d.name = word_before(code, at).first;
      if (d.name.empty() || not_names.count(d.name)) continue;
    }
    for (const auto& [from, to] : split(code, at + 1, close, true)) {
      std::string param = code.substr(from, to - from);
      param = param.substr(0, param.find('='));
      d.params.push_back(word_before(param, param.size()).first);
      d.textual.push_back(param.find("wchar_t") != std::string::npos || param.find("wstring") != std::string::npos);
    }
    d.begin = body;
    d.end = close_of(code, body);
    out.push_back(std::move(d));
  }
  return out;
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

// `int name = 3;` and the like.
std::map<std::string, long> number_constants(const std::string& code) {
  std::map<std::string, long> out;
  for (size_t at = code.find("int "); at != std::string::npos; at = code.find("int ", at + 1)) {
    size_t i = skip_spaces(code, at + 4);
    const size_t name = i;
    while (i < code.size() && ident_char(code[i])) ++i;
    const std::string word = code.substr(name, i - name);
    i = skip_spaces(code, i);
    if (word.empty() || i >= code.size() || code[i] != '=') continue;
    i = skip_spaces(code, i + 1);
    const size_t digits = i;
    while (i < code.size() && std::isdigit(static_cast<unsigned char>(code[i]))) ++i;
    if (i > digits && skip_spaces(code, i) < code.size() && code[skip_spaces(code, i)] == ';')
      out[word] = std::stol(code.substr(digits, i - digits));
  }
  return out;
}

// Follows the code from the look-ups back to the ids they are given: literals and constants, variables and
// fields through what is stored in them, calls through what they return, parameters by making their function
// a look-up, struct tables by the column of the field read, and ids put together from a number by the range
// the code keeps that number in.
class id_reader {
 public:
  explicit id_reader(std::vector<source> sources) : sources_(std::move(sources)) {
    for (const source& s : sources_)
      for (const auto& [name, value] : s.constants) everywhere_[name].insert(value);
    lookups_ = language_lookups;
  }

  // Reads the code until no new look-up is found; the ids with where each was found.
  std::map<std::string, std::string> read() {
    for (size_t known = 0; known != count_lookups();) {
      known = count_lookups();
      visited_.clear();
      for (const source& s : sources_) {
        for (const auto& [name, ways] : lookups_) read_calls(s, name, ways);
        if (auto local = local_lookups_.find(s.where); local != local_lookups_.end())
          for (const auto& [name, ways] : local->second) read_calls(s, name, ways);
      }
    }
    return ids_;
  }

  // The places the reading could not follow.
  const std::set<std::string>& problems() const { return problems_; }

 private:
  size_t count_lookups() const {
    size_t n = 0;
    for (const auto& [name, ways] : lookups_) n += ways.size();
    for (const auto& [file, local] : local_lookups_)
      for (const auto& [name, ways] : local) n += ways.size();
    return n;
  }

  void read_calls(const source& s, const std::string& name, const std::set<lookup>& ways) {
    const std::string& code = s.code;
    for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
      if ((at > 0 && (ident_char(code[at - 1]) || code[at - 1] == '~')) || !ident_char(code[at])) continue;
      const size_t open = skip_spaces(code, at + name.size());
      if (open >= code.size() || code[open] != '(' || ident_char(code[at + name.size()])) continue;
      if (is_definition(s, open)) continue;
      const auto args = split(code, open + 1, close_of(code, open), false);
      for (const auto& [arity, position] : ways)
        if (args.size() <= arity && position < args.size())
          follow(s, args[position].first, args[position].second, name, 0, true);
    }
  }

  bool is_definition(const source& s, size_t open) const {
    for (const definition& d : s.definitions)
      if (d.open == open) return true;
    return false;
  }

  // The innermost named function or lambda around `at`.
  const definition* enclosing(const source& s, size_t at) const {
    const definition* best = nullptr;
    for (const definition& d : s.definitions)
      if (!d.name.empty() && d.open < at && at < d.end && (!best || d.open > best->open)) best = &d;
    return best;
  }

  void found(const std::string& id, const source& s, const std::string& how) {
    // Text shown as it is, and the pieces an id is put together from, are not ids.
    if (id.empty() || id.front() == '_' || id.back() == '_') return;
    for (char c : id)
      if (!ident_char(c) && c != '+') return;
    ids_.emplace(id, s.where + ": " + how);
  }

  // Reads what the expression from `begin` to `end` can be. An expression that is a text parameter of its
  // function as it is (`param`, `std::move(param)`) makes that function a look-up when `to_lookup`.
  void follow(const source& s, size_t begin, size_t end, const std::string& how, int depth, bool to_lookup) {
    if (depth > 12) return;
    const std::string& code = s.code;
    std::string whole = code.substr(begin, end - begin);
    whole.erase(0, whole.find_first_not_of(" \t\r\n"));
    whole.erase(whole.find_last_not_of(" \t\r\n") + 1);
    if (whole.starts_with("std::move(") && whole.ends_with(")")) whole = whole.substr(10, whole.size() - 11);
    if (to_lookup && !whole.empty() && std::all_of(whole.begin(), whole.end(), ident_char) &&
        add_lookup(s, begin, whole))
      return;
    // A field read as it is (`row.error_text`, `look->text_id`): what is stored in it.
    if (const size_t dot = std::min(whole.rfind('.'), whole.rfind("->")); dot != std::string::npos && dot > 0) {
      const std::string field = whole.substr(whole[dot] == '.' ? dot + 1 : dot + 2);
      std::string path = whole;
      for (char& c : path)
        if (c == '.' || c == '-' || c == '>') c = '_';
      if (!field.empty() && std::all_of(path.begin(), path.end(), ident_char)) {
        follow_field(s, field, how, depth);
        return;
      }
    }
    for (size_t i = begin; i < end; ++i) {
      const char c = code[i];
      if (c == 'L' && i + 1 < end && code[i + 1] == '"' && (i == 0 || !ident_char(code[i - 1]))) {
        const size_t close = literal_end(code, i + 1);
        const std::string text = code.substr(i + 2, close - i - 2);
        i = close;
        if (!text.empty() && text.back() == '_') i = built_from_number(s, i, end, text, how);
        found(text, s, how);
      } else if (c == '"') {
        i = literal_end(code, i);
      } else if (ident_char(c) && (i == 0 || !ident_char(code[i - 1])) &&
                 !std::isdigit(static_cast<unsigned char>(c))) {
        size_t stop = i;
        while (stop < end && ident_char(code[stop])) ++stop;
        const std::string word = code.substr(i, stop - i);
        const std::string lead = code.substr(i >= 2 ? i - 2 : 0, i >= 2 ? 2 : i);
        const size_t after = skip_spaces(code, stop);
        const bool call = after < end && code[after] == '(';
        i = stop - 1;
        if (lead == "::" && !call) {
          if (auto all = everywhere_.find(word); all != everywhere_.end() && all->second.size() == 1)
            found(*all->second.begin(), s, how);
        } else if (lead.ends_with(".") || lead == "->") {
          continue;
        } else if (call) {
          if (follow_returns(word, how, depth)) i = close_of(code, after);
        } else if (!parameter_at(s, i, word)) {
          // A constant of the file; a local `const wchar_t* name = L"..."` may be given other values later.
          if (auto constant = s.constants.find(word); constant != s.constants.end()) found(constant->second, s, how);
          follow_variable(s, i, word, how, depth);
        }
      }
    }
  }

  bool parameter_at(const source& s, size_t at, const std::string& word) const {
    const definition* d = enclosing(s, at);
    return d && std::find(d->params.begin(), d->params.end(), word) != d->params.end();
  }

  // A text parameter of the function around makes the function a look-up at that place.
  bool add_lookup(const source& s, size_t at, const std::string& word) {
    const definition* d = enclosing(s, at);
    if (!d) return false;
    for (size_t p = 0; p < d->params.size(); ++p) {
      if (d->params[p] != word) continue;
      if (d->textual[p]) (d->lambda ? local_lookups_[s.where] : lookups_)[d->name].insert({d->params.size(), p});
      return true;
    }
    return false;
  }

  // What the definitions of `name` in the program return; false when the program defines none.
  bool follow_returns(const std::string& name, const std::string& how, int depth) {
    bool defined = false;
    for (const source& s : sources_)
      for (const definition& d : s.definitions) {
        if (d.name != name) continue;
        defined = true;
        if (!visited_.insert("return " + s.where + " " + std::to_string(d.open)).second) continue;
        for (size_t at = s.code.find("return", d.begin); at < d.end; at = s.code.find("return", at + 1)) {
          if (ident_char(s.code[at - 1]) || ident_char(s.code[at + 6])) continue;
          follow(s, at + 6, expression_end(s.code, at + 6), how, depth + 1, false);
        }
      }
    return defined;
  }

  // Where the expression that starts at `at` ends: its ";", or a "," or bracket that closes around it.
  static size_t expression_end(const std::string& code, size_t at) {
    int depth = 0;
    for (size_t i = at; i < code.size(); ++i) {
      const char c = code[i];
      if (c == '"') {
        i = literal_end(code, i);
      } else if (c == '(' || c == '{' || c == '[') {
        ++depth;
      } else if (c == ')' || c == '}' || c == ']') {
        if (--depth < 0) return i;
      } else if ((c == ';' || c == ',') && depth == 0) {
        return i;
      }
    }
    return code.size();
  }

  // The values stored in a variable in the function around: its assignments and a range loop's elements.
  void follow_variable(const source& s, size_t at, const std::string& name, const std::string& how, int depth) {
    const definition* d = enclosing(s, at);
    const size_t begin = d ? d->begin : 0, end = d ? d->end : s.code.size();
    if (!visited_.insert("variable " + s.where + " " + std::to_string(begin) + " " + name).second) return;
    for_each_store(s, begin, end, name, false, how, depth);
  }

  // The values stored in a field anywhere, and the column of the field in the file's struct tables.
  void follow_field(const source& s, const std::string& name, const std::string& how, int depth) {
    if (visited_.insert("field " + name).second)
      for (const source& other : sources_) for_each_store(other, 0, other.code.size(), name, true, how, depth);
    if (visited_.insert("table " + s.where + " " + name).second) follow_tables(s, name, how, depth);
  }

  // The stores into `name` between `begin` and `end`. A field's own class stores it without a "." or "->":
  // such a store is followed only for the parameter it may hand on, since a local of that name could be
  // anything.
  void for_each_store(const source& s, size_t begin, size_t end, const std::string& name, bool field,
                      const std::string& how, int depth) {
    const std::string& code = s.code;
    for (size_t at = code.find(name, begin); at != std::string::npos && at < end; at = code.find(name, at + 1)) {
      if ((at > 0 && ident_char(code[at - 1])) || ident_char(code[at + name.size()])) continue;
      const std::string lead = code.substr(at >= 2 ? at - 2 : 0, at >= 2 ? 2 : at);
      const bool member = lead.ends_with(".") || lead == "->";
      if (lead == "::" || (member && !field)) continue;
      const size_t after = skip_spaces(code, at + name.size());
      if (after + 1 >= code.size()) continue;
      const size_t value = after + 1, value_end = expression_end(code, after + 1);
      if (code[after] == '=' && code[after + 1] != '=' && field && !member) {
        std::string whole = code.substr(value, value_end - value);
        whole.erase(0, whole.find_first_not_of(" \t\r\n"));
        if (whole.starts_with("std::move(")) whole = whole.substr(10, whole.find(')') - 10);
        whole.erase(whole.find_last_not_of(" \t\r\n") + 1);
        add_lookup(s, at, whole);
      } else if (code[after] == '=' && code[after + 1] != '=') {
        follow(s, value, value_end, how, depth + 1, true);
      } else if (!field && code[after] == ':' && code[after + 1] != ':' && code[after - 1] != ':') {
        follow(s, value, value_end, how, depth + 1, true);
      }
    }
  }

  // `struct ... { ...; const wchar_t* text_id; ... }` and its tables: the field's place in each row.
  void follow_tables(const source& s, const std::string& field, const std::string& how, int depth) {
    const std::string& code = s.code;
    for (size_t at = code.find("struct"); at != std::string::npos; at = code.find("struct", at + 1)) {
      if ((at > 0 && ident_char(code[at - 1])) || ident_char(code[at + 6])) continue;
      size_t i = skip_spaces(code, at + 6);
      const size_t name_begin = i;
      while (i < code.size() && ident_char(code[i])) ++i;
      const std::string name = code.substr(name_begin, i - name_begin);
      i = skip_spaces(code, i);
      if (i >= code.size() || code[i] != '{') continue;
      const size_t close = close_of(code, i);
      std::vector<std::string> fields;
      size_t from = i + 1;
      for (size_t j = i + 1; j <= close; ++j) {
        if (code[j] == '{' || code[j] == '(') {
          j = close_of(code, j);
        } else if (code[j] == ';' || j == close) {
          std::string member = code.substr(from, j - from);
          if (member.find('(') == std::string::npos) {
            member = member.substr(0, std::min(member.find('='), member.find('{')));
            if (!word_before(member, member.size()).first.empty())
              fields.push_back(word_before(member, member.size()).first);
          }
          from = j + 1;
        }
      }
      const auto column = std::find(fields.begin(), fields.end(), field);
      if (column == fields.end()) continue;
      const size_t k = static_cast<size_t>(column - fields.begin());
      // The rows: a table declared with the struct, tables and rows of its name.
      std::vector<size_t> tables{close + 1};
      if (!name.empty())
        for (size_t use = code.find(name, close); use != std::string::npos; use = code.find(name, use + 1))
          if (!ident_char(code[use - 1]) && !ident_char(code[use + name.size()])) tables.push_back(use + name.size());
      for (size_t table : tables) {
        // `{...}` right away is one row; `[const] name[] = {{...}, ...}` is a table of rows.
        size_t j = skip_spaces(code, table);
        if (j < code.size() && code[j] == '{') {
          read_row(s, j, k, how, depth);
          continue;
        }
        if (code.compare(j, 5, "const") == 0) j = skip_spaces(code, j + 5);
        while (j < code.size() && ident_char(code[j])) ++j;
        j = skip_spaces(code, j);
        if (j < code.size() && code[j] == '[') j = skip_spaces(code, close_of(code, j) + 1);
        if (j >= code.size() || code[j] != '=') continue;
        j = skip_spaces(code, j + 1);
        if (j >= code.size() || code[j] != '{') continue;
        for (const auto& [row_begin, row_end] : split(code, j + 1, close_of(code, j), false)) {
          const size_t row = skip_spaces(code, row_begin);
          if (row < row_end && code[row] == '{') read_row(s, row, k, how, depth);
        }
      }
    }
  }

  void read_row(const source& s, size_t open, size_t column, const std::string& how, int depth) {
    const auto cells = split(s.code, open + 1, close_of(s.code, open), false);
    if (column < cells.size()) follow(s, cells[column].first, cells[column].second, how, depth + 1, false);
  }

  // `L"prefix_" + std::to_wstring(n) + L"_suffix"`: every id of the numbers the code keeps n between, from
  // its checks (`n < 0 || n > highest`). Returns where the reading goes on.
  size_t built_from_number(const source& s, size_t at, size_t end, const std::string& prefix, const std::string& how) {
    const std::string& code = s.code;
    const std::string number = "std::to_wstring(";
    size_t i = skip_spaces(code, at + 1);
    if (i >= end || code[i] != '+') return at;
    i = skip_spaces(code, i + 1);
    if (code.compare(i, number.size(), number) != 0) return at;
    const size_t close = close_of(code, i + number.size() - 1);
    const std::string variable = code.substr(i + number.size(), close - i - number.size());
    i = skip_spaces(code, close + 1);
    std::string suffix;
    size_t last = close;
    if (i < end && code[i] == '+') {
      const size_t quote = skip_spaces(code, i + 1);
      if (code.compare(quote, 2, "L\"") == 0) {
        last = literal_end(code, quote + 1);
        suffix = code.substr(quote + 2, last - quote - 2);
      }
    }
    const definition* d = enclosing(s, at);
    const size_t from = d ? d->begin : 0;
    const auto bound = [&](const std::string& op) -> std::optional<long> {
      const std::string key = variable + " " + op + " ";
      const size_t found_at = code.find(key, from);
      if (found_at == std::string::npos || found_at > at) return std::nullopt;
      size_t j = found_at + key.size();
      size_t stop = j;
      while (stop < code.size() && ident_char(code[stop])) ++stop;
      const std::string value = code.substr(j, stop - j);
      if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0]))) return std::stol(value);
      if (auto constant = s.numbers.find(value); constant != s.numbers.end()) return constant->second;
      return std::nullopt;
    };
    const std::optional<long> low = bound("<"), high = bound(">");
    if (!low || !high || *high < *low || *high - *low > 1000) {
      problems_.insert(s.where + ": the numbers of \"" + prefix + "\" + " + variable +
                       " have no bounds the test can read");
      return last;
    }
    for (long n = *low; n <= *high; ++n) found(prefix + std::to_string(n) + suffix, s, how + " (built from a number)");
    return last;
  }

  std::vector<source> sources_;
  std::map<std::string, std::set<std::string>> everywhere_;
  std::map<std::string, std::set<lookup>> lookups_;
  std::map<std::string, std::map<std::string, std::set<lookup>>> local_lookups_;  // lambdas, by file
  std::set<std::string> visited_;
  std::map<std::string, std::string> ids_;
  std::set<std::string> problems_;
};

// The sources of the console's parts that can reach the language: those with a source that names the
// skin engine (the GUI layer, the control client and the core module never see it).
std::vector<source> read_sources(const std::string& root) {
  std::map<std::string, std::vector<source>> parts;
  std::set<std::string> reaching;
  for (const fs::path& path : program_sources(root)) {
    source s;
    s.where = path.lexically_relative(root).string();
    s.code = code_of(read_all(path));
    const std::string part = s.where.substr(0, s.where.find('/', s.where.find('/') + 1));
    if (s.code.find("ISkinEngine") != std::string::npos || s.code.find("CSkinManager") != std::string::npos)
      reaching.insert(part);
    s.constants = wide_constants(s.code);
    s.numbers = number_constants(s.code);
    s.definitions = definitions_of(s.code);
    parts[part].push_back(std::move(s));
  }
  std::vector<source> out;
  for (const std::string& part : reaching)
    for (source& s : parts[part]) out.push_back(std::move(s));
  return out;
}

}  // namespace

source_text_ids ReadTextIdsOfTheSources(const std::string& root) {
  id_reader reader(read_sources(root));
  source_text_ids out;
  out.ids = reader.read();
  out.problems = reader.problems();
  return out;
}

}  // namespace pls

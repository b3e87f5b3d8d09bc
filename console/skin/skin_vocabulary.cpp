// The vocabularies: every word of a skin or language document that carries meaning, with its number.
#include <initializer_list>
#include <utility>

#include "console/skin/description_format.h"
#include "console/skin/skin_manager.h"

namespace pls {
namespace {

using row = std::pair<const char*, int32_t>;

// Insert, never overwrite: a word registered twice keeps its first number.
void fill(skin_vocabulary& words, std::initializer_list<row> rows) {
  // A repeated word is dropped without a signal, so the earlier row wins within one list, and
  // running the registration again leaves filled tables as they were.
  for (const auto& [word, number] : rows) words.emplace(word, number);
}

}  // namespace

// Fills the member tables that ParseBool and the flag parsers look words up in, so it has to run
// before them: on empty tables ParseBool returns its default and each flag list gives 0. An
// override that calls this first can add words but cannot renumber the ones listed here, since the
// first number stays.
void CSkinManager::RegisterVocabulary() {
  fill(StateSectionKinds, {{"states", 0}, {"state_item", 1}});
  fill(InfoAttributeKinds,
       {{"language", 0}, {"skin_version", 1}, {"client_version", 2}, {"leng_id", 3}, {"default_font", 4}});
  // The numbers come from the description format's constants, not from the row order, so rows can
  // be moved freely while a changed constant changes what a word yields. "button", "edit" and
  // "item" appear again in SubElementKinds with the same constants; keep both tables in step.
  fill(ElementTypes, {{"static", desc::code_static},
                      {"img", desc::code_img},
                      {"img_level", desc::code_img_level},
                      {"tooltip", desc::code_tooltip},
                      {"button", desc::code_button},
                      {"edit", desc::code_edit},
                      {"rich", desc::code_rich},
                      {"listbox", desc::code_listbox},
                      {"list", desc::code_list_view},
                      {"combo", desc::code_combo},
                      {"combo_color", desc::code_combo_color},
                      {"animate", desc::code_animate},
                      {"tree", desc::code_tree},
                      {"webbrowser", desc::code_webbrowser},
                      {"slider", desc::code_slider},
                      {"ipaddress", desc::code_ipaddress},
                      {"tree_ex", desc::code_tree_ex},
                      {"static_link", desc::code_static_link},
                      {"groupbox", desc::code_groupbox},
                      {"combo_spec", desc::code_combo_spec},
                      {"img_animation", desc::code_img_animation},
                      {"progressbar", desc::code_progressbar},
                      {"progressbar_ex", desc::code_progressbar_ex},
                      {"container", desc::code_container},
                      {"splitter", desc::code_splitter},
                      {"radio_buttons", desc::code_radio_buttons},
                      {"list_ex", desc::code_list_ex},
                      {"menubar", desc::code_menubar},
                      {"tab_control", desc::code_tab_control},
                      {"smile", desc::type_smile},
                      {"imgset", desc::code_imgset},
                      {"item_pos", desc::code_item_pos},
                      {"item_tree_ex", desc::code_item_tree_ex},
                      {"item", desc::type_item},
                      {"fillrect", desc::type_fillrect},
                      {"internal_dialog", desc::type_internal_dialog},
                      {"sample_item_list_ex", desc::code_sample_item_list_ex},
                      {"item_list_ex", desc::code_item_list_ex}});
  // A number has meaning only together with its table: "menu" is 7 here but 36 among the
  // attributes.
  fill(TopLevelTypes, {{"dialog", 0},
                       {"simple_dialog", 1},
                       {"stringset", 2},
                       {"pictureset", 3},
                       {"mainwindow", 4},
                       {"settings_dialog", 5},
                       {"wizard_dialog", 6},
                       {"menu", 7},
                       {"imwindow", 8},
                       {"smileset", 9},
                       {"bindingset", 10}});
  // The numbers run from 0 to 58 without gaps or repeats, so a new word needs a number of its own.
  // Since 0 belongs to "id", a lookup has to be judged by whether the word was found, not by a
  // non-zero number.
  fill(AttributeKinds, {{"id", 0},
                        {"xoffset_l", 1},
                        {"xoffset_r", 2},
                        {"yoffset_t", 3},
                        {"yoffset_b", 4},
                        {"depend_id", 5},
                        {"depend_align", 6},
                        {"align", 7},
                        {"visible", 8},
                        {"transparent", 9},
                        {"text", 10},
                        {"path", 11},
                        {"color", 12},
                        {"bgcolor", 13},
                        {"id_num", 14},
                        {"nomove", 15},
                        {"flags", 16},
                        {"txtflags", 17},
                        {"fontflags", 18},
                        {"menuflags", 19},
                        {"fontsize", 20},
                        {"font", 21},
                        {"tooltiptext", 22},
                        {"tooltipid", 23},
                        {"url", 24},
                        {"width", 25},
                        {"height", 26},
                        {"path_check", 27},
                        {"path_disable", 28},
                        {"min_width", 29},
                        {"min_height", 30},
                        {"max_width", 31},
                        {"max_height", 32},
                        {"def_width", 33},
                        {"def_height", 34},
                        {"offset", 35},
                        {"menu", 36},
                        {"active", 37},
                        {"text_id", 38},
                        {"minsize_lt", 39},
                        {"minsize_rb", 40},
                        {"bg_pic_path", 41},
                        {"angl_pic_path", 42},
                        {"color_over", 43},
                        {"color_help", 44},
                        {"color_punish", 45},
                        {"color_punish_over", 46},
                        {"color_extended", 47},
                        {"color_extended_over", 48},
                        {"color_owner", 49},
                        {"color_owner_over", 50},
                        {"timer", 51},
                        {"limit", 52},
                        {"tooltiptext_id", 53},
                        {"hsb_group", 54},
                        {"id_default", 55},
                        {"id_state", 56},
                        {"filter", 57},
                        {"transparent_wnd", 58}});
  // "check" is a truth value here, while FlagWords and MenuFlagWords give the same word a bit
  // (0x200 and 0x40000).
  fill(BooleanWords, {{"true", 1}, {"false", 0}, {"check", 1}, {"uncheck", 0}});
  // Several words share a bit, so the result does not tell which one was written: "left" and
  // "disable" both give 0x1, and six words give 0x100. Whoever reads the bits must already know
  // which meaning applies. "left_top" is a word of its own with 0x800, not a short form of
  // "left|top", which gives 0x3.
  fill(FlagWords, {{"left", 0x1},
                   {"disable", 0x1},
                   {"top", 0x2},
                   {"transparent", 0x2},
                   {"right", 0x4},
                   {"border", 0x4},
                   {"bottom", 0x8},
                   {"visible", 0x8},
                   {"hresize", 0x10},
                   {"vresize", 0x20},
                   {"hcenter", 0x40},
                   {"vcenter", 0x80},
                   {"default", 0x100},
                   {"multiline", 0x100},
                   {"autoresize", 0x100},
                   {"bold", 0x100},
                   {"nomultiple", 0x100},
                   {"horizontal", 0x100},
                   {"check", 0x200},
                   {"underline", 0x200},
                   {"underline_break", 0x200},
                   {"interpolation", 0x200},
                   {"vertical", 0x200},
                   {"editable", 0x200},
                   {"radio", 0x400},
                   {"number", 0x400},
                   {"italic", 0x400},
                   {"fulldrag", 0x400},
                   {"left_top", 0x800},
                   {"groupbox", 0x800},
                   {"sort", 0x800},
                   {"link", 0x1000},
                   {"right_bottom", 0x1000},
                   {"singlepanel", 0x2000},
                   {"tabbutton", 0x2000},
                   {"readonly", 0x2000},
                   {"hasnotfocus", 0x4000},
                   {"textfocus", 0x8000},
                   {"hasmenu", 0x40000},
                   {"focusover", 0x80000},
                   {"hide_msg", 0x100000},
                   {"hide_kill_focus", 0x200000}});
  // These bits start at 0x10000 and leave the low 16 clear. "disable", "check" and "bold" have
  // other values in FlagWords, so a menu list read through that table would set the wrong bits:
  // "disable" would give 0x1 instead of 0x20000.
  fill(MenuFlagWords, {{"separator", 0x10000}, {"disable", 0x20000}, {"check", 0x40000}, {"bold", 0x80000}});
  // The three words have the same bits as in FlagWords, but other words are unknown here:
  // "left|bold" gives 0x100, where FlagWords gives 0x101.
  fill(FontFlagWords, {{"bold", 0x100}, {"underline", 0x200}, {"italic", 0x400}});
  // "top" and "left" are known words that set no bit, so a list holding only these gives 0, just
  // as an empty or unknown one does. "right" is 0x2 here and 0x4 in FlagWords.
  fill(TextFlagWords, {{"top", 0x0},
                       {"left", 0x0},
                       {"bottom", 0x8},
                       {"right", 0x2},
                       {"hcenter", 0x1},
                       {"vcenter", 0x4},
                       {"elapses", 0x8000}});
  fill(MenuNodeTypes, {{"menupopup", desc::code_sub_menu}, {"menuitem", desc::type_menu_item}});
  // Words match as spelled, so the pressed image is found under "pres" only.
  fill(StateImageKinds, {{"static", 0}, {"normal", 1}, {"over", 2}, {"pres", 3}, {"disable", 4}});
  // Plain numbers and format constants share this table; 0 and 1 stay unambiguous only while none
  // of the three constants takes those values.
  fill(SubElementKinds, {{"normal", 0},
                         {"disable", 1},
                         {"button", desc::code_button},
                         {"edit", desc::code_edit},
                         {"item", desc::type_item}});
}

// The word must match exactly, with no trimming or case folding, so callers lower-case it first.
// An unregistered word yields the caller's default instead of an error.
bool CSkinManager::ParseBool(const std::string& word, bool default_value) {
  int32_t number = 0;
  if (!find_word(BooleanWords, word, number)) return default_value;
  // Any non-zero number counts as true, which also covers words a subclass may add.
  return number != 0;
}

// Pieces between bars, empty ones dropped, nothing trimmed: " top" is not a word.
uint32_t CSkinManager::ParseFlagList(const std::string& list, const skin_vocabulary& words) {
  uint32_t result = 0;
  size_t start = 0;
  // The last piece has no bar after it, so bar becomes the list's size and start ends one past it,
  // which stops the loop. An empty list makes one pass and adds nothing.
  while (start <= list.size()) {
    size_t bar = list.find('|', start);
    if (bar == std::string::npos) bar = list.size();
    // In "left||top|" the pieces start at 0, 5, 6 and 10; those at 5 and 10 are empty and skipped,
    // leaving 0x1 | 0x2 = 0x3.
    if (bar > start) {
      int32_t number = 0;
      // An unknown piece is ignored and the rest of the list still counts. Combining with OR makes
      // order and repeats irrelevant.
      if (find_word(words, list.substr(start, bar - start), number)) result |= static_cast<uint32_t>(number);
    }
    start = bar + 1;
  }
  return result;
}

// The four wrappers differ only in their table; each expects a list that is already in lower case.
uint32_t CSkinManager::ParseFlags(std::string list) { return ParseFlagList(list, FlagWords); }
uint32_t CSkinManager::ParseMenuFlags(std::string list) { return ParseFlagList(list, MenuFlagWords); }
uint32_t CSkinManager::ParseFontFlags(std::string list) { return ParseFlagList(list, FontFlagWords); }
uint32_t CSkinManager::ParseTextFlags(std::string list) { return ParseFlagList(list, TextFlagWords); }

}  // namespace pls

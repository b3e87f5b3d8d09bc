// The console's own skin and language as the program carries them: loaded from this program's resources
// the way the console starts, they hold every name, layout state, picture and text the console asks for.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/gui/controls/avi_clip.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/skin/console/console_skin_manager.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/description_format.h"
#include "console/skin/image_engine.h"
#include "console/skin/image_ts.h"
#include "console/skin/skin_xml.h"
#include "console/skin/text_utils.h"

namespace pls {
namespace {

// One named node of a description: its kind, its parent's name and its layout states in order.
struct node_info {
  int code = 0;
  std::string parent;
  std::vector<std::string> states;
  CParamBag description;
};

// List entries are numbered from 1, so the loop runs up to and including GetCount. The names keep
// the order of the list, which lets the tests compare order as well as content.
std::vector<std::string> state_names(const CParamBag& list) {
  std::vector<std::string> out;
  for (int i = 1; i <= static_cast<int>(list.GetCount()); ++i)
    out.push_back(list.Get(i).GetBag().Get(desc::key_state_name).GetString());
  return out;
}

// Declared ahead because collect and collect_list call each other to walk the tree.
void collect(const CParamBag& node, const std::string& parent, std::map<std::string, node_info>& out);

// Passes each child on under the same parent name, in the order of the list; an empty list adds
// nothing.
void collect_list(const CParamBag& list, const std::string& parent, std::map<std::string, node_info>& out) {
  for (int i = 1; i <= static_cast<int>(list.GetCount()); ++i) collect(list.Get(i).GetBag(), parent, out);
}

// Walks a description depth first and files each node under its name. The map has one entry per
// name, so a name that comes up again overwrites the kind, parent and description filed before,
// and a lookup gives the node visited last.
void collect(const CParamBag& node, const std::string& parent, std::map<std::string, node_info>& out) {
  const std::string name = node.Get(desc::key_name).GetString();
  node_info& info = out[name];
  info.code = node.GetCode();
  info.parent = parent;
  info.description = node;
  switch (node.GetCode()) {
    // These four kinds keep their states and children under the same two keys. A further kind with
    // children needs a case here, or everything below it stays out of the map and cannot be found
    // by name.
    case desc::code_window:
    case desc::code_container:
    case desc::code_radio_buttons:
    case 100:  // rangebar
      info.states = state_names(node.Get(desc::key_states).GetBag());
      collect_list(node.Get(desc::key_children).GetBag(), name, out);
      break;
    case desc::code_splitter: {
      // A splitter holds its children in three panes rather than in one list. The panes get fixed
      // names here so that the tests can ask for them as parents; with fixed names, the map has
      // room for the panes of one splitter only.
      const char* panes[] = {"splitter_pane_lt", "splitter_pane_center", "splitter_pane_rb"};
      for (int k = 0; k < 3; ++k) {
        // Relies on the three pane keys being consecutive and in the order of the names above: k =
        // 2 reads key_splitter_pane_lt + 2 and files it as splitter_pane_rb.
        CParamBag pane = node.Get(desc::key_splitter_pane_lt + k).GetBag();
        // The pane gets the splitter as its parent and is filed as code_list, whatever code its
        // own bag has. Its states and children sit under keys for panes, not under the ones
        // windows use.
        out[panes[k]] = {desc::code_list, name, state_names(pane.Get(desc::key_pane_states).GetBag()), pane};
        collect_list(pane.Get(desc::key_pane_children).GetBag(), panes[k], out);
      }
      break;
    }
    // Other kinds are treated as leaves: they are filed above, and nothing below them is visited.
    default: break;
  }
}

class builtin_skin : public ::testing::Test {
 protected:
  // Builds the objects once for all tests, in the order they need each other: the pictures go to
  // the engine, the engine goes to the skin, and Init must have loaded the skin before its main
  // window can be walked. The tests share these objects, so a test that changed the skin would
  // affect those that run after it.
  static void SetUpTestSuite() {
    images_ = new CImageEngine(nullptr);
    engine_ = new testing::fake_engine(images_);
    // The program's own module, as the console's GUI engine hands it to the facade.
    skin_ = new CSkinEngine(GetModuleHandleW(nullptr), engine_);
    // The two folders are meant to be absent, so that the skin and the language come from the
    // resources and not from files on the machine that runs the test.
    skin_->Init(L"/nonexistent/Skin", L"/nonexistent/DataLanguagePack");
    // Files the whole tree of window 201, with an empty parent name for its root. The lookups by
    // name answer from this map alone, so they do not find controls of the templates or of the
    // about window.
    collect(skin_->GetWindowDescription(201), "", *nodes_);
  }
  static void TearDownTestSuite() {
    // Deletes in the reverse order of building, since the skin was given the engine and the engine
    // was given the pictures.
    delete skin_;
    delete engine_;
    delete images_;
  }
  // Null means that the main window's tree has no node of that name. The pointer leads into the
  // map, whose entries stay in place once set-up has filled it, so a test can hold on to it.
  const node_info* node(const std::string& name) {
    auto it = nodes_->find(name);
    return it == nodes_->end() ? nullptr : &it->second;
  }

  static inline CImageEngine* images_;
  static inline testing::fake_engine* engine_;
  static inline CSkinEngine* skin_;
  static inline std::map<std::string, node_info>* nodes_ = new std::map<std::string, node_info>;
};

// Every nested bag of a description, read as the skin reader stored it, equals the one read back from the
// description's bytes (what a reader got when nested bags were kept only as bytes); recursively. The
// description itself was never written out, so only its values without bytes are not in `from_bytes`.
void expect_reads_as_its_bytes(const CParamBag& stored, const CParamBag& from_bytes, const std::string& path,
                               bool top = false) {
  // Keys are removed from a copy, because the loop below walks the values of the stored bag and
  // taking keys out of that same bag could break the walk.
  CParamBag written = stored;
  if (top)
    for (const auto& [key, value] : stored.Values())
      if (value.GetLength() == 0) written.Remove(key);
  // A failed ASSERT leaves this call only. The caller goes on with its next key, so one run can
  // report mismatches in several branches of a description.
  ASSERT_EQ(written.GetCount(), from_bytes.GetCount()) << path;
  ASSERT_EQ(written, from_bytes) << path;
  for (const auto& [key, value] : written.Values()) {
    CParamBag nested;
    // Nothing here tells a nested bag from a plain value, so the bytes are tried: they must parse
    // as a bag and write back to exactly the same bytes. A text or number that fails either test
    // is skipped, having been compared with its whole bag above.
    if (!nested.Parse(value.GetBytes()) || nested.Serialize() != value.GetBytes()) continue;
    const CParamBag read = value.GetBag();
    EXPECT_EQ(read.GetCode(), nested.GetCode()) << path << "/" << key;
    // The path grows with each level, so a mismatch inside key 3 of key 12 of the main window is
    // reported at "main window/12/3". The last argument stays false, since a nested bag must match
    // its bytes in full.
    expect_reads_as_its_bytes(read, nested, path + "/" + std::to_string(key));
  }
}

TEST_F(builtin_skin, nested_descriptions_read_the_same_as_from_their_bytes) {
  const struct {
    const char* what;
    CParamBag description;
  } entries[] = {{"main window", skin_->GetWindowDescription(201)},
                 {"template 1", skin_->GetWindowDescription(1)},
                 {"template 2", skin_->GetWindowDescription(2)},
                 {"template 224", skin_->GetWindowDescription(224)},
                 {"about", skin_->GetWindowDescriptionByName(L"about_dlg")},
                 {"edit tooltip", skin_->manager().GetNamedDescription(L"tooltip_edit")},
                 {"bindings", skin_->GetBindings()}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.what);
    // An empty description would pass the comparison below without checking anything.
    EXPECT_GT(e.description.GetCount(), 0u);
    CParamBag from_bytes;
    // The parsed copy is the reference for the comparison, so the test ends here if the written
    // form cannot be read back.
    ASSERT_TRUE(from_bytes.Parse(e.description.Serialize()));
    expect_reads_as_its_bytes(e.description, from_bytes, e.what, true);
  }
}

// The built-in documents are read without the depth and width scans outside documents get: they must
// stay within the limits those scans hold the others to.
TEST_F(builtin_skin, the_built_in_documents_stay_within_the_limits_of_outside_ones) {
  // The first element spells out std::pair so that the braced second one can be converted to the
  // same type. Each pair is a resource type and the number of the resource within it.
  for (const auto& [type, number] : {std::pair{L"SKIN", builtin_skin_resource}, {L"LANG", builtin_language_resource}}) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(number), type);
    ASSERT_TRUE(found);
    // The archive is binary and may hold zero bytes, so the string is built from a pointer and a
    // size. The memory behind the pointer belongs to the loaded module and is not freed here.
    const std::string archive(static_cast<const char*>(LockResource(LoadResource(module, found))),
                              SizeofResource(module, found));
    std::string document;
    // The archive must give up its document before anything is measured, as an empty string would
    // stay within both limits and prove nothing.
    ASSERT_EQ(images_->ExtractXmlFromZip(archive, document), 1);
    EXPECT_LE(xml_nesting_depth(document), skin_xml_max_depth);
    EXPECT_LE(xml_widest_element(document), skin_xml_max_attributes);
    TiXmlDocument scanned;
    // Parsing comes after the two measurements, so a document beyond a limit is reported with its
    // depth or width and not merely as one that failed to parse.
    EXPECT_TRUE(parse_skin_xml(document, scanned));
  }
}

TEST_F(builtin_skin, root_attributes_texts_font_and_the_about_template) {
  EXPECT_EQ(skin_->GetText(L"ok"), L"OK");
  EXPECT_EQ(skin_->GetText(L"main_caption"), L"Pelorin Server");
  EXPECT_EQ(skin_->GetDefaultFont(), L"Arial");
  EXPECT_EQ(skin_->GetSkinVersion(), 200);
  EXPECT_EQ(skin_->manager().skin_info().language, L"English");
  EXPECT_EQ(skin_->manager().language_info().language, L"English");
  // The language reports a skin version of 100 while GetSkinVersion gives 200: they are separate
  // values and need not be equal.
  EXPECT_EQ(skin_->manager().language_info().skin_version, 100);
  EXPECT_EQ(skin_->GetText(L"statuses"), L"statuses_\\state%s%d%d%d.png");
  // The templates built in code after the built-in skin loaded.
  EXPECT_EQ(skin_->GetWindowDescription(1).GetCode(), desc::code_window);
  EXPECT_EQ(skin_->GetWindowDescription(2).GetCode(), desc::code_window);
  EXPECT_EQ(skin_->GetWindowDescription(224).GetCode(), desc::code_window);
  EXPECT_EQ(skin_->GetWindowDescriptionByName(L"about_dlg").GetCode(), desc::code_window);
  // The shared edit tooltip.
  CParamBag tip = skin_->manager().GetNamedDescription(L"tooltip_edit");
  EXPECT_EQ(tip.GetCode(), desc::code_tooltip);
  // The expected title and text are looked up, not written out. Rewording the language keeps this
  // test valid, while a tooltip that no longer takes its words from these two texts fails.
  EXPECT_EQ(tip.Get(desc::key_tooltip_title).GetWString(), skin_->GetText(L"tt_unacceptable_character"));
  EXPECT_EQ(tip.Get(desc::key_tooltip_text).GetWString(), skin_->GetText(L"tt_tooltip_text_for_edit"));
}

// The close box's question without a tray says what quitting does to the local server, and only that: a
// server the console started in the background is asked to quit with it; one in a terminal or a service
// keeps running.
TEST_F(builtin_skin, the_exit_question_says_which_local_server_stops_and_which_keeps_running) {
  const std::wstring text = skin_->GetText(L"sd_question_exit_console");
  // A reverse search from position 0 can match only at the very start, so a result of 0 means that
  // the text begins with the question. Words found further in would give npos.
  EXPECT_EQ(text.rfind(L"Exit the console?", 0), 0u);
  EXPECT_NE(text.find(L"in the background"), std::wstring::npos);
  EXPECT_NE(text.find(L"keeps running"), std::wstring::npos);
  // Unlike the two searches above, this one must find nothing.
  EXPECT_EQ(text.find(L"as an application stops"), std::wstring::npos);
}

TEST_F(builtin_skin, forty_one_bindings_in_the_order_of_the_control_names) {
  CParamBag bindings = skin_->GetBindings();
  // The bindings lie flat in one bag, the control's name at an odd key and the name it is bound to
  // at the even key after it, so 41 bindings make 82 values.
  ASSERT_EQ(bindings.GetCount(), 82u);
  EXPECT_EQ(bindings.Get(1).GetWString(), L"remote_access_allow_ip_list_list");
  EXPECT_EQ(bindings.Get(2).GetWString(), L"remote_allowed_ips");
  std::wstring previous;
  // Visits the odd keys 1, 3, 5 and so on to 81, which are the 41 control names. The strict
  // comparison proves that they are sorted and also that no control is bound twice; the empty
  // starting value sorts before any name.
  for (int i = 1; i <= 81; i += 2) {
    std::wstring control = bindings.Get(i).GetWString();
    EXPECT_LT(previous, control);
    previous = control;
    // Every bound control stands in the main window.
    EXPECT_NE(node(utf8_from_wide_until_nul(control)), nullptr) << utf8_from_wide_until_nul(control);
  }
  EXPECT_EQ(skin_->manager().bindings_table().at(L"settings_general_common_show_popup_notifications_chek"),
            L"show_popup_notification");
}

TEST_F(builtin_skin, every_picture_id_decodes_at_its_size) {
  EXPECT_EQ(skin_->GetPicturePath(L"popup_close"), L"skin:popup\\popup_close.png");
  // The ids are gathered in one list, the numbered families by loops and the rest by name, so that
  // their number can be held against the skin's own table before each one is loaded.
  std::vector<std::wstring> ids;
  for (int i = 1; i <= 6; ++i) ids.push_back(L"animation_stap" + std::to_wstring(i));
  for (int i = 1; i <= 15; ++i) ids.push_back(L"animate_synchronizing" + std::to_wstring(i));
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) ids.push_back(L"popup_" + std::to_wstring(r) + L"_" + std::to_wstring(c));
  for (const wchar_t* id : {L"animation_stap_enable",
                            L"animation_stap_disable",
                            L"warning_icon",
                            L"error_icon",
                            L"question_icon",
                            L"default_icon_16",
                            L"default_icon_24",
                            L"default_icon_32",
                            L"default_icon_48",
                            L"menu_about",
                            L"menu_exit",
                            L"menu_disconnect",
                            L"menu_remove",
                            L"menu_sign_out",
                            L"menu_ban",
                            L"menu_kick",
                            L"room_free",
                            L"room_free_on",
                            L"room_pro",
                            L"room_pro_on",
                            L"server_off_16",
                            L"server_on_16",
                            L"server_remote_off_16",
                            L"server_remote_on_16",
                            L"server_error",
                            L"server_lock",
                            L"server_empty_16",
                            L"vgift_star_y_16",
                            L"vgift_star_b_16",
                            L"vgift_star_r_16",
                            L"vgift_cryst_y_16",
                            L"vgift_cryst_b_16",
                            L"vgift_cryst_r_16",
                            L"vgift_cryst_g_16",
                            L"vgift_crown_16",
                            L"vgift_flame_16",
                            L"vgift_flame_16b",
                            L"vgift_flame_16g",
                            L"vgift_gold_16",
                            L"vgift_hp_16",
                            L"vgift_vg_female",
                            L"vgift_vg_male",
                            L"popup_up",
                            L"popup_close",
                            L"popup_close_over",
                            L"popup_close_press",
                            L"popup_close_disable"})
    ids.push_back(id);
  // The loops give 6 + 15 + 9 = 30 ids and the list above adds 47, which makes 77. A picture added
  // to the skin without its id here changes the count and fails, so none goes unloaded by this
  // test.
  EXPECT_EQ(ids.size(), skin_->manager().pictures().size());
  for (const std::wstring& id : ids) {
    std::wstring path = skin_->GetPicturePath(id);
    // GetImage is asked only when there is a path, so an id that the skin lacks and a picture that
    // cannot be loaded both end as null and fail at the same assertion.
    IImageTS* image = path.empty() ? nullptr : images_->GetImage(path);
    ASSERT_NE(image, nullptr) << utf8_from_wide_until_nul(id);
    EXPECT_GT(image->GetWidth(), 0);
  }
  // A missing picture gives -1 by -1, which matches no expected size, so the comparison fails
  // instead of following a null pointer. The lambda needs no capture because the pictures and the
  // skin are static members.
  auto size_of = [](const wchar_t* id) {
    IImageTS* image = images_->GetImage(skin_->GetPicturePath(id));
    return image ? std::make_pair(image->GetWidth(), image->GetHeight()) : std::make_pair(-1, -1);
  };
  for (const wchar_t* corner : {L"popup_1_1", L"popup_1_3", L"popup_3_1", L"popup_3_3"})
    EXPECT_EQ(size_of(corner), std::make_pair(8, 8));
  EXPECT_EQ(size_of(L"popup_up"), std::make_pair(25, 23));
  for (const wchar_t* close : {L"popup_close", L"popup_close_over", L"popup_close_press", L"popup_close_disable"})
    EXPECT_EQ(size_of(close), std::make_pair(14, 14));
  EXPECT_EQ(size_of(L"default_icon_48"), std::make_pair(48, 48));
  // The status pictures the user tree names through the "statuses" pattern.
  for (const wchar_t* kind : {L"1", L"2", L"3"})
    for (int badge : {0, 1, 4})
      for (int camera : {0, 1}) {
        // The pattern takes the kind as text and then three numbers, the first of them 0
        // throughout. Kind 1 with badge 4 and camera 1 gives state1041.png, and the loops ask for
        // 3 * 3 * 2 = 18 such names.
        std::wstring path = L"skin:" + FormatWide(skin_->GetText(L"statuses"), kind, 0, badge, camera);
        EXPECT_NE(images_->GetImage(path), nullptr) << utf8_from_wide_until_nul(path);
      }
  // Every picture a description of the main window names is in the archive too.
  std::string clip;
  EXPECT_NE(images_->ReadSkinEntry(L"main/animate.avi", clip), 0);
  // An AVI file is a RIFF container: four letters "RIFF", a four-byte size that is not checked
  // here, and then the form type "AVI " with its trailing space at offset 8.
  EXPECT_EQ(clip.substr(0, 4), "RIFF");
  EXPECT_EQ(clip.substr(8, 4), "AVI ");
  // The animation control plays it: frames it can decode, at a rate from the header.
  auto decoded = gui::controls::read_avi_clip(clip);
  // The checks below read through this result, so the test ends here if the clip could not be
  // decoded.
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 32);
  EXPECT_EQ(decoded->height, 32);
  EXPECT_EQ(decoded->frames.size(), 10u);
  // Ten frames of 100000 microseconds each make one turn of the animation last a second.
  EXPECT_EQ(decoded->frame_period_us, 100000u);
  // Each frame reads as a progress ring at the places' size: eight to twelve dots around the middle,
  // 24 to 32 pixels across, in the skin's blue, the lit dot moving on from frame to frame.
  const uint32_t background = decoded->frames[0][0] & 0xFFFFFF;
  // Adds up the differences of the three colour channels and ignores small ones, such as the soft
  // edge of a dot. A pixel 30 away in each channel sums to 90 and still counts as background; 31
  // in each gives 93 and belongs to a dot.
  const auto off_background = [&](uint32_t p) {
    int sum = 0;
    for (int shift : {0, 8, 16})
      sum += std::abs(static_cast<int>((p >> shift) & 0xFF) - int((background >> shift) & 0xFF));
    return sum > 90;
  };
  std::vector<size_t> lit;  // where each frame's darkest pixel is
  for (const std::vector<uint32_t>& frame : decoded->frames) {
    // Holds the number of the dot each pixel belongs to, with -1 for a pixel not yet reached. It
    // starts afresh for each frame, because the dots are counted frame by frame.
    std::vector<int> component(frame.size(), -1);
    // The bounds start inside out, so the first dot pixel sets all four of them. A frame without
    // dots leaves a width of -1 - 32 + 1 = -32, which fails the size checks below.
    int dots = 0, left = 32, right = -1, top = 32, bottom = -1;
    size_t darkest = 0;
    for (size_t start = 0; start < frame.size(); ++start) {
      // Only a dot pixel that no earlier fill has reached starts a new dot; all others are
      // background or already counted.
      if (!off_background(frame[start]) || component[start] >= 0) continue;
      // Fills one dot from its first pixel, with a stack of its own in place of recursion. A pixel
      // is numbered when it is pushed, not when it is popped, so it cannot be pushed a second time
      // by another neighbour.
      std::vector<size_t> todo{start};
      component[start] = dots;
      while (!todo.empty()) {
        const size_t at = todo.back();
        todo.pop_back();
        const int x = static_cast<int>(at % 32), y = static_cast<int>(at / 32);
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        // Dark is judged by the two lowest bytes alone, blue and green in this layout. A pixel
        // 2060C0 scores C0 + 60, which is 192 + 96 = 288, against 510 for white, so the lowest
        // score wins. On a tie the pixel found first is kept.
        if ((frame[at] & 0xFF) + ((frame[at] >> 8) & 0xFF) < (frame[darkest] & 0xFF) + ((frame[darkest] >> 8) & 0xFF))
          darkest = at;
        // Only the four direct neighbours join a dot, so two dots that touch at a corner are still
        // counted as two.
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = x + dx, ny = y + dy;
          // The test must come before the index is worked out: one step right of x = 31 would
          // otherwise give the first pixel of the next row and join dots at opposite edges.
          if (nx < 0 || ny < 0 || nx >= 32 || ny >= 32) continue;
          // Pixels are stored row by row, 32 to a row: x = 5 in row 2 is index 2 * 32 + 5 = 69.
          // The divisions above undo the same sum.
          const size_t next = static_cast<size_t>(ny * 32 + nx);
          if (off_background(frame[next]) && component[next] < 0) {
            component[next] = dots;
            todo.push_back(next);
          }
        }
      }
      // Until this point the counter was the number of the dot being filled; from here it is the
      // count so far and the number for the next one.
      ++dots;
    }
    EXPECT_GE(dots, 8);
    EXPECT_LE(dots, 12);
    // Both bounds are pixels of the ring, hence the added 1: a ring from column 3 to column 28 is
    // 26 pixels wide.
    EXPECT_GE(right - left + 1, 24);
    EXPECT_LE(right - left + 1, 32);
    EXPECT_GE(bottom - top + 1, 24);
    const uint32_t blue = frame[darkest] & 0xFFFFFF;
    // The lowest byte, blue, must lead red by more than 0x60, which is 96. With red at 0x20 blue
    // has to be above 0x80, so a grey or black dot fails although it is dark.
    EXPECT_GT(blue & 0xFF, ((blue >> 16) & 0xFF) + 0x60) << std::hex << blue << " is not the skin's blue";
    lit.push_back(darkest);
  }
  // Compares each frame with the one before it by steps across plus steps down. From index 69
  // (column 5, row 2) to 106 (column 10, row 3) it is 5 + 1 = 6, which passes; a lit dot that
  // stays put or wavers by up to 3 pixels fails.
  for (size_t f = 1; f < lit.size(); ++f)
    EXPECT_GT(std::abs(int(lit[f] % 32) - int(lit[f - 1] % 32)) + std::abs(int(lit[f] / 32) - int(lit[f - 1] / 32)), 3)
        << f;
}

TEST_F(builtin_skin, the_main_window_and_its_states) {
  CParamBag main = skin_->GetWindowDescription(201);
  // A window that was not found would make every check after this one fail as well, so the test
  // stops at the first.
  ASSERT_EQ(main.GetCode(), desc::code_window);
  EXPECT_EQ(main.Get(desc::key_name).GetString(), "mainwindow");
  EXPECT_EQ(main.Get(desc::key_control_id).GetInt(), 201);
  EXPECT_EQ(main.Get(desc::key_align).GetInt(), 0x30);
  EXPECT_EQ(main.Get(desc::key_window_text).GetWString(), L"Pelorin Server");
  // The smallest, largest and default size are the same 1000 by 600, so the description leaves no
  // range between them. Changing one of them alone breaks this.
  for (int key : {desc::key_window_min_size, desc::key_window_max_size, desc::key_window_default_size}) {
    EXPECT_EQ(main.Get(key).GetPoint().x, 1000);
    EXPECT_EQ(main.Get(key).GetPoint().y, 600);
  }
  // The vectors are compared in order, so moving a state within the skin fails here just as
  // removing one does.
  EXPECT_EQ(state_names(main.Get(desc::key_window_states).GetBag()),
            (std::vector<std::string>{"main_down_bar_close", "main_down_bar", "main"}));
}

TEST_F(builtin_skin, every_panel_with_its_kind_and_place) {
  // One expected row: the node's name, its kind and the name of the node directly above it in the
  // tree.
  struct panel {
    const char* name;
    int code;
    const char* parent;
  };
  // A bar is a window nested in another window and has the same kind as the main window. The kind
  // alone therefore does not tell where it belongs, which is why the parent is checked too.
  const int bar = desc::code_window, tabs = desc::code_radio_buttons, button = desc::code_button;
  // Parents are names as collect filed them, so what stands inside the splitter has a pane as its
  // parent and not the splitter itself: tab_main is under splitter_pane_lt.
  const panel panels[] = {
      {"bg", desc::code_static, "mainwindow"},
      {"up_bg", desc::code_img, "mainwindow"},
      {"down_bg", desc::code_img, "mainwindow"},
      {"splitter_main", desc::code_splitter, "mainwindow"},
      {"tab_main", tabs, "splitter_pane_lt"},
      {"main_server_options_button", button, "tab_main"},
      {"main_add_create_room_button", button, "tab_main"},
      {"main_room_list_button", button, "tab_main"},
      {"main_servers_tree", desc::code_tree, "splitter_pane_lt"},
      {"splitter_bg", desc::code_img, "splitter_pane_center"},
      {"right_bar", bar, "splitter_pane_rb"},
      {"tab_server_options", tabs, "right_bar"},
      {"server_synchronizing_bar", bar, "right_bar"},
      {"server_info_bar", bar, "right_bar"},
      {"server_settings_bar", bar, "right_bar"},
      {"remote_access_bar", bar, "right_bar"},
      {"manage_remote_server_bar", bar, "right_bar"},
      {"server_options_apply_button", button, "right_bar"},
      {"server_options_cancel_button", button, "right_bar"},
      {"tab_add_create_room", tabs, "right_bar"},
      {"create_new_room_bar", bar, "right_bar"},
      {"add_room_bar", bar, "right_bar"},
      {"add_remote_room_bar", bar, "right_bar"},
      {"room_list_vgifts_button", button, "right_bar"},
      {"states_bar", bar, "right_bar"},
      {"remote_states_bar", bar, "right_bar"},
      {"rooms_synchronizing_states_bar", bar, "right_bar"},
      {"settings_bar", bar, "right_bar"},
      {"down_bar", bar, "mainwindow"},
      {"down_bar_close_button", button, "down_bar"},
      {"down_bar_link_1_button", button, "down_bar"},
      {"down_bar_link_2_button", button, "down_bar"},
      {"tab_settings", tabs, "settings_bar"},
      {"tab_subsettings1", tabs, "settings_bar"},
      {"tab_subsettings2", tabs, "settings_bar"},
      {"settings_general_common_bar", bar, "settings_bar"},
      {"settings_general_password_protect_bar", bar, "settings_bar"},
      {"settings_profile_common_bar", bar, "settings_bar"},
      {"settings_profile_comments_bar", bar, "settings_bar"},
      {"settings_profile_change_email_password_bar", bar, "settings_bar"},
      {"settings_operator_list_bar", bar, "settings_bar"},
      {"settings_ban_list_free_bar", bar, "settings_bar"},
      {"settings_ban_list_pro_bar", bar, "settings_bar"},
      {"settings_massage_of_the_day_bar", bar, "settings_bar"},
      {"settings_statistic_bar", bar, "settings_bar"},
      {"settings_apply_button", button, "settings_bar"},
      {"settings_cancel_button", button, "settings_bar"},
      {"manage_remote_server_fill_data_bar", bar, "manage_remote_server_bar"},
      {"create_new_room_fill_data_bar", bar, "create_new_room_bar"},
      {"add_room_fill_data_bar", bar, "add_room_bar"},
      {"states_online_bar", bar, "states_bar"},
      {"states_offline_bar", bar, "states_bar"},
      {"remote_states_offline_bar", bar, "remote_states_bar"},
      // The range bars and a settings combo box, the console's own element types.
      {"server_settings_tcp_range", 100, "server_settings_bar"},
      {"server_settings_udp_range", 100, "server_settings_bar"},
      {"settings_general_common_talk_time_combo", 101, "settings_general_common_bar"},
  };
  for (const panel& p : panels) {
    const node_info* found = node(p.name);
    // The pointer is used in the next two lines, so a missing panel ends the test. A wrong kind or
    // parent is only noted, and the remaining rows are still checked.
    ASSERT_NE(found, nullptr) << p.name;
    EXPECT_EQ(found->code, p.code) << p.name;
    EXPECT_EQ(found->parent, p.parent) << p.name;
  }
  // The splitter's panes in their order.
  EXPECT_EQ(node("splitter_pane_lt")->parent, "splitter_main");
  EXPECT_EQ(node("splitter_pane_rb")->parent, "splitter_main");
}

TEST_F(builtin_skin, every_layout_state_of_every_panel) {
  using names = std::vector<std::string>;
  // Each row pairs one or more panels with the list of states that all of them must have.
  // create_new_room_bar and add_room_bar share a row, so a state added to one of them alone needs
  // a row of its own.
  const std::vector<std::pair<std::vector<const char*>, names>> table = {
      {{"right_bar"},
       {"server_synchronizing",
        "server_options_server_info",
        "server_options_server_settings",
        "server_options_remote_access",
        "server_options_remote_access_web_interface",
        "server_options_manage_remote_server_fill_data_local_enable",
        "server_options_manage_remote_server_fill_data_remote_enable",
        "server_options_manage_remote_server_fill_data",
        "server_options_manage_remote_server_error",
        "server_options_manage_remote_server_connecting",
        "add_create_room_create_new_room_fill_data",
        "add_create_room_create_new_room_error",
        "add_create_room_create_new_room_connecting",
        "add_create_room_add_room_fill_data",
        "add_create_room_add_room_error",
        "add_create_room_add_room_connecting",
        "add_create_room_add_remote_room_fill_data_online",
        "add_create_room_add_remote_room_fill_data_offline",
        "room_list_online",
        "room_list_offline_free",
        "room_list_offline_pro",
        "room_list_error_free",
        "room_list_error_pro",
        "room_list_connecting",
        "remote_room_list_online",
        "remote_room_list_offline",
        "remote_room_list_error",
        "remote_room_list_connecting",
        "rooms_synchronizing"}},
      {{"tab_server_options"}, {"fill_data", "error", "connecting", "fill_data_enable"}},
      {{"remote_access_bar"}, {"no_web_interface_bar", "yes_web_interface_bar"}},
      {{"manage_remote_server_bar"},
       {"fill_data", "error", "fill_data_local_disconnect", "fill_data_remote_disconnect", "connecting"}},
      {{"manage_remote_server_fill_data_bar"},
       {"fill_data", "error", "fill_data_local_disconnect", "fill_data_remote_disconnect"}},
      {{"tab_add_create_room"}, {"online", "offline"}},
      {{"create_new_room_bar", "add_room_bar"}, {"fill_data", "error", "connecting"}},
      {{"create_new_room_fill_data_bar", "add_room_fill_data_bar"}, {"fill_data", "error"}},
      {{"states_bar"},
       {"online", "remote_online", "offline_free", "offline_pro", "error_free", "error_pro", "connecting"}},
      {{"states_online_bar"}, {"online", "remote_online"}},
      {{"states_offline_bar"}, {"fill_data_pro", "fill_data_free", "error_pro", "error_free", "connecting"}},
      {{"remote_states_bar", "remote_states_offline_bar"}, {"offline", "error", "connecting"}},
      {{"tab_settings"}, {"free", "pro"}},
      {{"tab_subsettings1"}, {"free_online", "free_offline", "pro_online", "pro_offline"}},
      {{"tab_subsettings2"}, {"online", "offline"}},
      {{"settings_profile_common_bar", "settings_profile_comments_bar", "settings_operator_list_bar"},
       {"enable", "disable"}},
      {{"settings_profile_change_email_password_bar"}, {"fill_data", "error"}},
      {{"settings_statistic_bar"}, {"null", "statistic"}},
      {{"down_bar"}, {"closed", "noclosed"}},
  };
  for (const auto& [panels, states] : table)
    for (const char* p : panels) {
      ASSERT_NE(node(p), nullptr) << p;
      // Both the names and their order must match: the same states in another order fail.
      EXPECT_EQ(node(p)->states, states) << p;
    }
  // The settings pages: one state per page and situation.
  names expected;
  // Puts the state names together from a page prefix and the situations that page has:
  // "settings_profile_common_" with "enable_free" gives settings_profile_common_enable_free. The
  // prefixes end in an underscore because nothing is put between the parts.
  auto add = [&](const std::string& page, names situations) {
    for (const std::string& s : situations) expected.push_back(page + s);
  };
  // The order of these calls is part of the expectation, since the names are appended one after
  // another. Together they give 5 + 5 + 4 + 4 + 6 + 3 + 5 + 3 = 35 states.
  add("settings_general_common_", {"online_free", "offline_free", "online_pro", "online_pro_remote", "offline_pro"});
  add("settings_general_password_protected_",
      {"online_free", "offline_free", "online_pro", "online_pro_remote", "offline_pro"});
  add("settings_profile_common_", {"enable_free", "disable_free", "enable_pro", "disable_pro"});
  add("settings_profile_comments_", {"enable_free", "disable_free", "enable_pro", "disable_pro"});
  add("settings_profile_change_email_password_",
      {"fill_data_free", "error_free", "fill_data_pro", "fill_data_pro_remote", "error_pro", "error_pro_remote"});
  add("settings_operator_list_", {"enable_pro", "enable_pro_remote", "disable_pro"});
  add("settings_ban_list_", {"online_free", "offline_free", "online_pro", "online_pro_remote", "offline_pro"});
  // The state names say "message" where the bar and its controls say "massage". Both spellings are
  // looked up letter by letter, so making them alike on one side only breaks the match.
  add("settings_message_of_the_day_", {"online_free", "offline_free", "online_pro"});
  EXPECT_EQ(node("settings_bar")->states, expected);
}

TEST_F(builtin_skin, every_control_name_of_the_main_window) {
  // The names are keys that must match the skin exactly, odd spellings such as "chek", "georaphic"
  // and "lacation" included. Correcting one here without the skin makes its lookup fail.
  const char* const names[] = {
      "test_main",
      "main_server_options_button",
      "main_add_create_room_button",
      "main_room_list_button",
      "main_servers_tree",
      "server_options_server_info_button",
      "server_options_server_settings_button",
      "server_options_remote_access_button",
      "server_options_manage_remote_server_button",
      "server_settings_server_listening_edit",
      "server_settings_udp_range_min",
      "server_settings_udp_range_max",
      "server_settings_tcp_range_min",
      "server_settings_tcp_range_max",
      "server_settings_server_listening_chek",
      "server_settings_path_edit",
      "server_settings_select_path_button",
      "server_settings_open_directory_button",
      "server_settings_run_pelorin_server_consol_on_startup_chek",
      "server_settings_run_pelorin_server_as_system_service_chek",
      "server_settings_display_server_shutdown_confirmation_on_exit_chek",
      "remote_access_enable_remote_access_chek",
      "remote_access_user_name_edit",
      "remote_access_password_web_interface_edit",
      "remote_access_retype_password_web_interface_edit",
      "remote_access_allow_ip_list_list",
      "remote_access_ip_address_web_interface_ipaddress",
      "remote_access_add_web_interface_button",
      "remote_access_remove_web_interface_button",
      "remote_access_replace_web_interface_button",
      "remote_access_generate_certificate_button",
      "web_interface_enable_web_interface_chek",
      "web_interface_port_edit",
      "manage_remote_server_fill_data_server_address_edit",
      "manage_remote_server_fill_data_login_edit",
      "manage_remote_server_fill_data_password_edit",
      "manage_remote_server_fill_data_save_session_chek",
      "manage_remote_server_fill_data_local_pelorin_server_connect_button",
      "manage_remote_server_fill_data_local_pelorin_server_disconnect_button",
      "manage_remote_server_fill_data_remote_pelorin_server_connect_button",
      "manage_remote_server_fill_data_remote_pelorin_server_disconnect_button",
      "manage_remote_server_connecting_cancel_button",
      "server_options_apply_button",
      "server_options_cancel_button",
      "create_new_room_main_button",
      "add_room_main_button",
      "add_remote_room_main_button",
      "create_new_room_fill_data_room_name_edit",
      "create_new_room_fill_data_room_password_edit",
      "create_new_room_fill_data_room_password_strength_images",
      "create_new_room_fill_data_administrator_e_mail_edit",
      "create_new_room_fill_data_georaphic_area_most_of_your_users_combo",
      "create_new_room_fill_data_detailed_country_selection_chek",
      "create_new_room_fill_data_video_resolution_combo",
      "create_new_room_fill_data_server_type_combo",
      "create_new_room_fill_data_homepage_edit",
      "create_new_room_fill_data_discribe_your_video_chat_room_edit",
      "create_new_room_fill_data_register_button",
      "add_room_fill_data_room_name_edit",
      "add_room_fill_data_password_edit",
      "add_room_fill_data_save_password_chek",
      "add_room_fill_data_add_room_button",
      "add_room_fill_data_register_for_nickname_password_button",
      "add_remote_room_fill_data_room_address_edit",
      "add_remote_room_fill_data_room_name_edit",
      "add_remote_room_fill_data_password_edit",
      "add_remote_room_fill_data_save_password_chek",
      "add_remote_room_fill_data_add_remote_room_button",
      "add_remote_room_fill_data_register_for_nickname_password_button",
      "down_bar_close_button",
      "down_bar_link_1_button",
      "down_bar_link_2_button",
      "room_list_vgifts_button",
      "states_online_sign_out_button",
      "states_online_users_tree",
      "states_offline_password_edit",
      "states_offline_save_password_chek",
      "states_offline_sign_in_on_server_start_chek",
      "states_offline_sign_on_button",
      "states_offline_i_forgot_my_password_button",
      "states_offline_cancel_button",
      "states_online_disconnect_button",
      "remote_states_offline_room_address_edit",
      "remote_states_offline_password_edit",
      "remote_states_offline_save_password_chek",
      "remote_states_offline_auto_connect_chek",
      "remote_states_offline_connect_button",
      "remote_states_offline_cancel_button",
      "settings_general_button",
      "settings_profile_button",
      "settings_operator_list_button",
      "settings_ban_list_button",
      "settings_message_of_the_day_button",
      "settings_subsettings1_common_button",
      "settings_subsettings1_password_protected_button",
      "settings_subsettings2_common_button",
      "settings_subsettings2_comment_button",
      "settings_subsettings2_change_email_password_button",
      "settings_general_common_maximum_users_edit",
      "settings_general_common_talk_time_combo",
      "settings_general_common_default_ban_combo",
      "settings_general_common_maximum_line_combo",
      "settings_general_common_block_mic_time_edit",
      "settings_general_common_punish_expire_time_edit",
      "settings_general_common_automatic_filte_chek",
      "settings_general_common_disable_microphon_chek",
      "settings_general_common_do_not_allow_user_without_webcams_chek",
      "settings_general_common_chat_commands_chek",
      "settings_general_common_do_not_allow_pelorin_bots_chek",
      "settings_general_common_only_allow_owners_to_set_topics_chek",
      "settings_general_common_only_allow_teens_chek",
      "settings_general_common_disable_hyperlinks_chek",
      "settings_general_common_show_popup_notifications_chek",
      "settings_general_password_protect_password_edit",
      "settings_general_password_protect_retype_password_edit",
      "settings_general_password_protect_server_is_password_protected_chek",
      "settings_general_password_protect_owners_management_password_edit",
      "settings_general_password_protect_owners_management_retype_password_edit",
      "settings_general_password_protect_remote_access_password_edit",
      "settings_general_password_protect_remote_access_retype_password_edit",
      "settings_general_password_protect_override_port_number_override_room_port_chek",
      "settings_general_password_protect_override_port_number_override_room_port_edit",
      "settings_profile_common_server_name_edit",
      "settings_profile_common_change_email_password_button",
      "settings_profile_common_server_type_combo",
      "settings_profile_common_video_resolution_combo",
      "settings_profile_common_homepage_edit",
      "settings_profile_common_administrator_e_mail_edit",
      "settings_profile_common_visitors_primary_geographic_lacation_combo",
      "settings_profile_common_profile_on_the_web_button",
      "settings_profile_common_refresh_profile_button",
      "settings_profile_comments_edit",
      "settings_profile_change_email_password_old_password_edit",
      "settings_profile_change_email_password_new_password_edit",
      "settings_profile_change_email_password_confirm_password_edit",
      "settings_profile_change_email_password_new_email_edit",
      "settings_operator_list_list",
      "settings_operator_list_nickname_edit",
      "settings_operator_list_role_combo",
      "settings_operator_list_add_button",
      "settings_operator_list_update_button",
      "settings_operator_list_remove_button",
      "settings_ban_list_free_list",
      "settings_ban_list_free_nickname_edit",
      "settings_ban_list_free_add_button",
      "settings_ban_list_free_remove_button",
      "settings_ban_list_free_reload_button",
      "settings_ban_list_pro_list",
      "settings_ban_list_pro_action_combo",
      "settings_ban_list_pro_include_period_chek",
      "settings_ban_list_pro_period_combo",
      "settings_ban_list_pro_ip_address_chek",
      "settings_ban_list_pro_ip_address_ipaddress",
      "settings_ban_list_pro_nickname_edit",
      "settings_ban_list_pro_ip_mask_chek",
      "settings_ban_list_pro_ip_mask_ipaddress",
      "settings_ban_list_pro_up_button",
      "settings_ban_list_pro_down_button",
      "settings_ban_list_pro_add_button",
      "settings_ban_list_pro_update_button",
      "settings_ban_list_pro_remove_button",
      "settings_ban_list_pro_reload_button",
      "settings_massage_of_the_day_edit",
      "settings_massage_of_the_day_agreement_message_chek",
      "settings_massage_of_the_day_bold_font_button",
      "settings_massage_of_the_day_italic_font_button",
      "settings_massage_of_the_day_url_font_button",
      "settings_statistic_reset_statistic_button",
      "settings_apply_button",
      "settings_cancel_button",
  };
  for (const char* name : names) {
    const node_info* found = node(name);
    // Goes on after a missing name, so one run lists all that are absent. Only presence in the
    // tree is checked here; kinds and parents are left to the panel table.
    EXPECT_NE(found, nullptr) << name;
  }
  // The numbers the console's tables give them reach the descriptions.
  EXPECT_EQ(skin_->manager().GetControlId(L"settings_apply_button"), 1577);
}

// A value that a settings list lacks cannot be shown as the room has it: every list carries every value
// its key takes, in order, each with a text.
TEST_F(builtin_skin, the_settings_lists_carry_every_value_of_their_keys) {
  // Both ends are included: numbers(3, 20) gives the 18 texts "3" to "20". They are made as text
  // because the lists hold their values as text.
  auto numbers = [](int first, int last) {
    std::vector<std::wstring> out;
    for (int n = first; n <= last; ++n) out.push_back(std::to_wstring(n));
    return out;
  };
  std::vector<std::wstring> talk_times = numbers(1, 120);
  // Zero goes in front of 1 to 120, so this list must hold 121 values.
  talk_times.insert(talk_times.begin(), L"0");
  // The values are the ones the list stores, not the texts it shows, and they stand in the order
  // in which the list must hold them.
  const std::pair<const char*, std::vector<std::wstring>> lists[] = {
      {"settings_general_common_talk_time_combo", talk_times},
      {"settings_general_common_default_ban_combo", {L"hour", L"day", L"halfmonth", L"month", L"year"}},
      {"settings_general_common_maximum_line_combo", numbers(3, 20)},
      {"settings_profile_common_server_type_combo", numbers(0, 4)},
      {"settings_profile_common_video_resolution_combo", numbers(0, 2)},
      {"settings_operator_list_role_combo", {L"friend", L"operator", L"superop", L"owner"}},
      {"settings_ban_list_pro_action_combo", {L"deny", L"allow"}},
      {"settings_ban_list_pro_period_combo", {L"3600", L"86400", L"1296000", L"2592000", L"31536000"}},
  };
  for (const auto& [name, values] : lists) {
    SCOPED_TRACE(name);
    const node_info* found = node(name);
    // The description is read through this pointer next, so an unknown list ends the test; the
    // trace above says which one it was.
    ASSERT_NE(found, nullptr);
    // Pairs of display text and value text.
    const CParamBag items = found->description.Get(17).GetBag();
    std::vector<std::wstring> held;
    // Takes two keys at a time: with four entries it reads 1 and 2, then 3 and 4. The bound is on
    // k + 1, so the value key is never read past the end.
    for (int k = 1; k + 1 <= static_cast<int>(items.GetCount()); k += 2) {
      // Only the presence of a display text is checked, so rewording or translating it does not
      // touch this test.
      EXPECT_FALSE(items.Get(k).GetWString().empty()) << k;
      held.push_back(items.Get(k + 1).GetWString());
    }
    // Compares the whole list at once, so a missing value, an extra one and a changed order all
    // fail.
    EXPECT_EQ(held, values);
  }
  EXPECT_EQ(skin_->GetText(L"time_37_sec"), L"37 seconds");
  EXPECT_EQ(skin_->GetText(L"break_line_11"), L"11 lines");
}

// The ids the code names are checked against the language with the code (console/main/window); these are
// the ones it puts together from an area's code.
TEST_F(builtin_skin, every_area_code_has_its_texts) {
  std::vector<std::wstring> ids;
  const char* countries[] = {"00", "AF", "CD", "CI", "FX", "SY", "TP", "TW", "US", "YU", "ZR", "ZW"};
  for (const char* code : countries) {
    // Each code gives two ids: AF must have country_AF for the country and aliase_country_AF for
    // its code text.
    ids.push_back(L"country_" + wide_from_utf8_or_cp1252(code));
    ids.push_back(L"aliase_country_" + wide_from_utf8_or_cp1252(code));
  }
  // Regions have a prefix of their own because the codes overlap: US stands in both lists and
  // needs country_US as well as region_US.
  for (const char* code : {"00", "AR", "US", "CF", "TR", "CN", "FR", "IN", "TH"}) {
    ids.push_back(L"region_" + wide_from_utf8_or_cp1252(code));
    ids.push_back(L"aliase_region_" + wide_from_utf8_or_cp1252(code));
  }
  // An id whose text is missing or blank shows up as an empty string. The check goes on through
  // the list, so one run names all of them.
  for (const std::wstring& id : ids) EXPECT_FALSE(skin_->GetText(id).empty()) << utf8_from_wide_until_nul(id);
  EXPECT_EQ(skin_->GetText(L"country_00"), L"< Not specified >");
  EXPECT_EQ(skin_->GetText(L"aliase_country_SY"), L"SY");
  EXPECT_EQ(skin_->GetText(L"region_TR"), L"The Middle East and Turkiye");
  // 242 countries, each with its code.
  int countries_held = 0;
  // The test on the start of the id leaves out the aliase_country_ entries, so each country is
  // counted once.
  for (const auto& [id, text] : skin_->manager().strings())
    if (id.starts_with(L"country_")) {
      ++countries_held;
      // Ids are kept in lower case; the code text is the code in capitals.
      std::wstring code = id.substr(8);
      for (wchar_t& c : code) c = static_cast<wchar_t>(std::towupper(c));
      // The id is used here in the lower case it is kept in, while the checks above ask with the
      // code in capitals; GetText has to find the text either way.
      EXPECT_EQ(skin_->GetText(L"aliase_" + id), code) << utf8_from_wide_until_nul(id);
    }
  // The exact count catches a country lost from the language, which the loop alone would pass over
  // because it only sees the ids that are there.
  EXPECT_EQ(countries_held, 242);
  // Web addresses stay on the reserved example domains, or on the host the code puts in.
  for (const auto& [id, text] : skin_->manager().strings()) {
    // A text can hold several addresses, so the search resumes 3 characters on, just behind the
    // mark it found; resuming at the mark itself would find it again for ever.
    for (size_t at = text.find(L"://"); at != std::wstring::npos; at = text.find(L"://", at + 3)) {
      const size_t start = at + 3;
      // The host ends at the next colon, slash or space, which cuts off a port or a path. If none
      // follows, the length comes out far larger than the text and substr stops at its end.
      const std::wstring host = text.substr(start, text.find_first_of(L":/ ", start) - start);
      EXPECT_TRUE(host == L"%s" || host.ends_with(L"example.com")) << utf8_from_wide_until_nul(id);
    }
  }
}

TEST_F(builtin_skin, every_text_with_placeholders_passes_the_language_test_against_itself) {
  int with_placeholders = 0;
  for (const auto& [id, text] : skin_->manager().strings()) {
    // Both variables are results that the call below fills in. They are declared inside the loop
    // so that a placeholder found in one text does not carry over to the next.
    size_t position = 0;
    int kind = 0;
    skin_->manager().FindFirstPlaceholder(text, position, kind);
    // A kind of 0 means that the text has no placeholder; such texts are not counted and would say
    // nothing about the comparison.
    if (kind == 0) continue;
    ++with_placeholders;
    // Identical texts have the same placeholders in the same order, so a refusal here points at a
    // placeholder in the built-in text that the comparison cannot handle.
    EXPECT_TRUE(skin_->manager().IsCompatibleText(text, text)) << utf8_from_wide_until_nul(id);
  }
  // Keeps the test from passing on nothing: if the search stopped finding placeholders, the loop
  // would skip every text without a single check.
  EXPECT_GT(with_placeholders, 20);
}

}  // namespace
}  // namespace pls

// User skins are untrusted: the main window's description with named elements removed or turned into
// other kinds. The window still opens and closes, and every step of the frame, the page states, the
// strength indicators, the navigation, the synchronizing state and the key hook skips what is missing or
// of another class (run under ASan and UBSan for the full check). A few fixed damages here; the sweep over
// many is fuzz_damaged_skin.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/gui/base/text_codec.h"
#include "console/main/testing/damaged_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/toolkit/core/description_keys.h"

namespace pls {
namespace {

class damaged_skin : public testing::main_window_fixture, public ::testing::WithParamInterface<int> {};

TEST_P(damaged_skin, the_window_opens_works_and_closes_with_elements_missing_or_of_other_kinds) {
  const CParamBag whole = shell.Description(main_codes::main_window_description);
  ASSERT_GT(whole.GetCount(), 0u);
  const testing::window_pumps pumps{[this] { pump_loop(); }, [this] { gui.pump(); }, [this] { shell.delete_closed(); }};
  const int first = GetParam();
  for (int seed = first; seed < first + 3; ++seed) {
    SCOPED_TRACE(seed);
    const CParamBag description = testing::damage_description(
        whole, testing::seeded_damage(static_cast<unsigned>(seed), 0.05 + 0.01 * (seed % 10)));
    int saved_x = 0;
    if (testing::drive_damaged_window(description, shell, pumps, saved_x)) {
      EXPECT_EQ(saved_x, 20);
    }
  }
}

// Every value of the description by its path of keys; a nested bag is entered (when its bytes read back as
// that bag) and stands as its code, and each named bag's path is noted by name (the first one met: an
// element comes before the layout-state entries that name it).
struct flat_description {
  std::map<std::string, std::string> values;
  std::map<std::wstring, std::string> paths;
};

void flatten(const CParamBag& bag, const std::string& path, flat_description& out) {
  out.values[path] = "code " + std::to_string(bag.GetCode());
  const std::wstring name = bag.Get(1).GetWString();
  if (!name.empty()) out.paths.emplace(name, path);
  for (const auto& [key, value] : bag.Values()) {
    const std::string at = path + "/" + std::to_string(key);
    const CParamBag nested = value.GetBag();
    if (nested.GetCount() != 0 && nested.Serialize() == value.GetBytes()) {
      flatten(nested, at, out);
    } else {
      out.values[at] = value.GetBytes();
    }
  }
}

flat_description flatten(const CParamBag& bag) {
  flat_description out;
  flatten(bag, "", out);
  return out;
}

class damaged_description : public testing::main_window_fixture {};

TEST_F(damaged_description, no_damage_leaves_every_value_as_it_was) {
  const CParamBag whole = shell.Description(main_codes::main_window_description);
  ASSERT_GT(whole.GetCount(), 0u);
  EXPECT_TRUE(testing::damage_description(whole, testing::byte_damage(nullptr, 0)) == whole);
}

// The byte at an element's place damages that element and nothing else, however deep it sits: in the
// frame, in the splitter's panes, on a page, on a part of a page, in a radio group.
TEST_F(damaged_description, each_byte_reaches_its_own_element_at_any_depth) {
  const CParamBag whole = shell.Description(main_codes::main_window_description);
  ASSERT_GT(whole.GetCount(), 0u);
  const flat_description before = flatten(whole);
  // Each named element turned into a kind far above the real ones that tells its place in the walk.
  constexpr int place_tag = 100000;
  int asked = 0;
  const flat_description tagged = flatten(testing::damage_description(whole, [&asked] {
    return testing::element_damage{testing::element_damage::what::rekind, place_tag + asked++};
  }));
  ASSERT_GT(asked, 0);

  const wchar_t* const names[] = {
      L"splitter_main",                            // the frame
      L"main_servers_tree",                        // the splitter's left pane
      L"main_server_options_button",               // a radio group in the left pane
      L"right_bar",                                // the right pane's page holder
      L"server_settings_server_listening_edit",    // on a page
      L"web_interface_enable_web_interface_chek",  // on a part of a page
      L"settings_operator_list_list",              // on a part of a settings page
  };
  for (const wchar_t* name : names) {
    SCOPED_TRACE(utf8_from_wide(name));
    ASSERT_TRUE(before.paths.contains(name));
    const std::string path = before.paths.at(name);
    const int place = std::stoi(tagged.values.at(path).substr(5)) - place_tag;
    ASSERT_GE(place, 0);
    // Every element before it kept (15), then it turned into a text, or a picture where it is a text.
    std::vector<uint8_t> input(static_cast<size_t>(place), 15);
    const bool is_text = before.values.at(path) == "code 1";
    input.push_back(is_text ? 2 : 1);
    const flat_description after =
        flatten(testing::damage_description(whole, testing::byte_damage(input.data(), input.size())));
    std::set<std::string> changed;
    for (const auto& [at, value] : before.values)
      if (!after.values.contains(at) || after.values.at(at) != value) changed.insert(at);
    for (const auto& [at, value] : after.values)
      if (!before.values.contains(at)) changed.insert(at);
    EXPECT_EQ(changed, std::set<std::string>{path});
    EXPECT_EQ(after.values.at(path), is_text ? "code 2" : "code 1");
  }
}

// One prepared walk serves many inputs: what each gives depends on its own bytes only, in whatever order the
// inputs come and whatever the caller did with the descriptions given before.
TEST_F(damaged_description, a_walk_used_again_gives_each_input_what_a_fresh_one_gives) {
  const CParamBag whole = shell.Description(main_codes::main_window_description);
  ASSERT_GT(whole.GetCount(), 0u);
  std::vector<uint8_t> removing(400, 0), rekinding(400), mixed(400), short_input{15, 15, 3, 0, 7};
  for (size_t i = 0; i < 400; ++i) {
    rekinding[i] = static_cast<uint8_t>(1 + i % 12);
    mixed[i] = static_cast<uint8_t>(i * 37 + 11);
  }
  const std::vector<uint8_t> inputs[] = {removing, rekinding, {}, mixed, short_input};
  std::vector<CParamBag> fresh;
  for (const auto& input : inputs)
    fresh.push_back(testing::damage_walk(whole).apply(testing::byte_damage(input.data(), input.size())));
  EXPECT_TRUE(fresh[2] == whole);
  EXPECT_FALSE(fresh[0] == fresh[1]);

  const testing::damage_walk walk(whole);
  const size_t n = std::size(inputs);
  for (const bool backwards : {false, true})
    for (size_t k = 0; k < n; ++k) {
      const size_t i = backwards ? n - 1 - k : k;
      SCOPED_TRACE(::testing::Message() << "input " << i << (backwards ? " backwards" : ""));
      CParamBag given = walk.apply(testing::byte_damage(inputs[i].data(), inputs[i].size()));
      EXPECT_TRUE(given == fresh[i]);
      // A window may change the description it was given; the next input must not see that.
      given.Set(CParamValue(toolkit_keys::children, CParamBag(7)));
      given.SetCode(3);
    }
}

INSTANTIATE_TEST_SUITE_P(seeds, damaged_skin, ::testing::Values(1, 55, 109, 163));

}  // namespace
}  // namespace pls

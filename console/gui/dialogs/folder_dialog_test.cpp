/*
 * Drives the folder chooser through its real window, against a small tree of folders on disk. Each
 * dialog test fills a script_state and hands it to `run`, which opens the chooser with `scripted`
 * as its callback. On BFFM_INITIALIZED the callback sends or posts the wanted actions, and it
 * records what it hears in the same state, which the test then checks along with the returned
 * path. The state is reached through the global `current`, so one chooser can run at a time. The
 * last test replaces the dialog with a script and removes it again.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/gui/base/text_codec.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

namespace fs = std::filesystem;

// The template's controls.
constexpr int path_id = 802, list_id = 803;

// A tree of folders: root/alpha, root/beta/gamma, root/beta/delta, and a file root/beta/file.txt.
struct folder_tree {
  // The process id keeps test programs running at the same time out of each other's trees.
  fs::path root = fs::temp_directory_path() / ("chooser-" + std::to_string(getpid()));
  folder_tree() {
    fs::create_directories(root / "alpha");
    fs::create_directories(root / "beta" / "gamma");
    fs::create_directories(root / "beta" / "delta");
    std::ofstream(root / "beta" / "file.txt") << "x";
  }
  ~folder_tree() { fs::remove_all(root); }
  // The empty name returns the root as it is, because root / "" would end in a slash and not equal
  // the path the chooser reports.
  std::wstring operator()(const std::string& sub) const {
    return wide_from_utf8((sub.empty() ? root : root / sub).string());
  }
};

// What the callback saw, and what it does once the dialog is up.
struct script_state {
  std::vector<UINT> events;
  std::vector<std::wstring> selections;
  std::wstring set_to;     // BFFM_SETSELECTIONW on BFFM_INITIALIZED
  std::wstring list_item;  // then selects this list item
  std::wstring typed;      // or types this path
  WORD command = IDOK;
  // Starts as neither TRUE nor FALSE, so a test can tell a refused selection from one that was not
  // sent.
  BOOL set_result = -1;
  std::wstring failed;
  // Zero lets the dialog close with nothing chosen; nonzero would keep it open, with no further
  // command posted to end it.
  int validate_answer = 0;
  RECT placed{};  // where the dialog stood when the callback first heard of it
};
// Set by `run` for the length of one dialog. The callback's data argument is not used for this, as
// it carries a fixed 99 to check that it is passed through.
script_state* current = nullptr;

int item_index(HWND list, const std::wstring& name) {
  int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    wchar_t text[MAX_PATH]{};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    if (name == text) return i;
  }
  return -1;
}

int CALLBACK scripted(HWND dialog, UINT msg, LPARAM lParam, LPARAM data) {
  EXPECT_EQ(data, 99);
  script_state& s = *current;
  s.events.push_back(msg);
  if (msg == BFFM_SELCHANGED) {
    // The list is freed once the callback returns, so its path is copied out here.
    wchar_t path[MAX_PATH];
    EXPECT_TRUE(SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), path));
    s.selections.push_back(path);
  }
  if (msg == BFFM_VALIDATEFAILEDW) {
    s.failed = reinterpret_cast<LPCWSTR>(lParam);
    return s.validate_answer;
  }
  if (msg != BFFM_INITIALIZED) return 0;
  // Taken at the first BFFM_INITIALIZED, when the dialog already has its final place.
  GetWindowRect(dialog, &s.placed);
  if (!s.set_to.empty())
    s.set_result =
        static_cast<BOOL>(SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(s.set_to.c_str())));
  // The selection above was sent, not posted, so the list already shows the contents of `set_to`
  // and `list_item` is looked up there.
  HWND list = GetDlgItem(dialog, list_id);
  if (!s.list_item.empty()) {
    int i = item_index(list, s.list_item);
    EXPECT_GE(i, 0) << "no list item";
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    // LB_SETCURSEL does not notify the dialog, so the message a real click would cause is posted
    // by hand.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(list_id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  }
  if (!s.typed.empty()) SetDlgItemTextW(dialog, path_id, s.typed.c_str());
  // Posted, so it is handled after this callback returns and behind the list choice posted above,
  // which would otherwise come too late for OK.
  PostMessageW(dialog, WM_COMMAND, s.command, 0);
  return 0;
}

std::wstring run(const folder_tree& tree, script_state& s, UINT flags, std::wstring* name = nullptr,
                 HWND owner = nullptr) {
  current = &s;
  LPITEMIDLIST root = ILCreateFromPathW(tree("").c_str());
  // Filled beforehand so that a test can see whether the chooser wrote a name.
  wchar_t display[MAX_PATH] = L"unchanged";
  BROWSEINFOW bi{owner, root, display, L"Choose the folder", flags, scripted, 99, 0};
  LPITEMIDLIST got = SHBrowseForFolderW(&bi);
  CoTaskMemFree(root);
  current = nullptr;
  if (name) *name = display;
  // Stands for a null result; it can't be mistaken for a path the chooser returns, as those start
  // with a slash.
  if (!got) return L"(none)";
  wchar_t path[MAX_PATH];
  EXPECT_TRUE(SHGetPathFromIDListW(got, path));
  CoTaskMemFree(got);
  return path;
}

TEST(folder_dialog, set_selection_then_a_list_choice_reports_each_change_and_returns_the_chosen_path) {
  gui_driver gui;
  folder_tree tree;
  script_state s;
  s.set_to = tree("beta");
  s.list_item = L"gamma";
  std::wstring name;
  EXPECT_EQ(run(tree, s, BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE, &name), tree("beta/gamma"));
  EXPECT_EQ(name, L"gamma");
  EXPECT_EQ(s.set_result, TRUE);
  ASSERT_GE(s.events.size(), 2u);
  // The first folder is selected before the callback hears of the dialog.
  EXPECT_EQ(s.events[0], BFFM_SELCHANGED);
  EXPECT_EQ(s.events[1], BFFM_INITIALIZED);
  // The root comes from opening the dialog, beta from BFFM_SETSELECTIONW and gamma from the posted
  // click; OK adds no change of its own.
  EXPECT_EQ(s.selections, (std::vector<std::wstring>{tree(""), tree("beta"), tree("beta/gamma")}));
}

TEST(folder_dialog, cancel_returns_nothing_and_leaves_the_name) {
  gui_driver gui;
  folder_tree tree;
  script_state s;
  s.set_to = tree("alpha");
  s.command = IDCANCEL;
  std::wstring name;
  EXPECT_EQ(run(tree, s, BIF_RETURNONLYFSDIRS, &name), L"(none)");
  EXPECT_EQ(name, L"unchanged");
}

TEST(folder_dialog, selections_outside_the_root_or_of_files_are_refused) {
  gui_driver gui;
  folder_tree tree;
  // The three fail for different reasons: "/" is a folder outside the root, file.txt is no folder,
  // and beta/../.. normalizes to the root's parent.
  for (const std::wstring& bad : {std::wstring(L"/"), tree("beta/file.txt"), tree("beta/../..")}) {
    script_state s;
    s.set_to = bad;
    // A refused selection leaves the earlier one in place, so OK returns the root chosen at the
    // start.
    EXPECT_EQ(run(tree, s, BIF_RETURNONLYFSDIRS), tree("")) << utf8_from_wide(bad);
    EXPECT_EQ(s.set_result, FALSE);
  }
  // ".." at the root is not offered.
  script_state s;
  s.list_item = L"alpha";
  EXPECT_EQ(run(tree, s, 0), tree("alpha"));
}

TEST(folder_dialog, a_typed_path_is_chosen_and_a_bad_one_goes_to_the_validation_callback) {
  gui_driver gui;
  folder_tree tree;
  script_state typed;
  typed.typed = tree("beta/delta");
  EXPECT_EQ(run(tree, typed, BIF_EDITBOX | BIF_VALIDATE), tree("beta/delta"));

  script_state relative;
  relative.typed = L"alpha";
  EXPECT_EQ(run(tree, relative, BIF_EDITBOX), tree("alpha"));

  script_state bad;
  bad.typed = tree("missing");
  // `validate_answer` is 0 here, so the dialog closes without a choice after the callback has
  // received the text as typed.
  EXPECT_EQ(run(tree, bad, BIF_EDITBOX | BIF_VALIDATE), L"(none)");
  EXPECT_EQ(bad.failed, tree("missing"));
}

// As every other box: over the middle of the window it was opened from, not at its top-left corner.
TEST(folder_dialog, opens_centred_on_its_owner) {
  gui_driver gui;
  folder_tree tree;
  HWND owner = create_test_window(WS_POPUP | WS_VISIBLE, 300, 200, 700, 560);
  ASSERT_NE(owner, nullptr);
  RECT area{};
  GetWindowRect(owner, &area);
  script_state s;
  s.command = IDCANCEL;
  EXPECT_EQ(run(tree, s, BIF_RETURNONLYFSDIRS, nullptr, owner), L"(none)");
  const RECT& r = s.placed;
  ASSERT_GT(r.right - r.left, 0);
  // left + right is twice the centre, so a difference of 2 allows the centres to be one pixel
  // apart.
  EXPECT_LE(std::abs((r.left + r.right) - (area.left + area.right)), 2) << r.left << " in " << area.left;
  EXPECT_LE(std::abs((r.top + r.bottom) - (area.top + area.bottom)), 2) << r.top << " in " << area.top;
  DestroyWindow(owner);
}

TEST(folder_dialog, a_script_answers_in_place_of_the_dialog) {
  gui_driver gui;
  set_folder_dialog_script([](const BROWSEINFOW& bi) -> std::optional<std::wstring> {
    if (bi.ulFlags & BIF_EDITBOX) return std::nullopt;
    return L"/srv/recordings";
  });
  wchar_t name[MAX_PATH];
  BROWSEINFOW bi{nullptr, nullptr, name, nullptr, 0, nullptr, 0, 0};
  LPITEMIDLIST got = SHBrowseForFolderW(&bi);
  ASSERT_NE(got, nullptr);
  wchar_t path[MAX_PATH];
  EXPECT_TRUE(SHGetPathFromIDListW(got, path));
  EXPECT_EQ(std::wstring(path), L"/srv/recordings");
  EXPECT_EQ(std::wstring(name), L"recordings");
  CoTaskMemFree(got);
  bi.ulFlags = BIF_EDITBOX;
  EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
  // The script is kept in a static and would otherwise answer for choosers opened by later tests.
  set_folder_dialog_script(nullptr);
}

}  // namespace
}  // namespace pls::gui::testing

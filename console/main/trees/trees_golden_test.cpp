// The room tree and the user tree drawn with the program's own skin, language and pictures, compared byte
// for byte with golden PNGs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "console/gui/draw/window_dc.h"
#include "console/main/testing/trees_testutil.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/image_engine.h"
#include "console/skin/text_utils.h"
#include "platform/testutil.h"

namespace pls {
namespace {

using testing::room_info;
using testing::user_change;

// A file that cannot be opened reads as an empty string, so a missing golden fails the comparison.
// Binary mode keeps the PNG bytes free of newline translation.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The assertion leaves this function before an absent shot could be dereferenced.
void expect_golden(const std::optional<std::string>& shot, const std::string& name) {
  ASSERT_TRUE(shot.has_value());
  const std::string golden = source_root() + "/console/main/trees/testdata/" + name;
  // The stream is a temporary that closes at the end of this statement, so the read below already
  // sees the new bytes. The variable only has to be set; its value is not looked at.
  if (std::getenv("PLS_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << *shot;
  EXPECT_TRUE(*shot == read_bytes(golden))
      << "the picture differs from " << golden << " (PLS_UPDATE_GOLDEN=1 rewrites it)";
}

// The shell with the built-in skin; status pictures as the GUI engine names them.
class builtin_shell : public testing::fake_engine {
 public:
  // The base receives the address of images_ before that member is constructed, so its constructor
  // may store the pointer but not use it.
  builtin_shell() : fake_engine(&images_), skin_(GetModuleHandleW(nullptr), this) {
    skin_.Init(L"/nonexistent/Skin", L"/nonexistent/DataLanguagePack");
  }
  ISkinEngine* GetSkinEngine() override { return &skin_; }
  void GetStatusImagePath(std::wstring& out, int kind, int a, int b, int c) override {
    // Only the low four bits choose the digit: kind 10 gives "a", and 17 wraps to "1".
    const std::wstring digit(1, L"0123456789abcdef"[kind & 15]);
    // The skin's "statuses" text serves as the format pattern, so its placeholders must match one
    // string and three integers in this order.
    out = L"skin:" + FormatWide(skin_.GetText(L"statuses"), digit.c_str(), a, b, c);
  }

 private:
  // Declared ahead of skin_, so it is built earlier and destroyed later.
  CImageEngine images_{nullptr};
  CSkinEngine skin_;
};

// Each test holds its tree in a local variable, so the tree is destroyed before the container,
// shell and parent window it was made with.
struct trees_golden : ::testing::Test {
  trees_golden() { container = std::make_unique<testing::test_top_container>(&shell, CParamBag(30)); }
  template <class Tree>
  std::unique_ptr<Tree> make(const CParamBag& description, int width, int height) {
    auto tree = std::make_unique<Tree>(container.get(), description);
    tree->CreateCtrlWindow(parent.hwnd(), nullptr, nullptr, 0, 0, 300, nullptr);
    SetWindowPos(tree->m_hWnd, nullptr, 0, 0, width, height, SWP_NOZORDER);
    // A fixed height of 18 pixels makes row positions computable: row n starts at 18 * n while the
    // tree is unscrolled.
    tree->Tree().SendMessage(TVM_SETITEMHEIGHT, 18);
    tree->Show(TRUE);
    return tree;
  }
  void redraw(HWND window) {
    // RDW_UPDATENOW paints before the call returns; the pump then handles messages still queued,
    // so the shot is taken of a settled window.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
    gui.pump();
  }

  gui::testing::gui_driver gui;
  builtin_shell shell;
  std::unique_ptr<testing::test_top_container> container;
  testing::recording_parent parent{400, 400};
};

TEST_F(trees_golden, a_room_tree) {
  auto tree = make<CTreeRoomsTS>(testing::room_tree_description(), 240, 200);
  tree->SetServerHeader(1, L"");
  // Lobby goes in before Chat but is listed below it, so the picture also depends on the tree's
  // sorting.
  tree->AddOrUpdateRoom(room_info(2, L"Lobby", 3, 12, 1, 0, 700));
  tree->AddOrUpdateRoom(room_info(2, L"Chat", 3, 3, 1, 0, 5));
  tree->AddOrUpdateRoom(room_info(2, L"Vault", 1, 0, 1, 1));
  tree->AddOrUpdateRoom(room_info(2, L"Broken", 1, 0, 1, 0, 0, 17));
  tree->AddOrUpdateRoom(room_info(2, L"Joining", 2, 0, 1));
  tree->AddOrUpdateRoom(room_info(4, L"Far away", 1, 0, 2));
  // Rows: 0 header, 1 Chat, 2 Lobby, 3 Broken, 4 Joining, 5 Vault, 6 remote header, 7 Far away.
  gui.move(tree->m_hWnd, 70, 18 + 9);
  // The mouse is at y 27, the middle of row 1, which spans 18 to 35. Without a hovered name the
  // picture would be taken in the wrong state, so the test stops here.
  ASSERT_NE(tree->name_hover_item(), nullptr);
  redraw(tree->m_hWnd);
  expect_golden(gui::png_of_window(tree->m_hWnd), "room_tree.png");
}

TEST_F(trees_golden, a_user_tree_with_a_selected_row) {
  auto tree = make<CTreeUsersTS>(testing::user_tree_description(), 240, 130);
  tree->ApplyUserChange(user_change(L"alice", 0x4 | 0x2, 20, 25));
  tree->ApplyUserChange(user_change(L"Bob", 0x100, 800, 30));
  tree->ApplyUserChange(user_change(L"robot", 0x80 | 0x2));
  tree->ApplyUserChange(user_change(L"_zed", 0x200, 12000));
  tree->ApplyUserChange(user_change(L"carol", 0x4 | 0x40, 0, 19));
  // User rows sit at the top level, so the root item's next sibling is the second row shown.
  tree->Tree().SelectItem(tree->Tree().GetNextItem(tree->Tree().GetRootItem(), TVGN_NEXT));
  // Focus is set before the redraw because a tree control can paint a selected row differently
  // without it.
  SetFocus(tree->m_hWnd);
  redraw(tree->m_hWnd);
  expect_golden(gui::png_of_window(tree->m_hWnd), "user_tree.png");
}

}  // namespace
}  // namespace pls

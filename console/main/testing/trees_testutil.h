#pragma once
// Hosts the room tree and the user tree in tests: a shell whose skin answers texts and picture ids from
// tables (pictures come from the test image engine, which records every draw by id), a test container as
// the trees' parent element, and a parent window that reflects the control's notifications back to the
// tree as the toolkit's dialogs do and records every TRM_ message (with copies of the bags and rows it
// carries). Test thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/trees/user_tree.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/skin/console/fake_skin_engine_testutil.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"

namespace pls::testing {

// Status picture paths read "status:<kind><a><b><c>".
class tree_test_shell : public fake_engine {
 public:
  // The skin answers the trees' texts; a picture's path is its id.
  explicit tree_test_shell(IImageEngine* images);
  ISkinEngine* GetSkinEngine() override { return &skin; }
  void GetStatusImagePath(std::wstring& out, int kind, int a, int b, int c) override;
  table_skin_engine skin;
};

// One TRM_ message as the parent saw it.
struct tree_report {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::wstring text;                  // 2038-2040: the element name
  std::optional<CTreeRoomsItem> row;  // 2038-2040: the row
  std::optional<CParamBag> bag;       // 2029, 2035: the bag
};

// The parent window: reflects WM_NOTIFY to the tree and records TRM_ messages (2026 to 2041).
class recording_parent {
 public:
  recording_parent(int width, int height);
  ~recording_parent();
  recording_parent(const recording_parent&) = delete;
  recording_parent& operator=(const recording_parent&) = delete;

  HWND hwnd() const { return hwnd_; }
  std::vector<tree_report>& reports() { return reports_; }
  std::vector<UINT> messages(std::initializer_list<UINT> kinds = {}) const;
  void clear() { reports_.clear(); }
  // The answer to TRM_ROOM_SELCHANGING for a move to a row (non-zero refuses); a move to no row is
  // always allowed, as the main window does.
  LRESULT veto = 0;

 private:
  HWND hwnd_;
  std::vector<tree_report> reports_;
};

// A tree element of the test container with its window under the recording parent, 18-pixel rows.
struct tree_host {
  tree_host();
  ~tree_host();

  std::unique_ptr<CTreeRoomsTS> make_room_tree(int width = 260, int height = 300);
  std::unique_ptr<CTreeUsersTS> make_user_tree(int width = 260, int height = 300);
  // Adds pictures of every id the trees draw, in the test image engine.
  void add_pictures();
  // The pictures a full paint of the tree draws on one of its 18-pixel rows (by number), left to right as
  // painted.
  std::vector<std::wstring> pictures_on(HWND tree, int row);

  gui::testing::gui_driver gui;
  test_image_engine images;
  tree_test_shell shell{&images};
  std::unique_ptr<test_top_container> container;
  recording_parent parent{400, 400};
};

// The room tree's description: colours of keys 16 to 18 and the name "main_servers_tree".
CParamBag room_tree_description();
CParamBag user_tree_description();

// A room-information bag.
CParamBag room_info(int kind, const std::wstring& name, int state, int users = 0, int32_t session = 1,
                    int32_t flags = 0, int32_t gifts = 0, int32_t error = 0);
// A user change bag.
CParamBag user_change(const std::wstring& nick, uint32_t flags = 0, uint32_t gifts = 0, uint8_t age = 0);
// A whole user list of these changes, as the core module builds it.
CParamBag user_list(const std::vector<CParamBag>& users);

// The rows of the tree under an item, top to bottom, as (item, text).
std::vector<std::pair<HTREEITEM, std::wstring>> children_of(HWND tree, HTREEITEM parent);

}  // namespace pls::testing

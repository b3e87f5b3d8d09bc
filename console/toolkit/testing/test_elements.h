#pragma once
// Elements for toolkit tests: a windowless test pane (a container over the base element that counts its
// layout passes), a test window element (a plain child window of one colour), a top-level test container
// with a window, a registry of all its descendants and a root context, and a factory of every element
// type built so far. GUI thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/gui/framework/atl_window.h"
#include "console/shell/engine.h"
#include "console/toolkit/core/base_dialog.h"
#include "console/toolkit/core/container_impl.h"
#include "console/toolkit/core/object_wnd.h"
#include "console/toolkit/panels/pane.h"

namespace pls::testing {

// Element type of the test window element (no skin word maps to it).
inline constexpr int element_test_window = 1000;

// Counts of test elements made and destroyed, for ownership checks.
struct element_counts {
  int panes_made = 0, panes_destroyed = 0;
  int windows_made = 0, windows_destroyed = 0;
  int window_cleanups = 0;  // WM_DESTROY work, from the message or from the destructor
  int messages_after_detach = 0;
};
element_counts& counts();

// The windowless pane, counting its layout passes.
class test_pane : public CPaneTS {
 public:
  test_pane(IContainerTS* parent, const CParamBag& description, ChildCreator creator = nullptr);
  ~test_pane() override;

  void Relayout() override {
    ++relayouts;
    CPaneTS::Relayout();
  }
  // Radio buttons ask their container to check them by name; the names asked, in order.
  void CheckItem(const std::wstring& name, BOOL) override { checked_items.push_back(name); }
  int relayouts = 0;
  std::vector<std::wstring> checked_items;
};

// A child window of one colour (key 19 of its description, default grey) with the control identifier of
// key 7. What it does on WM_DESTROY also runs from its destructor when the window is still alive.
class test_window_element : public CObjectWndTS<test_window_element>,
                            public CWindowImpl<test_window_element, CWindow, CWinTraits<WS_CHILD | WS_CLIPSIBLINGS>> {
 public:
  test_window_element(IContainerTS* parent, const CParamBag& description);
  ~test_window_element() override;

  using CObjectWndTS::Create;
  using CObjectWndTS::GetParent;

  BEGIN_MSG_MAP(test_window_element)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_WINDOWPOSCHANGING, OnPositionChanging)
  END_MSG_MAP()

  COLORREF colour() const { return colour_; }
  // The SetWindowPos flags of every move, in order.
  std::vector<UINT> moves;

 private:
  LRESULT OnEraseBackground(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPositionChanging(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  void Cleanup();

  COLORREF colour_;
  bool cleaned_ = false;
};

// A top-level window container: a popup of the description's size (offsets right and bottom), laid out on
// WM_SIZE and painted from its back buffer. Its registry finds any descendant by name (the first
// registered wins), as a top-level dialog's does.
class test_top_container : public CContainerImplTS<test_top_container, CObjectWndTS<test_top_container>>,
                           public CWindowImpl<test_top_container, CWindow, CWinTraits<WS_POPUP | WS_CLIPCHILDREN>> {
 public:
  test_top_container(IPLSEngine* root, const CParamBag& description, ChildCreator creator = nullptr);
  ~test_top_container() override;

  using CContainerImplTS::Create;
  using CContainerImplTS::GetParent;

  BEGIN_MSG_MAP(test_top_container)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  END_MSG_MAP()

  RECT GetHostRect() override;
  IPLSEngine* GetRootContext() override { return root_; }
  void RegisterObject(IObjectTS* element) override;
  void UnregisterObject(const std::wstring& name) override;
  IObjectTS* FindChild(const std::wstring& name) override;
  void Relayout() override {
    ++relayouts;
    CContainerImplTS::Relayout();
  }

  const std::map<std::wstring, IObjectTS*>& registry() const { return registry_; }
  int relayouts = 0;

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM wParam, LPARAM, BOOL&);

  IPLSEngine* root_;
  std::map<std::wstring, IObjectTS*> registry_;
};

// A top-level dialog with its window made from its template (content built) and, when asked, shown.
std::unique_ptr<CBaseDlgTS> make_top_dialog(IPLSEngine* root, const CParamBag& description, bool show = true);

// Texts (1), pictures (2), DC pictures (3), levels (4), tooltips (5, their window made for the parent's),
// buttons (6, with their window), edits (7), list boxes (9), combo boxes (11), history combo boxes (12), colour pickers
// (13), group boxes (24), composite combos (25), test panes (30), child dialogs (31), splitters (32, with their
// window), radio groups (33), item lists (34), menu bars (35), tab controls (36), range bars (100), settings combo
// boxes (101) and test windows (1000); sliders (17), up-downs (20) and IP addresses (21) with their windows; rich
// edits (8), list views (10), animations (14), trees (15), web browsers (16), status bars (18), paged trees (22),
// texts with a link (23), image sets (26), progress bars (27) and picture progress indicators (28), controls with
// their window.
IObjectTS* test_factory(IContainerTS* parent, const CParamBag& description);
// Makes test_factory the containers' default creator.
void use_test_factory();

}  // namespace pls::testing

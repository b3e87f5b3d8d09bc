// The built-in skin's windows drawn through the real toolkit and the console's element creators, compared
// byte for byte with golden PNGs: the main window, the about dialog and a popup with its caption and text;
// and every layout state of the main window checked for what it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/main/dialogs/deferred_release.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/main/factories/control_factories.h"
#include "console/main/popups/popup_module.h"
#include "console/shell/bus_codes.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/builtin_skin_shell_testutil.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/image_engine.h"
#include "console/toolkit/core/base_dialog.h"
#include "console/toolkit/core/description_keys.h"
#include "platform/testutil.h"

namespace pls {
namespace {

// Binary mode keeps Windows from translating line ends, which would corrupt PNG data. A file that
// cannot be opened reads as an empty string, so a missing golden shows up as a difference.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The ASSERT leaves only this function, so a caller carries on with its own cleanup after a failed
// shot.
void expect_golden(const std::optional<std::string>& shot, const std::string& name) {
  ASSERT_TRUE(shot.has_value());
  const std::string golden = source_root() + "/console/main/factories/testdata/" + name;
  // Only the presence of the variable counts, so even the value 0 turns rewriting on. The
  // temporary stream is closed at the end of this statement, so the comparison below already reads
  // the new bytes.
  if (std::getenv("PLS_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << *shot;
  // Comparing inside EXPECT_TRUE, not with EXPECT_EQ, keeps the raw picture bytes out of the
  // failure message.
  EXPECT_TRUE(*shot == read_bytes(golden))
      << "the picture differs from " << golden << " (PLS_UPDATE_GOLDEN=1 rewrites it)";
}

using skin_shell = testing::builtin_skin_shell;

struct skin_windows : ::testing::Test {
  skin_windows() { UseSkinControls(); }
  // This body runs while shell and gui still exist, which the closed boxes and popups need for
  // their own destruction.
  ~skin_windows() override {
    // Closed boxes and popups wait for the loop's next turn, then for the shell's action queue.
    ReleaseWaitingNow();
    for (ISelfDestroyerGUIEngine* closed : shell.actions()) closed->DestroySelf();
    // The queued pointers have had their DestroySelf by now and must not be used again.
    shell.actions().clear();
    SetDefaultChildCreator(nullptr);
  }

  // Repaints frame, background and child windows before returning, so the picture does not depend
  // on what happened to be painted earlier. The pump then handles whatever the painting posted.
  void redraw(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    gui.pump();
  }
  // Returns the dialog even when its window could not be created, so callers must check m_hWnd. A
  // null creator means the default one. The dialog points at the fixture's shell, so it has to go
  // before the fixture does.
  std::unique_ptr<CBaseDlgTS> dialog_of(int number, ChildCreator creator) {
    auto dialog =
        std::make_unique<CBaseDlgTS>(nullptr, &shell, shell.GetSkinEngine()->GetWindowDescription(number), creator);
    dialog->CreateDialogWindow(nullptr, 0);
    if (dialog->m_hWnd) ::ShowWindow(dialog->m_hWnd, SW_SHOW);
    gui.pump();
    return dialog;
  }

  // A kind 1 popup with a lifetime of 3 s, drawn and compared, then every popup closed.
  void expect_popup_golden(int id, const wchar_t* caption, const wchar_t* text, const std::string& golden) {
    // The module is local while the shell keeps a bare pointer to it, so this function must always
    // reach the line that sets the pointer back to null. That is why the checks here are EXPECTs
    // and the drawing is guarded by an if: an ASSERT would return early.
    CPopupDialogsModule module(&shell);
    shell.module = &module;
    CParamBag bag;
    bag.Set(CParamValue(1, static_cast<int32_t>(1)));
    // The same number is used below to find the popup again.
    bag.Set(CParamValue(2, static_cast<int32_t>(id)));
    bag.Set(CParamValue(3, static_cast<int32_t>(3)));
    bag.Set(CParamValue(4, caption));
    bag.Set(CParamValue(5, text));
    EXPECT_EQ(shell.SendMessage(bus_module_message, MM_SHOW_POPUP, &bag), 0);
    gui.pump();
    CPopupDlgBase* popup = module.FindPopup(id);
    EXPECT_TRUE(popup && popup->m_hWnd);
    if (popup && popup->m_hWnd) {
      redraw(popup->m_hWnd);
      expect_golden(gui::png_of_window(popup->m_hWnd), golden);
    }
    // Sent while the module is still attached, since the shell passes the message on to it.
    shell.SendMessage(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
    gui.pump();
    shell.module = nullptr;
  }

  // Declared first, the driver exists before the shell and outlives it.
  gui::testing::gui_driver gui;
  skin_shell shell;
};

// With a null creator, the dialog's elements come from the default set by the fixture.
TEST_F(skin_windows, the_about_dialog) {
  auto dialog = dialog_of(224, nullptr);
  ASSERT_TRUE(dialog->m_hWnd);
  redraw(dialog->m_hWnd);
  expect_golden(gui::png_of_window(dialog->m_hWnd), "about_dialog.png");
}

TEST_F(skin_windows, a_popup_with_its_caption_and_text) {
  expect_popup_golden(4, L"Room online", L"The room \"Lobby\" is online again.", "popup_kind_1.png");
}

TEST_F(skin_windows, a_question_with_cancel_its_icon_and_a_check_box) {
  CSimpleDialogsModule module(&shell);
  shell.module = &module;
  CParamBag bag(MM_SHOW_SIMPLE_DIALOG);
  bag.Set(CParamValue(1, static_cast<int32_t>(4)));
  // FindDialogWindow looks the box up by this number.
  bag.Set(CParamValue(2, static_cast<int32_t>(1003)));
  bag.Set(CParamValue(3, static_cast<int32_t>(0)));
  bag.Set(CParamValue(5, L"The settings of the room \"Lobby\" were changed. Save them before you leave the page?"));
  bag.Set(CParamValue(17, static_cast<int32_t>(1)));
  bag.Set(CParamValue(18, L"Do not ask again"));
  bag.Set(CParamValue(19, static_cast<int32_t>(1)));
  EXPECT_EQ(shell.SendMessage(bus_module_message, MM_SHOW_SIMPLE_DIALOG, &bag), 0);
  gui.pump();
  HWND box = module.FindDialogWindow(1003);
  ASSERT_TRUE(box && ::IsWindowVisible(box));
  redraw(box);
  expect_golden(gui::png_of_window(box), "question_with_check_box.png");
  shell.SendMessage(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
  gui.pump();
  shell.module = nullptr;
  // Done here and not left to the fixture's destructor, so that the closed box is released while
  // the local module still exists.
  ReleaseWaitingNow();
}

TEST_F(skin_windows, a_popup_with_a_caption_and_two_lines) {
  // The line break inside the text is the point of this case; the popup above has a single line.
  expect_popup_golden(6, L"Server connected", L"Local server\nsix rooms online", "popup_two_lines.png");
}

TEST_F(skin_windows, the_main_window) {
  auto dialog = dialog_of(201, CreateMainDialogControl);
  ASSERT_TRUE(dialog->m_hWnd);
  dialog->SetLayoutState(L"main", TRUE, FALSE);
  // The window's own state is set first, then those of the bars inside it. A bar that is missing
  // is passed over here and shows up as a difference in the picture.
  if (auto* right = dynamic_cast<IContainerTS*>(dialog->FindChild(L"right_bar")))
    right->SetLayoutState(L"room_list_online", TRUE, FALSE);
  if (auto* settings = dynamic_cast<IContainerTS*>(dialog->FindChild(L"settings_bar")))
    settings->SetLayoutState(L"settings_general_common_online_pro", TRUE, FALSE);
  redraw(dialog->m_hWnd);
  expect_golden(gui::png_of_window(dialog->m_hWnd), "main_window.png");
}

// A container of the main window that has layout states, with the way down to it from the window: the
// names of the containers above it, outermost first, ending with its own.
struct state_holder {
  // Empty for the main window itself. A splitter on the way down contributes its name as well, but
  // its panes do not.
  std::vector<std::wstring> path;
  CParamBag node;
};

// Declared ahead because the two functions call each other, one for a node and one for a list of
// nodes.
void collect_holders(const CParamBag& node, const std::vector<std::wstring>& path, std::vector<state_holder>& out);

void collect_from_list(const CParamBag& children, const std::vector<std::wstring>& path,
                       std::vector<state_holder>& out) {
  // Lists in a bag are numbered from 1, so the last index equals the count.
  for (int i = 1; i <= static_cast<int>(children.GetCount()); ++i) {
    const CParamBag child = children.Get(i).GetBag();
    // Copied for each child, so that one child's name does not end up in the path of the next.
    std::vector<std::wstring> below = path;
    below.push_back(child.Get(toolkit_keys::name).GetWString());
    collect_holders(child, below, out);
  }
}

// Containers keep their children under key 16; a splitter keeps three panes there and after, each with its
// child list under key 1.
void collect_holders(const CParamBag& node, const std::vector<std::wstring>& path, std::vector<state_holder>& out) {
  const int code = node.GetCode();
  if (code == 32) {
    // The path is passed on unchanged: it already ends with the splitter's name, and the panes
    // have none of their own to add.
    for (int pane = 16; pane <= 18; ++pane) collect_from_list(node.Get(pane).GetBag().Get(1).GetBag(), path, out);
    return;
  }
  // The top node is taken whatever its code. Below it, only these container codes are followed;
  // for any other element the keys are not read as states or children.
  if (path.size() > 0 && code != element_pane && code != 33 && code != 208 && code != element_child_dialog) return;
  // A container without states is not recorded, but its children are still searched and its name
  // stays in their paths. Recording before descending puts outer containers ahead of inner ones.
  if (node.Get(toolkit_keys::layout_states).GetBag().GetCount() > 0) out.push_back({path, node});
  collect_from_list(node.Get(toolkit_keys::children).GetBag(), path, out);
}

// Keeps the order of the description, which matters because the way down takes the first state
// that fits.
std::vector<CParamBag> states_of(const CParamBag& node) {
  std::vector<CParamBag> states;
  const CParamBag list = node.Get(toolkit_keys::layout_states).GetBag();
  for (int i = 1; i <= static_cast<int>(list.GetCount()); ++i) states.push_back(list.Get(i).GetBag());
  return states;
}

// The items of a state that show their element.
std::vector<std::wstring> shown_by(const CParamBag& state) {
  std::vector<std::wstring> names;
  const CParamBag items = state.Get(toolkit_keys::state_items).GetBag();
  for (int i = 1; i <= static_cast<int>(items.GetCount()); ++i) {
    const CParamBag item = items.Get(i).GetBag();
    // Items without this bit are left out, so the test says nothing about elements a state hides:
    // 0x9 is listed, 0x1 is not.
    if (item.Get(toolkit_keys::state).GetInt() & 0x8) names.push_back(item.Get(toolkit_keys::name).GetWString());
  }
  return names;
}

// Touching edges count as inside: (0, 0, 200, 150) contains itself, but not a rectangle whose
// right edge is 201. An empty rectangle can pass too, so emptiness is tested separately.
bool contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Cuts each character to one byte, which is enough for ASCII names and is used only in failure
// messages.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Every state of every container puts what it shows on screen: a non-empty rectangle inside its container,
// with the containers above it switched to a state that shows the way down.
TEST_F(skin_windows, every_layout_state_of_the_main_window_shows_its_elements_inside_their_container) {
  // The walk follows the description and not the live dialog, so an element that was described but
  // never made is noticed.
  const CParamBag description = shell.GetSkinEngine()->GetWindowDescription(201);
  auto dialog = dialog_of(201, CreateMainDialogControl);
  ASSERT_TRUE(dialog->m_hWnd);
  std::vector<state_holder> holders;
  collect_holders(description, {}, holders);
  // Without this lower limit, a walk that found nothing would let the loops below pass without
  // checking anything.
  ASSERT_GT(holders.size(), 20u);
  std::map<std::wstring, CParamBag> node_of;
  // Keyed by the container's own name, with the empty string for the window. Names must be unique
  // among these containers, as a second one would replace the first.
  for (const state_holder& h : holders) node_of[h.path.empty() ? L"" : h.path.back()] = h.node;

  for (const state_holder& holder : holders) {
    const std::wstring name = holder.path.empty() ? L"mainwindow" : holder.path.back();
    IContainerTS* container =
        holder.path.empty() ? dialog.get() : dynamic_cast<IContainerTS*>(dialog->FindChild(holder.path.back()));
    ASSERT_TRUE(container) << narrow(name);
    for (const CParamBag& state : states_of(holder.node)) {
      const std::wstring state_name = state.Get(toolkit_keys::state_name).GetWString();
      SCOPED_TRACE(narrow(name) + " in " + narrow(state_name));
      // The way down: each container above with states takes its first state that shows the next one.
      std::wstring above = L"";
      // For the path {a, b}, the first turn switches the window to a state showing a, and the
      // second switches a to a state showing b. This is repeated for each state tested, because
      // containers stay in the state an earlier turn left them in.
      IContainerTS* above_container = dialog.get();
      bool reachable = true;
      for (size_t i = 0; i < holder.path.size(); ++i) {
        // A container without states is not in the map; there is nothing to switch, and the walk
        // simply goes on below it.
        if (auto found = node_of.find(above); found != node_of.end()) {
          bool shown = false;
          for (const CParamBag& s : states_of(found->second)) {
            const auto names = shown_by(s);
            if (std::find(names.begin(), names.end(), holder.path[i]) == names.end()) continue;
            above_container->SetLayoutState(s.Get(toolkit_keys::state_name).GetWString(), TRUE, FALSE);
            shown = true;
            break;
          }
          if (!shown) {
            ADD_FAILURE() << "no state of " << narrow(above.empty() ? L"mainwindow" : above) << " shows "
                          << narrow(holder.path[i]);
            reachable = false;
            break;
          }
        }
        above = holder.path[i];
        above_container = dynamic_cast<IContainerTS*>(dialog->FindChild(above));
        ASSERT_TRUE(above_container) << narrow(above);
      }
      // All states of this holder share the same way down, so the rest are skipped after one
      // failure and the next holder is tried.
      if (!reachable) break;
      // Switched last, after the containers above, so that the rectangles read next belong to this
      // state.
      container->SetLayoutState(state_name, TRUE, FALSE);
      const RECT host = container->GetHostRect();
      // Placed rectangles are compared in the container's own coordinates, so its rectangle is
      // moved to the origin: (50, 20, 250, 170) becomes (0, 0, 200, 150).
      const RECT local{0, 0, host.right - host.left, host.bottom - host.top};
      EXPECT_FALSE(IsRectEmpty(&local));
      for (const std::wstring& shown : shown_by(state)) {
        IObjectTS* element = container->FindChild(shown);
        if (!element) {
          // Reported without ending the test, so the state's other elements are still checked.
          ADD_FAILURE() << narrow(shown) << " is not an element of " << narrow(name);
          continue;
        }
        // Asks the element and not Windows, since some elements have no window.
        EXPECT_TRUE(element->GetShowFlag()) << narrow(shown);
        const RECT placed = element->GetPlacedRect();
        EXPECT_FALSE(IsRectEmpty(&placed)) << narrow(shown) << " has an empty rectangle";
        const RECT& bounds = local;
        EXPECT_TRUE(contains(bounds, placed))
            << narrow(shown) << " at (" << placed.left << ", " << placed.top << ", " << placed.right << ", "
            << placed.bottom << ") lies outside (" << bounds.left << ", " << bounds.top << ", " << bounds.right << ", "
            << bounds.bottom << ")";
      }
    }
  }
}

}  // namespace
}  // namespace pls

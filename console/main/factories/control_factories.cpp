/*
 * Turns an element's description into the control object for it, choosing the class by the
 * description's code. CreateSkinControl holds the general table; the settings and main dialog
 * creators handle a few codes themselves and pass the rest on to it. Containers are constructed
 * with a creator for their own children, normally the one their parent reports, so a choice made
 * at one level can carry down the tree. The main dialog creator makes that choice by name, giving
 * the listed settings bars the settings creator.
 */
#include "console/main/factories/control_factories.h"

#include <array>
#include <string>

#include "console/main/trees/room_tree.h"
#include "console/main/trees/user_tree.h"
#include "console/shell/param_bag.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/ip_address.h"
#include "console/toolkit/controls/list_box.h"
#include "console/toolkit/controls/picture.h"
#include "console/toolkit/controls/range.h"
#include "console/toolkit/controls/slider.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/controls/up_down.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/core/dialog.h"
#include "console/toolkit/core/tooltip.h"
#include "console/toolkit/panels/group_box.h"
#include "console/toolkit/panels/pane.h"
#include "console/toolkit/panels/panel_keys.h"
#include "console/toolkit/panels/splitter.h"
#include "console/toolkit/selectors/colour_picker.h"
#include "console/toolkit/selectors/composite_combo.h"
#include "console/toolkit/selectors/history_combo.h"
#include "console/toolkit/selectors/item_list.h"
#include "console/toolkit/selectors/menu_bar.h"
#include "console/toolkit/selectors/selector_keys.h"
#include "console/toolkit/selectors/tab_control.h"
#include "console/toolkit/views/animate.h"
#include "console/toolkit/views/image_set.h"
#include "console/toolkit/views/list_view.h"
#include "console/toolkit/views/paged_tree.h"
#include "console/toolkit/views/progress.h"
#include "console/toolkit/views/rich_edit.h"
#include "console/toolkit/views/text_link.h"
#include "console/toolkit/views/tree_view.h"
#include "console/toolkit/views/view_types.h"
#include "console/toolkit/views/web_browser.h"

namespace pls {

namespace {

// A null parent is allowed: the control is then made with no parent window, and containers get a
// null creator.
HWND window_of(IContainerTS* parent) { return parent ? parent->GetHwnd() : nullptr; }
ChildCreator creator_of(IContainerTS* parent) { return parent ? parent->GetCreator() : nullptr; }

// A control given its child window: the parent's window, no rectangle, no text, the class's own styles and
// the element's control number. A window that fails leaves the element without one.
template <class X>
IObjectTS* with_window(X* control, IContainerTS* parent) {
  // The control number is read from the finished object, so the constructor must have set it
  // before this call. The result is not looked at, and the caller gets the element either way.
  control->CreateCtrlWindow(window_of(parent), nullptr, nullptr, 0, 0, static_cast<UINT>(control->GetCtrlId()),
                            nullptr);
  return control;
}

// An element built on the child dialog: its window from the child template, then moved under the parent.
template <class X>
IObjectTS* with_dialog(X* dialog, IContainerTS* parent) {
  HWND owner = window_of(parent);
  // SetParent runs only when the dialog window was made; the object is returned in both cases.
  // With a null owner, SetParent makes the desktop the parent.
  if (HWND h = dialog->CreateDialogWindow(owner, 0)) ::SetParent(h, owner);
  return dialog;
}

// The main window's bars whose value controls carry settings.
constexpr std::array<const wchar_t*, 11> settings_bars = {
    L"server_settings_bar",
    L"remote_access_bar",
    L"settings_general_common_bar",
    L"settings_general_password_protect_bar",
    L"settings_profile_common_bar",
    L"settings_profile_comments_bar",
    L"settings_profile_change_email_password_bar",
    L"settings_operator_list_bar",
    L"settings_ban_list_free_bar",
    L"settings_ban_list_pro_bar",
    L"settings_massage_of_the_day_bar",
};

// The comparison is exact, including case. A bar renamed in the skin but not in the list above
// quietly gets its parent's creator, and with it the plain controls.
bool is_settings_bar(const std::wstring& name) {
  for (const wchar_t* bar : settings_bars)
    if (name == bar) return true;
  return false;
}

}  // namespace

// Returns a new object as a raw pointer, or null for a code it does not know, so callers must be
// ready for null. element_range and element_combo_box_param are not in this table: only the
// creators below that list them can make them.
IObjectTS* CreateSkinControl(IContainerTS* parent, const CParamBag& d) {
  IPLSEngine* root = parent ? parent->GetRootContext() : nullptr;
  switch (d.GetCode()) {
    // Elements made by a bare new get no window-creating call here, unlike those that go through
    // with_window or with_dialog.
    case element_text: return new CTextTS(parent, d);
    case element_picture: return new CPictureTS(parent, d);
    case element_picture_hdc: return new CPictureHDCTS(parent, d);
    case element_level: return new CLevelTS(parent, d);
    case element_tooltip: {
      auto* tip = new CToolTipTS(parent, d);
      // The tooltip has its own creation call with other arguments, so with_window does not serve
      // it.
      tip->CreateTooltipWindow(window_of(parent), TRUE);
      return tip;
    }
    case element_button: return with_window(new CButtonTS(parent, d), parent);
    case element_edit: return with_window(new CEditTS(parent, d), parent);
    case element_rich_edit: return with_window(new CRichEditTS(parent, d), parent);
    case element_list_box: return with_window(new CListBoxTS(parent, d), parent);
    case element_list_view: return with_window(new CListViewTS(parent, d), parent);
    case element_combo_box: return with_window(new CComboBoxTS(parent, d), parent);
    case element_history_combo: return with_window(new CComboBoxHistoryTS(parent, d), parent);
    case element_colour_picker: return with_window(new CColourPickerTS(parent, d), parent);
    case element_animate: return with_window(new CAnimateTS(parent, d), parent);
    case element_tree_view: return with_window(new CTreeViewTS(parent, d), parent);
    case element_web_browser: {
      // The browser's dialog from its own template, under the parent's window.
      auto* browser = new CWebBrowserTS(parent, d);
      browser->CreateBrowserWindow(window_of(parent));
      return browser;
    }
    case element_slider: return with_window(new CSliderTS(parent, d), parent);
    case element_status_bar: return with_window(new CStatusBarTS(parent, d), parent);
    case element_up_down: return with_window(new CUpDownTS(parent, d), parent);
    case element_ip_address: return with_window(new CIPAddressTS(parent, d), parent);
    case element_paged_tree: return with_window(new CTreeViewExTS(parent, d), parent);
    case element_text_link: return new CTextWithLinkTS(parent, d);
    case element_group_box: return new CGroupBoxTS(parent, d);
    case element_composite_combo: return MakeCompositeCombo(parent, d);
    case element_image_set: return with_window(new CImageSetTS(parent, d), parent);
    case element_progress_bar: return with_window(new CProgressBarTS(parent, d), parent);
    case element_progress_bar_ex: return MakeProgressBarEx(parent, d);
    // The pane takes its parent's creator, so its children are made by the same rules as its
    // siblings.
    case element_pane: return new CPaneTS(parent, d, creator_of(parent));
    case element_child_dialog: return with_dialog(new CChildDlgTS(parent, root, d, creator_of(parent)), parent);
    case element_splitter: {
      // The creator goes in through the constructor, before the splitter's window is made.
      auto* splitter = new CSplitterCtrlsTS(parent, d, creator_of(parent));
      splitter->CreateSplitterWindow(window_of(parent));
      return splitter;
    }
    case element_radio_group: return new CRadioGroupTS(parent, d);
    // The item list, menu bar and tab control make their windows and move them under the parent.
    case element_item_list: return MakeItemList(parent, d);
    case element_menu_bar: return MakeMenuBar(parent, d);
    case element_tab_control: return MakeTabControl(parent, d);
    default: return nullptr;  // unknown codes (19, 29 among them) make nothing
  }
}

// Swaps the value controls for their Param classes: element_edit gives a CEditParamTS here and a
// CEditTS in CreateSkinControl. A code added here hides the general entry for the same code inside
// settings bars.
IObjectTS* CreateSettingsControl(IContainerTS* parent, const CParamBag& d) {
  switch (d.GetCode()) {
    case element_button: return with_window(new CButtonParamTS(parent, d), parent);
    case element_edit: return with_window(new CEditParamTS(parent, d), parent);
    case element_rich_edit: return with_window(new CRichParamTS(parent, d), parent);
    case element_list_box: return with_window(new CListBoxParamTS(parent, d), parent);
    case element_list_view: return with_window(new CListViewParamTS(parent, d), parent);
    case element_slider: return with_window(new CSliderParamTS(parent, d), parent);
    case element_range: return new CRangeTS(parent, d, creator_of(parent));
    case element_combo_box_param: return with_window(new CComboBoxParamTS(parent, d), parent);
    // The same parent is passed on, so a pane or splitter made by the general table still takes
    // the creator of the settings bar it lies in.
    default: return CreateSkinControl(parent, d);
  }
}

// Handles the codes where the main window differs, and leaves the others to CreateSkinControl. The
// name matters only for trees and child dialogs.
IObjectTS* CreateMainDialogControl(IContainerTS* parent, const CParamBag& d) {
  IPLSEngine* root = parent ? parent->GetRootContext() : nullptr;
  const std::wstring name = d.Get(toolkit_keys::name).GetWString();
  switch (d.GetCode()) {
    case element_tree_view:
      // The main window's two trees by their exact names; any other tree is a plain one.
      if (name == L"main_servers_tree") return with_window(new CTreeRoomsTS(parent, d), parent);
      if (name == L"states_online_users_tree") return with_window(new CTreeUsersTS(parent, d), parent);
      return CreateSkinControl(parent, d);
    case element_child_dialog: {
      // A page named remote_access_bar gets CreateSettingsControl, so an edit in it becomes a
      // CEditParamTS. A page with an unlisted name takes its parent's creator, so pages nested in
      // it are checked by name again when that creator is this function.
      ChildCreator creator = is_settings_bar(name) ? &CreateSettingsControl : creator_of(parent);
      auto* page = new CChildDlgTS(parent, root, d, creator);
      // Most pages are never shown in a session: each makes its controls when first needed.
      page->DeferChildrenWhileHidden();
      // The window is made last, after the page has been told to defer its children, so that the
      // setting is in place while the window is created. Child dialogs made through
      // CreateSkinControl are not deferred.
      return with_dialog(page, parent);
    }
    // Without this case a range would fall through to CreateSkinControl, which returns null for
    // it.
    case element_range: return new CRangeTS(parent, d, creator_of(parent));
    default: return CreateSkinControl(parent, d);
  }
}

// Sets the general table as the default, not the main dialog's creator, so the tree names and
// settings bars have no effect unless a container is given that creator explicitly.
void UseSkinControls() { SetDefaultChildCreator(&CreateSkinControl); }

}  // namespace pls

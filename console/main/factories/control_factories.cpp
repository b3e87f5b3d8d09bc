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
#include "console/toolkit/panels/splitter.h"
#include "console/toolkit/selectors/colour_picker.h"
#include "console/toolkit/selectors/composite_combo.h"
#include "console/toolkit/selectors/history_combo.h"
#include "console/toolkit/selectors/item_list.h"
#include "console/toolkit/selectors/menu_bar.h"
#include "console/toolkit/selectors/tab_control.h"
#include "console/toolkit/views/animate.h"
#include "console/toolkit/views/image_set.h"
#include "console/toolkit/views/list_view.h"
#include "console/toolkit/views/paged_tree.h"
#include "console/toolkit/views/progress.h"
#include "console/toolkit/views/rich_edit.h"
#include "console/toolkit/views/text_link.h"
#include "console/toolkit/views/tree_view.h"
#include "console/toolkit/views/web_browser.h"

namespace pls {

namespace {

HWND window_of(IContainerTS* parent) { return parent ? parent->GetHwnd() : nullptr; }
ChildCreator creator_of(IContainerTS* parent) { return parent ? parent->GetCreator() : nullptr; }

// A control given its child window: the parent's window, no rectangle, no text, the class's own styles and
// the element's control number. A window that fails leaves the element without one.
template <class X>
IObjectTS* with_window(X* control, IContainerTS* parent) {
  control->CreateCtrlWindow(window_of(parent), nullptr, nullptr, 0, 0, static_cast<UINT>(control->GetCtrlId()),
                            nullptr);
  return control;
}

// An element built on the child dialog: its window from the child template, then moved under the parent.
template <class X>
IObjectTS* with_dialog(X* dialog, IContainerTS* parent) {
  HWND owner = window_of(parent);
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

bool is_settings_bar(const std::wstring& name) {
  for (const wchar_t* bar : settings_bars)
    if (name == bar) return true;
  return false;
}

constexpr int code_range = 100, code_combo_server = 101;

}  // namespace

IObjectTS* CreateSkinControl(IContainerTS* parent, const CParamBag& d) {
  IPLSEngine* root = parent ? parent->GetRootContext() : nullptr;
  switch (d.GetCode()) {
    case 1: return new CTextTS(parent, d);
    case 2: return new CPictureTS(parent, d);
    case 3: return new CPictureHDCTS(parent, d);
    case 4: return new CLevelTS(parent, d);
    case 5: {
      auto* tip = new CToolTipTS(parent, d);
      tip->CreateTooltipWindow(window_of(parent), TRUE);
      return tip;
    }
    case 6: return with_window(new CButtonTS(parent, d), parent);
    case 7: return with_window(new CEditTS(parent, d), parent);
    case 8: return with_window(new CRichEditTS(parent, d), parent);
    case 9: return with_window(new CListBoxTS(parent, d), parent);
    case 10: return with_window(new CListViewTS(parent, d), parent);
    case 11: return with_window(new CComboBoxTS(parent, d), parent);
    case 12: return with_window(new CComboBoxHistoryTS(parent, d), parent);
    case 13: return with_window(new CColourPickerTS(parent, d), parent);
    case 14: return with_window(new CAnimateTS(parent, d), parent);
    case 15: return with_window(new CTreeViewTS(parent, d), parent);
    case 16: {
      // The browser's dialog from its own template, under the parent's window.
      auto* browser = new CWebBrowserTS(parent, d);
      browser->CreateBrowserWindow(window_of(parent));
      return browser;
    }
    case 17: return with_window(new CSliderTS(parent, d), parent);
    case 18: return with_window(new CStatusBarTS(parent, d), parent);
    case 20: return with_window(new CUpDownTS(parent, d), parent);
    case 21: return with_window(new CIPAddressTS(parent, d), parent);
    case 22: return with_window(new CTreeViewExTS(parent, d), parent);
    case 23: return new CTextWithLinkTS(parent, d);
    case 24: return new CGroupBoxTS(parent, d);
    case 25: return MakeCompositeCombo(parent, d);
    case 26: return with_window(new CImageSetTS(parent, d), parent);
    case 27: return with_window(new CProgressBarTS(parent, d), parent);
    case 28: return MakeProgressBarEx(parent, d);
    case 30: return new CPaneTS(parent, d, creator_of(parent));
    case 31: return with_dialog(new CChildDlgTS(parent, root, d, creator_of(parent)), parent);
    case 32: {
      auto* splitter = new CSplitterCtrlsTS(parent, d, creator_of(parent));
      splitter->CreateSplitterWindow(window_of(parent));
      return splitter;
    }
    case 33: return new CRadioGroupTS(parent, d);
    // The item list, menu bar and tab control make their windows and move them under the parent.
    case 34: return MakeItemList(parent, d);
    case 35: return MakeMenuBar(parent, d);
    case 36: return MakeTabControl(parent, d);
    default: return nullptr;  // 19, 29 and unknown codes make nothing
  }
}

IObjectTS* CreateSettingsControl(IContainerTS* parent, const CParamBag& d) {
  switch (d.GetCode()) {
    case 6: return with_window(new CButtonParamTS(parent, d), parent);
    case 7: return with_window(new CEditParamTS(parent, d), parent);
    case 8: return with_window(new CRichParamTS(parent, d), parent);
    case 9: return with_window(new CListBoxParamTS(parent, d), parent);
    case 10: return with_window(new CListViewParamTS(parent, d), parent);
    case 17: return with_window(new CSliderParamTS(parent, d), parent);
    case code_range: return new CRangeTS(parent, d, creator_of(parent));
    case code_combo_server: return with_window(new CComboBoxParamTS(parent, d), parent);
    default: return CreateSkinControl(parent, d);
  }
}

IObjectTS* CreateMainDialogControl(IContainerTS* parent, const CParamBag& d) {
  IPLSEngine* root = parent ? parent->GetRootContext() : nullptr;
  const std::wstring name = d.Get(toolkit_keys::name).GetWString();
  switch (d.GetCode()) {
    case 15:
      // The main window's two trees by their exact names; any other tree is a plain one.
      if (name == L"main_servers_tree") return with_window(new CTreeRoomsTS(parent, d), parent);
      if (name == L"states_online_users_tree") return with_window(new CTreeUsersTS(parent, d), parent);
      return CreateSkinControl(parent, d);
    case 31: {
      ChildCreator creator = is_settings_bar(name) ? &CreateSettingsControl : creator_of(parent);
      auto* page = new CChildDlgTS(parent, root, d, creator);
      // Most pages are never shown in a session: each makes its controls when first needed.
      page->DeferChildrenWhileHidden();
      return with_dialog(page, parent);
    }
    case code_range: return new CRangeTS(parent, d, creator_of(parent));
    default: return CreateSkinControl(parent, d);
  }
}

void UseSkinControls() { SetDefaultChildCreator(&CreateSkinControl); }

}  // namespace pls

/*
 * Supplies the elements and the factory from which toolkit tests build real windows. A
 * description's code selects the element type in test_factory, which constructs the element and,
 * for types that need one, creates its window under the parent's window. The pane, coloured window
 * and top container record what happens to them in public members or in one shared set of
 * counters, so tests can check layout, ownership and teardown. Call use_test_factory before
 * building dialogs or containers without their own creator.
 */
#include "console/toolkit/testing/test_elements.h"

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
#include "console/toolkit/core/dialog.h"
#include "console/toolkit/core/tooltip.h"
#include "console/toolkit/panels/group_box.h"
#include "console/toolkit/panels/panel_keys.h"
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
#include "console/toolkit/views/view_types.h"
#include "console/toolkit/views/web_browser.h"

namespace pls::testing {

// One set of counters serves the whole process and nothing here resets it, so a test should clear
// it or compare against the values it started with.
element_counts& counts() {
  static element_counts c;
  return c;
}

test_pane::test_pane(IContainerTS* parent, const CParamBag& description, ChildCreator creator)
    : CPaneTS(parent, description, creator) {
  ++counts().panes_made;
}

test_pane::~test_pane() { ++counts().panes_destroyed; }

test_window_element::test_window_element(IContainerTS* parent, const CParamBag& description)
    : CObjectWndTS(parent, description) {
  ++counts().windows_made;
  const CParamValue colour = description.Get(toolkit_keys::text_background);
  // A key of -1 marks a value the description does not hold; grey stands in for it, so that an
  // explicit black (0) is still honoured.
  colour_ = colour.GetKey() == -1 ? RGB(128, 128, 128) : colour.GetUInt();
  HWND owner = parent ? parent->GetHwnd() : nullptr;
  RECT r{0, 0, 0, 0};
  // The rectangle is empty because layout gives the window its place later. The call is qualified
  // since both base classes have a Create. The style includes WS_CHILD, so without a parent window
  // Windows refuses the creation and m_hWnd stays null, which the destructor allows for.
  CWindowImpl::Create(owner, r, nullptr, 0, 0, static_cast<UINT_PTR>(ctrl_id_));
}

test_window_element::~test_window_element() {
  ++counts().windows_destroyed;
  // Runs the WM_DESTROY work while the object is still whole, instead of relying on the message to
  // arrive during destruction. If the window was destroyed earlier, OnDestroy has done it already
  // and this is skipped.
  if (m_hWnd && ::IsWindow(m_hWnd)) Cleanup();
  DestroyElementWindow();
}

// Both WM_DESTROY and the destructor lead here; the flag makes the work count once per element,
// whichever comes first.
void test_window_element::Cleanup() {
  if (cleaned_) return;
  cleaned_ = true;
  ++counts().window_cleanups;
}

LRESULT test_window_element::OnEraseBackground(UINT, WPARAM wParam, LPARAM, BOOL&) {
  RECT r{};
  ::GetClientRect(m_hWnd, &r);
  HBRUSH brush = CreateSolidBrush(colour_);
  FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
  DeleteObject(brush);
  // Non-zero tells Windows that the background is done, so it does not erase again.
  return 1;
}

LRESULT test_window_element::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (cleaned_) ++counts().messages_after_detach;  // the destructor ran already: the object is half gone
  Cleanup();
  // Leaving the message unhandled lets the default processing of WM_DESTROY still run.
  handled = FALSE;
  return 0;
}

LRESULT test_window_element::OnPositionChanging(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // Only the flags are kept, for instance SWP_NOSIZE or SWP_NOMOVE. The structure itself is left
  // unchanged, so recording a move does not alter it.
  moves.push_back(reinterpret_cast<WINDOWPOS*>(lParam)->flags);
  handled = FALSE;
  return 0;
}

// Builds a parentless container in a fixed order: description and creator are stored first, then
// the window is created, then the children, which need that window as their parent. A final sizing
// and layout pass places them.
test_top_container::test_top_container(IPLSEngine* root, const CParamBag& description, ChildCreator creator)
    : CContainerImplTS(nullptr), root_(root) {
  description_ = description;
  creator_ = creator;
  const rect32 o = description.Get(toolkit_keys::offsets).GetRect();
  // The offsets' right and bottom are a width and a height here, not edges: (10, 20, 300, 200)
  // becomes a window from (10, 20) to (310, 220).
  RECT r{o.left, o.top, o.left + o.right, o.top + o.bottom};
  CWindowImpl::Create(nullptr, r, L"toolkit test", 0, 0, 0);
  CContainerImplTS::Create(description_, TRUE);
  // The window was sized before it had children: the first layout pass comes now, as a dialog's first
  // WM_SIZE after its content is made.
  const RECT host = GetHostRect();
  ResizeBackBuffer(host.right - host.left, host.bottom - host.top, TRUE);
  Relayout();
}

test_top_container::~test_top_container() {
  // Emptied before the window goes, so a FindChild call during teardown answers null and not an
  // element about to be destroyed.
  registry_.clear();
  DestroyElementWindow();
}

RECT test_top_container::GetHostRect() {
  RECT r{};
  // Without a window the rectangle stays empty, so callers get a zero size.
  if (m_hWnd) ::GetClientRect(m_hWnd, &r);
  return r;
}

void test_top_container::RegisterObject(IObjectTS* element) { registry_.emplace(element->GetName(), element); }
void test_top_container::UnregisterObject(const std::wstring& name) { registry_.erase(name); }

IObjectTS* test_top_container::FindChild(const std::wstring& name) {
  auto it = registry_.find(name);
  return it == registry_.end() ? nullptr : it->second;
}

LRESULT test_top_container::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // The back buffer takes the new client size, width in the low word and height in the high one,
  // before the children are laid out for it.
  ResizeBackBuffer(LOWORD(lParam), HIWORD(lParam), FALSE);
  Relayout();
  return 0;
}

LRESULT test_top_container::OnEraseBackground(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // All painting happens in this message: the map has no WM_PAINT handler, so default processing
  // of WM_PAINT triggers the erase and the content is drawn with it.
  PaintRegion(reinterpret_cast<HDC>(wParam), 0, 0, TRUE);
  return 1;
}

namespace {

// A control element given its window as the default factory does: the parent's window, no rectangle.
template <class X>
IObjectTS* with_window(X* control, IContainerTS* parent) {
  // The window comes in a second step, once the constructor has finished and the control can
  // report its identifier. A null parent gives a null parent window.
  control->CreateCtrlWindow(parent ? parent->GetHwnd() : nullptr, nullptr, nullptr, 0, 0,
                            static_cast<UINT>(control->GetCtrlId()), nullptr);
  return control;
}

}  // namespace

// Maps a description's code to a newly made element. Types such as texts, pictures, ranges and
// group boxes are returned without a window call here; the others get theirs from with_window,
// from a call of their own or inside a Make function. A new element type needs a case here before
// tests can describe it.
IObjectTS* test_factory(IContainerTS* parent, const CParamBag& d) {
  switch (d.GetCode()) {
    case element_slider: return with_window(new CSliderTS(parent, d), parent);
    case element_up_down: return with_window(new CUpDownTS(parent, d), parent);
    case element_ip_address: return with_window(new CIPAddressTS(parent, d), parent);
    case element_rich_edit: return with_window(new CRichParamTS(parent, d), parent);
    case element_list_view: return with_window(new CListViewParamTS(parent, d), parent);
    case element_animate: return with_window(new CAnimateTS(parent, d), parent);
    case element_tree_view: return with_window(new CTreeViewTS(parent, d), parent);
    case element_web_browser: {
      auto* browser = new CWebBrowserTS(parent, d);
      browser->CreateBrowserWindow(parent ? parent->GetHwnd() : nullptr);
      return browser;
    }
    case element_status_bar: return with_window(new CStatusBarTS(parent, d), parent);
    case element_paged_tree: return with_window(new CTreeViewExTS(parent, d), parent);
    case element_text_link: return new CTextWithLinkTS(parent, d);
    case element_image_set: return with_window(new CImageSetTS(parent, d), parent);
    case element_progress_bar: return with_window(new CProgressBarTS(parent, d), parent);
    case element_progress_bar_ex: return MakeProgressBarEx(parent, d);
    case element_text: return new CTextTS(parent, d);
    case element_picture: return new CPictureTS(parent, d);
    case element_picture_hdc: return new CPictureHDCTS(parent, d);
    case element_level: return new CLevelTS(parent, d);
    case element_tooltip: {
      auto* tip = new CToolTipTS(parent, d);
      tip->CreateTooltipWindow(parent ? parent->GetHwnd() : nullptr, TRUE);
      return tip;
    }
    case element_button: {
      auto* button = new CButtonTS(parent, d);
      button->CreateCtrlWindow(parent ? parent->GetHwnd() : nullptr, nullptr, nullptr, 0, 0,
                               static_cast<UINT>(button->GetCtrlId()), nullptr);
      return button;
    }
    case element_edit: return with_window(new CEditTS(parent, d), parent);
    case element_list_box: return with_window(new CListBoxTS(parent, d), parent);
    case element_combo_box: return with_window(new CComboBoxTS(parent, d), parent);
    case element_combo_box_param: return with_window(new CComboBoxParamTS(parent, d), parent);
    // The range is handed its parent's creator, so the parts it makes come from the same factory
    // as its siblings.
    case element_range: return new CRangeTS(parent, d, parent ? parent->GetCreator() : nullptr);
    case element_child_dialog: return MakeChildDialog(parent, d);
    case element_group_box: return new CGroupBoxTS(parent, d);
    case element_pane: return new test_pane(parent, d, nullptr);
    case element_splitter: return MakeSplitter(parent, d);
    case element_radio_group: return new CRadioGroupTS(parent, d);
    case element_test_window: return new test_window_element(parent, d);
    case element_colour_picker: {
      auto* picker = new CColourPickerTS(parent, d);
      picker->CreateCtrlWindow(parent ? parent->GetHwnd() : nullptr, nullptr, nullptr, 0, 0,
                               static_cast<UINT>(picker->GetCtrlId()), nullptr);
      return picker;
    }
    case element_composite_combo: return MakeCompositeCombo(parent, d);
    case element_history_combo: return with_window(new CComboBoxHistoryTS(parent, d), parent);
    case element_item_list: return MakeItemList(parent, d);
    case element_menu_bar: return MakeMenuBar(parent, d);
    case element_tab_control: return MakeTabControl(parent, d);
    // An unknown code yields null, so a description with an unsupported type produces no element.
    default: return nullptr;
  }
}

std::unique_ptr<CBaseDlgTS> make_top_dialog(IPLSEngine* root, const CParamBag& description, bool show) {
  // The dialog has neither parent nor creator, so its children depend on the default creator in
  // force at this moment.
  auto dialog = std::make_unique<CBaseDlgTS>(nullptr, root, description, nullptr);
  dialog->CreateDialogWindow(nullptr, 0);
  // The dialog is returned even if its window could not be made; check m_hWnd where that matters.
  if (show && dialog->m_hWnd) ::ShowWindow(dialog->m_hWnd, SW_SHOW);
  return dialog;
}

// The setting outlasts the calling test, as nothing here puts the previous creator back.
void use_test_factory() { SetDefaultChildCreator(&test_factory); }

}  // namespace pls::testing

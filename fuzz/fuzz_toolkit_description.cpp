// Window descriptions come from skins in user folders: any bytes taken as two description bags must build a
// top-level container of every element type the toolkit has (or fewer; edits, list boxes, combos and range
// bars among them, their values set and typed into; trees with item lists of any shape, lists, texts with
// links, moving pictures, progress indicators and web browsers too), lay it out at several sizes, switch
// to the layout states it names, re-apply the second bag and delete it all, with the registry of
// descendants never naming an element that is gone. The first bag also describes a settings slider that
// takes texts of the second as its value. Splitters (whatever their pane bags, minimums and position say)
// are resized, dragged full and ghost, switched to one pane and re-described; radio groups check every name
// they hold. The same bags also build a top-level dialog (its sizes,
// menu and styles from the input) whose buttons, tooltips and child dialogs are pressed, hovered, keyed
// and re-described. Tab controls get tabs inserted, selected, scrolled and removed; item lists get items
// added, scrolled and removed; menu bars get their arrow keys; colour pickers open and close their popup;
// history combos gain and lose texts; composite combos open and close their list.
//
// Input: a 16-bit little-endian length n, then n bytes of the first bag, then the second bag.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/gui/draw/win_draw.h"
#include "console/gui/window/gui_layer.h"
#include "console/gui/window/win_window.h"
#include "console/shell/engine_fake_testutil.h"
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
#include "console/toolkit/core/base_dialog.h"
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
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "console/toolkit/views/animate.h"
#include "console/toolkit/views/image_set.h"
#include "console/toolkit/views/list_view.h"
#include "console/toolkit/views/paged_tree.h"
#include "console/toolkit/views/progress.h"
#include "console/toolkit/views/text_link.h"
#include "console/toolkit/views/web_browser.h"
#include "fuzz/fuzz_pixel_stores.h"

namespace pls {
namespace {

// The top-level window keeps a size of its own: only what is inside comes from the input.
CParamBag as_top(CParamBag bag) {
  bag.SetCode(31);
  bag.Set(CParamValue(3, rect32{0, 0, 160, 100}));
  return bag;
}

void check_registry(testing::test_top_container& top) {
  for (const auto& [name, element] : top.registry())
    if (element->GetName() != name) std::abort();
}

// Every layout state of every container in the tree, by the names its own table holds.
void switch_states(IContainerTS* container, int depth) {
  if (depth > 80) std::abort();
  std::vector<std::wstring> names;
  if (auto* top = dynamic_cast<testing::test_top_container*>(container))
    for (const auto& [name, state] : top->LayoutStates()) names.push_back(name);
  if (auto* pane = dynamic_cast<CPaneTS*>(container))
    for (const auto& [name, state] : pane->LayoutStates()) names.push_back(name);
  if (auto* splitter = dynamic_cast<CSplitterCtrlsTS*>(container))
    for (const auto& [name, state] : splitter->LayoutStates()) names.push_back(name);
  for (const auto& name : names) {
    container->SetLayoutState(name, TRUE, FALSE);
    if (container->GetLayoutState() != name) std::abort();
  }
  container->SetLayoutState(L"no such state", TRUE, FALSE);
  for (int i = 0; i < container->GetChildCount(); ++i)
    if (auto* child = dynamic_cast<IContainerTS*>(container->GetChildAt(i))) switch_states(child, depth + 1);
}

// The first bag as a settings slider's description, given texts and access bits of the second.
void set_slider_values(IContainerTS* parent, const CParamBag& first, const CParamBag& second) {
  CSliderParamTS slider(parent, first);
  slider.CreateCtrlWindow(parent->GetHwnd(), nullptr, nullptr, 0, 0, 0, nullptr);
  slider.Place(RECT{0, 0, 160, 100}, TRUE);
  slider.Show(TRUE);
  for (int key : {1, 16, 17, 18}) {
    ISettingsParamTS* value = &slider;
    value->SetValue(second.Get(key).GetWString(), second.Get(4).GetUInt() >> (key - 1));
    const std::wstring shown = value->GetValue();
    if (!slider.m_hWnd) continue;
    if (shown != std::to_wstring(SendMessageW(slider.m_hWnd, TBM_GETPOS, 0, 0))) std::abort();
    UpdateWindow(slider.m_hWnd);
  }
}

// A button opening its drop-down menu would run a modal menu loop: those are drawn and hovered, not clicked;
// so is a tab control's list button.
bool clickable(IObjectTS* element) {
  if (!dynamic_cast<CButtonTS*>(element) || (element->GetState() & button_has_menu)) return false;
  return !(element->GetCtrlId() == tab_list_id && dynamic_cast<CTabCtrlExTS*>(element->GetParent()));
}

void check_tabs(CTabCtrlExTS* tabs) {
  if (tabs->order().size() != tabs->tabs().size()) std::abort();
  for (const std::wstring& key : tabs->order()) {
    auto it = tabs->tabs().find(key);
    if (it == tabs->tabs().end() || tabs->FindChild(it->second.button->GetName()) != it->second.button) std::abort();
    const int id = it->second.button->GetCtrlId();
    if (id < tab_first_id || id > tab_last_id) std::abort();
  }
  if (tabs->scroll() < 0) std::abort();
}

void poke_tabs(CTabCtrlExTS* tabs) {
  for (const wchar_t* key : {L"a", L"b", L"c", L"b"}) tabs->AppendTab(key, key, L"skin:a.png");
  check_tabs(tabs);
  tabs->SelectTab(L"c");
  for (int id : {tab_left_id, tab_right_id, tab_left_id})
    SendMessageW(tabs->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  SendMessageW(tabs->m_hWnd, WM_COMMAND, MAKEWPARAM(tab_first_id + 1, 0), 0);
  SendMessageW(tabs->m_hWnd, WM_TAB_CLOSE, tab_first_id, 0);
  SendMessageW(tabs->m_hWnd, WM_COMMAND, MAKEWPARAM(tab_list_id, BN_CLICKED), 0);
  tabs->SetTabText(L"a", L"renamed");
  tabs->RemoveTab(L"b");
  check_tabs(tabs);
  tabs->InsertTab(L"d", L"d", L"", -3);
  tabs->RemoveTab(L"a");
  check_tabs(tabs);
}

void poke_item_list(CListObjectsTS* list) {
  list->AddItem(nullptr, 1);
  list->AddItem(nullptr, 2);
  list->AddItem(nullptr, 2);
  list->Show(FALSE);
  list->Show(TRUE);
  list->ScrollDown();
  list->ScrollUp();
  if (!list->items().empty()) list->RemoveItem(list->items().front().key);
  CParamBag state;
  state.Set(CParamValue(1, static_cast<int32_t>(2)));
  list->GetItemState(state);
  list->SetItemState(state);
  if (list->GetChildCount() - list->fixed_child_count() != static_cast<int>(list->items().size())) std::abort();
  list->ClearItems();
}

void poke_menu_bar(CMenuBarTS* bar) {
  // Left and Right only: Up and Down would click a button and run its menu's modal loop.
  for (int i = 0; i < bar->GetChildCount(); ++i)
    if (HWND h = bar->GetChildAt(i)->GetHwnd()) {
      SetFocus(h);
      for (WPARAM key : {static_cast<WPARAM>(VK_RIGHT), static_cast<WPARAM>(VK_LEFT)}) {
        MSG m{h, WM_KEYDOWN, key, 0, 0, {0, 0}};
        bar->PreTranslateMessage(&m);
      }
    }
}

void poke_history(CComboBoxHistoryTS* combo) {
  for (const wchar_t* text : {L"b", L"A", L"c", L"a"}) combo->AddString(text);
  combo->InsertString(-4, L"z");
  combo->DeleteString(1);
  combo->DeleteString(99);
  const int n = static_cast<int>(SendMessageW(combo->m_hWnd, CB_GETCOUNT, 0, 0));
  for (const auto& [key, entry] : combo->history())
    if (entry.index < 0 || entry.index >= n - 1) std::abort();
  combo->ResetContent();
}

void poke_composite(CComboBoxExTS* combo) {
  combo->AddString(L"x");
  combo->DropDown();
  if (CComboLBoxTS* list = combo->list())
    if (list->m_hWnd) SendMessageW(list->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
  if (combo->dropped()) std::abort();
  combo->SelectEntry(42);
}

void poke_picker(CColourPickerTS* picker) {
  picker->SetComboStyle(TRUE);
  picker->OpenPopup();
  if (CColourPopupTS* popup = picker->popup()) {
    HWND h = popup->m_hWnd;
    for (WPARAM key : {static_cast<WPARAM>(VK_DOWN), static_cast<WPARAM>(VK_RIGHT), static_cast<WPARAM>(VK_ESCAPE)})
      if (IsWindow(h)) SendMessageW(h, WM_KEYDOWN, key, 0);
  }
  if (picker->popup_open()) std::abort();
  (void)picker->DisplayText();
}

void poke_button(CButtonTS* button, HDC canvas) {
  button->SetCheck(!button->GetCheck());
  button->DrawButton(canvas, TRUE);
  HWND h = button->m_hWnd;
  if (!h) return;
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
  SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), 0);
  if (clickable(button)) {
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    SendMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(900, 900));
  }
  SendMessageW(h, WM_RBUTTONUP, 0, 0);
  for (UINT_PTR timer : {button_hover_timer, button_repeat_timer, button_picture_timer})
    SendMessageW(h, WM_TIMER, timer, 0);
  SendMessageW(h, WM_MOUSELEAVE, 0, 0);
  UpdateWindow(h);
}

// The views: items, values, frames, steps and pages from the input's numbers.
void poke_view(IObjectTS* child, HDC canvas, int i) {
  if (auto* paged = dynamic_cast<CTreeViewExTS*>(child)) {
    // Selecting every item in turn switches the pages the items name, whatever they are.
    for (CTreeViewExItem* item : paged->items().InOrder())
      if (item->item && paged->m_hWnd) paged->Tree().SelectItem(item->item);
  } else if (auto* tree = dynamic_cast<CTreeViewTS*>(child)) {
    HTREEITEM top = tree->InsertItem(L"top", i % 3 - 1, TVI_LAST, TVI_ROOT);
    if (top) tree->InsertItem(std::wstring(2000, L'x'), 0, TVI_LAST, top);
    tree->PaintTo(canvas);
  }
  if (auto* list = dynamic_cast<CListViewParamTS*>(child)) {
    list->SetValue(list->GetValue() + L" a\tb  ", static_cast<DWORD>(i % 4));
    list->PaintTo(canvas);
  }
  if (auto* link = dynamic_cast<CTextWithLinkTS*>(child)) {
    link->SetText(i % 2 ? L"pre <a>link<u>tip</u></a> post" : L"no link");
    link->Place(RECT{0, 0, 60 + i, 40}, TRUE);
  }
  if (auto* set = dynamic_cast<CImageSetTS*>(child)) {
    set->SetIndex(static_cast<unsigned>(i) * 5u);
    if (set->m_hWnd) {
      SendMessageW(set->m_hWnd, WM_TIMER, image_set_timer, 0);
      InvalidateRect(set->m_hWnd, nullptr, TRUE);
      UpdateWindow(set->m_hWnd);
    }
  }
  if (auto* animation = dynamic_cast<CAnimateTS*>(child)) {
    animation->Show(TRUE);
    animation->Show(FALSE);
  }
  if (auto* progress = dynamic_cast<CProgressBarExTS*>(child)) {
    progress->SetRange(static_cast<unsigned>(i), static_cast<unsigned>(i) * 10u);
    for (int step = -1; step < 4; ++step) progress->SetProgressStep(step);
    progress->SetPos(static_cast<unsigned>(i) * 7u);
    progress->SetPos(UINT32_MAX);
  }
  if (auto* web = dynamic_cast<CWebBrowserTS*>(child)) {
    web->NavigateTo(i % 2 ? L"about:blank" : L"res://x/dnserror.htm", 0);
    web->GoBack();
  }
}

void check_splitter(CSplitterCtrlsTS* s) {
  RECT r{};
  s->GetSplitterRect(&r);
  // The bar's position runs along the width of a vertical splitter and along the height of a horizontal one.
  const int extent = s->vertical() ? r.right - r.left : r.bottom - r.top;
  if (s->min_left_top() < 0 || s->min_right_bottom() < 0) std::abort();
  // Once laid out, the bar lies at the left (top) minimum or inside the rectangle's reach.
  if (s->GetSplitterPos() != -1 && extent > 0 && s->GetSplitterPos() > extent &&
      s->GetSplitterPos() != s->min_left_top())
    std::abort();
}

void drag_splitter(CSplitterCtrlsTS* s) {
  HWND h = s->m_hWnd;
  if (!h) return;
  check_splitter(s);
  RECT bar{};
  const bool has_bar = s->GetBarRect(&bar);
  const int x = has_bar ? bar.left + 1 : 5, y = has_bar ? bar.top + 1 : 5;
  for (BOOL full : {TRUE, FALSE}) {
    if (!full) SendMessageW(h, WM_CAPTURECHANGED, 0, 0);
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    for (int step : {-40, 1, 300, -1}) SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + step, y + step));
    SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    SendMessageW(h, WM_PAINT, 0, 0);
    SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    SendMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(h, WM_SETTINGCHANGE, 0, 0);
  }
  for (int pos : {-1, -2, 0, 7, 100000, -100000}) s->SetSplitterPos(pos, true);
  check_splitter(s);
  for (int mode : {0, 1, 2, -1, 1, -1}) s->SetSinglePaneMode(mode);
  s->SetSplitterExtendedStyle(splitter_right_aligned, 0);
  s->SetSplitterRect(nullptr, true);
  s->SetSplitterExtendedStyle(splitter_proportional, splitter_proportional | splitter_right_aligned);
  s->UpdateZOrder(nullptr);
  SendMessageW(h, WM_COMMAND, 0, 0);
  SendMessageW(h, WM_TS_GET_MEMDC, 0, 0);
  check_splitter(s);
}

bool digits_only(wchar_t* text) {
  wchar_t* out = text;
  for (wchar_t* in = text; *in; ++in)
    if (*in >= L'0' && *in <= L'9') *out++ = *in;
  const bool kept = *out == L'\0';
  *out = L'\0';
  return kept;
}

// Edits, list boxes, combos and range bars: their text and values set, read and typed into.
void poke_value_controls(IObjectTS* child, int i) {
  if (auto* edit = dynamic_cast<CEditTS*>(child)) {
    edit->SetText((edit->GetText() + L"1-2 \u2022").c_str());
    if (i % 2) edit->input_filter = digits_only;
    if (HWND h = edit->m_hWnd) {
      SendMessageW(h, WM_CHAR, L'x', 0);
      SendMessageW(h, WM_CHAR, VK_BACK, 0);
      SendMessageW(h, WM_SETFOCUS, 0, 0);
      SendMessageW(h, WM_KILLFOCUS, 0, 0);
    }
    edit->GetText();
  }
  if (auto* list = dynamic_cast<CListBoxTS*>(child)) {
    if (HWND h = list->m_hWnd) CListBoxT<>(h).AddString(L"a b");
    static_cast<IParamTS*>(list)->SetValue(L"x", static_cast<DWORD>(i) & 3);
  }
  if (auto* combo = dynamic_cast<CComboBoxTS*>(child)) {
    if (i % 2) combo->SetInputFilter(digits_only);
    if (HWND h = combo->m_hWnd) {
      SendMessageW(h, CB_SHOWDROPDOWN, TRUE, 0);
      MSG key{h, WM_KEYDOWN, VK_DELETE, 0, 0, {0, 0}};
      combo->PreTranslateMessage(&key);
      SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
      if (HWND edit = combo->GetEditWindow(); edit && edit != h) SendMessageW(edit, WM_CHAR, L'a', 0);
    }
  }
  if (auto* value = dynamic_cast<ISettingsParamTS*>(child)) {
    value->SetValue(value->GetValue() + L"-7", static_cast<DWORD>(i) & 3);
    value->SetValue(L"", 0);
    value->GetValue();
  }
}

// The value controls: dragged, keyed, clicked and repainted enabled and disabled.
void poke_slider(CSliderTS* slider) {
  HWND h = slider->m_hWnd;
  if (!h) return;
  SendMessageW(h, TBM_SETPOS, TRUE, 3);
  SetFocus(h);
  SendMessageW(h, WM_KEYDOWN, VK_RIGHT, 0);
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 2));
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(40, 2));
  for (BOOL enabled : {FALSE, TRUE}) {
    slider->Enable(enabled);
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
  }
}

void poke_up_down(CUpDownTS* spin) {
  HWND h = spin->m_hWnd;
  if (!h) return;
  RECT r{};
  GetClientRect(h, &r);
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, r.bottom > 0 ? r.bottom - 1 : 0));
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
  SendMessageW(h, UDM_GETPOS32, 0, 0);
  UpdateWindow(h);
}

void poke_ip_address(CIPAddressTS* ip) {
  HWND h = ip->m_hWnd;
  if (!h) return;
  SendMessageW(h, IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 0, 1));
  SetFocus(h);
  if (HWND field = GetFocus()) {
    for (wchar_t c : std::wstring(L"999.1")) SendMessageW(field, WM_CHAR, c, 0);
    SendMessageW(field, WM_CHAR, VK_BACK, 0);
  }
  SetFocus(nullptr);
  DWORD address = 0;
  SendMessageW(h, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
  UpdateWindow(h);
}

void poke_elements(IContainerTS* container, HDC canvas, int depth) {
  if (depth > 80) std::abort();
  for (int i = 0; i < container->GetChildCount(); ++i) {
    IObjectTS* child = container->GetChildAt(i);
    if (!child) std::abort();
    // A link's button joins its text's container without being registered by name.
    if (container->FindChild(child->GetName()) == nullptr && !dynamic_cast<testing::test_top_container*>(container) &&
        !dynamic_cast<CLinkButtonTS*>(child))
      std::abort();
    if (auto* text = dynamic_cast<CTextTS*>(child)) {
      text->SetText(text->GetText() + L"!");
      text->FitWidthToTextWithin(300);
    }
    if (auto* level = dynamic_cast<CLevelTS*>(child)) level->SetLevel(static_cast<unsigned>(i) * 3u);
    if (auto* button = dynamic_cast<CButtonTS*>(child)) poke_button(button, canvas);
    if (auto* group = dynamic_cast<CRadioGroupTS*>(child)) {
      for (int j = 0; j < group->GetChildCount(); ++j) group->CheckItem(group->GetChildAt(j)->GetName(), TRUE);
      const std::wstring checked = group->GetCheckedName();
      if (!checked.empty() && !group->FindChild(checked)) std::abort();
      group->CheckItem(L"", FALSE);
      group->Enable(FALSE);
      group->Enable(TRUE);
    }
    if (auto* splitter = dynamic_cast<CSplitterCtrlsTS*>(child)) drag_splitter(splitter);
    poke_value_controls(child, i);
    if (auto* slider = dynamic_cast<CSliderTS*>(child)) poke_slider(slider);
    if (auto* spin = dynamic_cast<CUpDownTS*>(child)) poke_up_down(spin);
    if (auto* ip = dynamic_cast<CIPAddressTS*>(child)) poke_ip_address(ip);
    if (auto* tabs = dynamic_cast<CTabCtrlExTS*>(child)) poke_tabs(tabs);
    if (auto* list = dynamic_cast<CListObjectsTS*>(child)) poke_item_list(list);
    if (auto* bar = dynamic_cast<CMenuBarTS*>(child)) poke_menu_bar(bar);
    if (auto* picker = dynamic_cast<CColourPickerTS*>(child)) poke_picker(picker);
    if (auto* history = dynamic_cast<CComboBoxHistoryTS*>(child)) poke_history(history);
    if (auto* composite = dynamic_cast<CComboBoxExTS*>(child)) poke_composite(composite);
    poke_view(child, canvas, i);
    // The pokes may have made or dropped children (a link's button).
    if (i >= container->GetChildCount() || container->GetChildAt(i) != child) continue;
    if (auto* tip = dynamic_cast<CToolTipTS*>(child)) {
      tip->ShowAt(5, 5, 10);
      tip->Place(RECT{0, 0, 50, 50}, TRUE);
      tip->SetText(tip->GetText() + L"?");
      tip->ShowAt(5, 5, -1);
      tip->Hide();
    }
    child->Draw(canvas, 1, 1);
    if (auto* nested = dynamic_cast<IContainerTS*>(child)) poke_elements(nested, canvas, depth + 1);
  }
}

void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

void check_dialog_registry(CBaseDlgTS& dialog) {
  const ChildList& registry = dialog.registry();
  for (int i = 0; i < registry.count(); ++i) {
    IObjectTS* element = registry.at(i);
    if (dialog.FindChild(element->GetName()) != element) std::abort();
  }
}

// The input as a top-level dialog: built from its template, sized, keyed through its message filter,
// re-described, and deleted while its window lives.
void exercise_dialog(const CParamBag& first, const CParamBag& second, IPLSEngine* shell, HDC canvas) {
  CMessageLoop loop;
  CBaseDlgTS dialog(nullptr, shell, as_top(first), nullptr);
  dialog.SetMessageLoop(&loop);
  if (!dialog.CreateDialogWindow(nullptr, 0)) return;
  check_dialog_registry(dialog);
  ShowWindow(dialog.m_hWnd, SW_SHOW);
  MINMAXINFO info{};
  SendMessageW(dialog.m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  for (SIZE s : {SIZE{200, 120}, SIZE{9, 4}}) {
    SetWindowPos(dialog.m_hWnd, nullptr, 0, 0, s.cx, s.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(dialog.m_hWnd);
    pump();
  }
  poke_elements(&dialog, canvas, 0);
  pump();
  std::vector<HWND> keyed;
  const ChildList& registry = dialog.registry();
  for (int i = 0; i < registry.count(); ++i) {
    IObjectTS* element = registry.at(i);
    if (element->GetHwnd() && (clickable(element) || !dynamic_cast<CButtonTS*>(element)))
      keyed.push_back(element->GetHwnd());
  }
  for (HWND h : keyed) {
    if (!IsWindow(h)) continue;
    SetFocus(h);
    for (WPARAM key : {static_cast<WPARAM>(VK_TAB), static_cast<WPARAM>(VK_RETURN)}) {
      MSG m{h, WM_KEYDOWN, key, 0, 0, {0, 0}};
      if (!loop.PreTranslateMessage(&m)) DispatchMessageW(&m);
    }
    // Tab may have moved the focus onto a drop-down button: its Enter would open the menu.
    pump();
  }
  SendMessageW(dialog.m_hWnd, DM_GETDEFID, 0, 0);
  for (const auto& [name, state] : dialog.LayoutStates()) dialog.SetLayoutState(name, TRUE, TRUE);
  dialog.ApplyDescription(as_top(second));
  check_dialog_registry(dialog);
  poke_elements(&dialog, canvas, 0);
  pump();
}

}  // namespace

// Fontconfig keeps its configuration for the life of the process and frees it at no point: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t first_size = std::min<size_t>(size - 2, data[0] | (data[1] << 8));
  const char* bytes = reinterpret_cast<const char*>(data) + 2;
  CParamBag first, second;
  first.Parse(bytes, first_size);
  second.Parse(bytes + first_size, size - 2 - first_size);

  static testing::test_image_engine* images = [] {
    auto* e = new testing::test_image_engine;
    e->add(L"skin:a.png", 20, 10, RGB(200, 0, 0), RGB(0, 0, 0));
    e->add(L"skin:b.png", 3, 7, RGB(0, 200, 0));
    e->add(L"a", 1, 1, RGB(0, 0, 200));
    return e;
  }();
  // The shell of the tests, one per input so that what it records goes with the input.
  testing::fake_engine shell(images);
  static HDC canvas = [] {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 320, -200, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    return dc;
  }();
  fuzzing::keep_bitmap_stores();
  // A modal menu (a drop-down button's, the tab list, a menu bar's) reached by keys or commands ends as it
  // opens: nobody is there to choose from it.
  static const int menu_closer = gui::add_message_observer([](HWND h, UINT msg, WPARAM, LPARAM, gui::delivery) {
    if (msg == WM_INITMENUPOPUP) PostMessageW(h, WM_CANCELMODE, 0, 0);
  });
  (void)menu_closer;
  // The containers here play the parent windows: a removed combo entry's copy is theirs to free.
  static const int entry_receiver =
      gui::add_message_observer([](HWND, UINT msg, WPARAM, LPARAM lParam, gui::delivery how) {
        if (msg == WM_COMBO_ENTRY_DELETED && how == gui::delivery::posted) delete[] reinterpret_cast<wchar_t*>(lParam);
      });
  (void)entry_receiver;
  testing::use_test_factory();
  {
    testing::test_top_container top(&shell, as_top(first));
    check_registry(top);
    ShowWindow(top.m_hWnd, SW_SHOW);
    for (SIZE s : {SIZE{160, 100}, SIZE{17, 3}, SIZE{300, 40}}) {
      SetWindowPos(top.m_hWnd, nullptr, 0, 0, s.cx, s.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      UpdateWindow(top.m_hWnd);
      pump();
    }
    switch_states(&top, 0);
    set_slider_values(&top, first, second);
    top.UpdateZOrder(nullptr);
    poke_elements(&top, canvas, 0);
    top.Relayout();
    top.PaintRegion(canvas, 0, 0, TRUE);
    check_registry(top);
    top.ApplyDescription(as_top(second));
    check_registry(top);
    switch_states(&top, 0);
    for (int i = 0; i < top.GetChildCount(); ++i)
      if (auto* nested = dynamic_cast<CPaneTS*>(top.GetChildAt(i))) {
        CParamBag again = first;  // an element keeps its name while it is in a list
        again.Set(CParamValue(1, nested->GetName()));
        nested->ApplyDescription(again);
        check_registry(top);
      } else if (auto* nested = dynamic_cast<CSplitterCtrlsTS*>(top.GetChildAt(i))) {
        CParamBag again = first;  // an element keeps its name while it is in a list
        again.Set(CParamValue(1, nested->GetName()));
        nested->ApplyDescription(again);
        check_registry(top);
      }
    UpdateWindow(top.m_hWnd);
    pump();
  }
  pump();
  exercise_dialog(first, second, &shell, canvas);
  pump();
  // What the image engine recorded goes with the input that made it: kept to the next input, it would
  // count as memory this input kept and have every input checked again for leaks.
  images->clear_records();
  return 0;
}

}  // namespace pls

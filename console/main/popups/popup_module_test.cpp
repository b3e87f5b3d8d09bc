/*
 * Drives CPopupDialogsModule with bus messages, as a shell would, and checks the popups and the
 * real windows that result. A test fills a parameter bag, hands it to the module's HandleMessage
 * through the fixture and pumps the window messages before it looks at anything. What a popup
 * reports by itself, such as its close button, travels through the engine, which records it and
 * passes it back to the module. Tests keep a popup's window handle when they need to ask about it
 * after the end, since the popup object deletes itself.
 */
#include "console/main/popups/popup_module.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/bus_codes.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/builtin_skin_shell_testutil.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/image_engine.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using gui::testing::gui_driver;

using popup_engine = testing::builtin_skin_shell;

CParamBag show_bag(int kind, int id, const std::wstring& caption = L"", const std::wstring& text = L"") {
  CParamBag bag;
  bag.Set(CParamValue(1, static_cast<int32_t>(kind)));
  bag.Set(CParamValue(2, static_cast<int32_t>(id)));
  bag.Set(CParamValue(3, static_cast<int32_t>(3)));
  bag.Set(CParamValue(4, caption));
  bag.Set(CParamValue(5, text));
  return bag;
}

// Key 2 alone is enough to close a popup; the other keys matter only when one is shown.
CParamBag id_bag(int id) {
  CParamBag bag;
  bag.Set(CParamValue(2, static_cast<int32_t>(id)));
  return bag;
}

struct popup_module_fixture : ::testing::Test {
  popup_module_fixture() {
    testing::use_test_factory();
    module = std::make_unique<CPopupDialogsModule>(&engine);
    // Messages that a popup sends to the engine come back to the module this way; the close button
    // test depends on it.
    engine.module = module.get();
  }
  // The order matters: the popups end while the module can still handle messages, the engine drops
  // its pointer before the module is freed, and the queued popups are destroyed last.
  ~popup_module_fixture() override {
    send(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
    engine.module = nullptr;
    module.reset();
    // The closed popups handed to the shell's action queue.
    for (ISelfDestroyerGUIEngine* closed : engine.actions()) closed->DestroySelf();
    engine.actions().clear();
  }
  // The result is the handler's direct answer; pumping afterwards lets posted work finish before
  // the caller checks windows.
  int send(int message, int code, CParamBag* bag) {
    int result = module->HandleMessage(message, code, bag);
    gui.pump();
    return result;
  }
  // The module answers 0 for a refused popup too, so a refusal shows only as the null returned
  // here. An id of -1 doesn't work with this helper, because the popup is then open under another
  // id.
  CPopupDlgBase* show(int kind, int id, const std::wstring& caption = L"", const std::wstring& text = L"") {
    CParamBag bag = show_bag(kind, id, caption, text);
    EXPECT_EQ(send(bus_module_message, MM_SHOW_POPUP, &bag), 0);
    return module->FindPopup(id);
  }
  // A missing child or one of another class gives a marker text, so the comparison fails instead
  // of the test crashing.
  std::wstring text_of(CPopupDlgBase* popup, const std::wstring& name) {
    auto* label = dynamic_cast<CTextTS*>(popup->FindChild(name));
    return label ? label->GetText() : L"<none>";
  }

  // Members are destroyed in reverse order, so the GUI driver outlives the engine and the engine
  // outlives the module that points to it.
  gui_driver gui;
  popup_engine engine;
  std::unique_ptr<CPopupDialogsModule> module;
};

TEST_F(popup_module_fixture, kind_chooses_the_popup_class_on_the_popup_description) {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The pair 99 and 100 pins the boundary: kinds from 100 up get CPopupDlg, lower ones the base
  // class.
  const struct {
    int kind;
    bool own_class;
  } cases[] = {{0, false}, {1, false}, {99, false}, {100, true}, {101, true}, {250, true}};
  int id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    CPopupDlgBase* popup = show(c.kind, id);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(dynamic_cast<CPopupDlg*>(popup) != nullptr, c.own_class);
    EXPECT_EQ(popup->GetKind(), c.kind);
    EXPECT_EQ(popup->GetId(), id);
    // Description 2: the popup's caption, text and close button, 200 by 100 pixels.
    EXPECT_NE(popup->FindChild(popup_caption_name), nullptr);
    EXPECT_NE(popup->FindChildById(popup_close_id), nullptr);
    RECT r{};
    ::GetWindowRect(popup->m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);
    // Each one 3 pixels above the one before, the first 3 pixels from the work area's corner.
    EXPECT_EQ(r.right, work.right - 3);
    // A step is the height of 100 plus the gap of 3: id 10 ends 3 pixels above the work area's
    // bottom, id 12 ends 209 above it. The six popups need 618 pixels of height, or the last would
    // start a new column.
    EXPECT_EQ(r.bottom, work.bottom - 3 - (id - 10) * 103);
    EXPECT_TRUE(::IsWindowVisible(popup->m_hWnd));
    EXPECT_EQ(::GetParent(popup->m_hWnd), nullptr);
    ++id;
  }
  EXPECT_EQ(module->popup_count(), std::size(cases));
}

TEST_F(popup_module_fixture, a_base_popup_shows_the_caption_and_text_of_the_bag) {
  CPopupDlgBase* popup = show(1, 5, L"Room online", L"The room \"lobby\" is online");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(text_of(popup, popup_caption_name), L"Room online");
  EXPECT_EQ(text_of(popup, popup_text_name), L"The room \"lobby\" is online");
}

// The captions the console gives its popups show whole, in the caption's own font, without an ellipsis.
TEST_F(popup_module_fixture, the_built_in_captions_fit_their_room) {
  int id = 30;
  for (const wchar_t* text_id : {L"popup_server_ctrl", L"popup_room_ctrl"}) {
    const std::wstring caption = engine.GetSkinEngine()->GetText(text_id);
    SCOPED_TRACE(std::string(caption.begin(), caption.end()));
    CPopupDlgBase* popup = show(1, id++, caption, L"Lobby is online");
    ASSERT_NE(popup, nullptr);
    auto* label = dynamic_cast<CTextTS*>(popup->FindChild(popup_caption_name));
    ASSERT_NE(label, nullptr);
    int cx = 0, cy = 0;
    ASSERT_TRUE(label->GetAutoSize(&cx, &cy));
    const RECT placed = label->GetPlacedRect();
    // An empty text would fit any room, so the width must be above zero for the next check to mean
    // something.
    EXPECT_GT(cx, 0);
    EXPECT_LE(cx, placed.right - placed.left);
    // Inside the popup, short of its close box.
    RECT client{};
    ::GetClientRect(popup->m_hWnd, &client);
    IObjectTS* close = popup->FindChildById(popup_close_id);
    ASSERT_NE(close, nullptr);
    EXPECT_LT(placed.right, close->GetPlacedRect().left);
    EXPECT_LE(close->GetPlacedRect().right, client.right);
  }
}

TEST_F(popup_module_fixture, each_close_code_closes_only_the_popup_of_its_id) {
  // Both popups are closed in each round, so ids 1 and 2 are free again and the next round
  // replaces nothing.
  for (int code : {MM_POPUP_EXPIRED, MM_POPUP_LCLICK, MM_POPUP_RCLICK}) {
    SCOPED_TRACE(code);
    CPopupDlgBase* a = show(1, 1);
    CPopupDlgBase* b = show(1, 2);
    ASSERT_TRUE(a && b);
    HWND a_window = a->m_hWnd, b_window = b->m_hWnd;
    CParamBag bag = id_bag(1);
    EXPECT_EQ(send(bus_module_message, code, &bag), 0);
    EXPECT_EQ(module->FindPopup(1), nullptr);
    EXPECT_FALSE(::IsWindow(a_window));
    EXPECT_EQ(module->FindPopup(2), b);
    EXPECT_TRUE(::IsWindow(b_window));
    CParamBag other = id_bag(2);
    send(bus_module_message, code, &other);
    EXPECT_EQ(module->popup_count(), 0u);
  }
}

TEST_F(popup_module_fixture, the_close_button_ends_its_popup_as_accepted) {
  CPopupDlgBase* popup = show(1, 7);
  ASSERT_NE(popup, nullptr);
  HWND window = popup->m_hWnd;
  ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(popup_close_id, BN_CLICKED), 0);
  gui.pump();
  ASSERT_FALSE(engine.messages().empty());
  // Key 1 carries the kind, key 2 the id, and key 255 is 1 for an accepted end.
  const auto& sent = engine.messages().back();
  EXPECT_EQ(sent.message, bus_module_message);
  EXPECT_EQ(sent.code, MM_POPUP_EXPIRED);
  EXPECT_EQ(sent.bag.Get(1).GetInt(), 1);
  EXPECT_EQ(sent.bag.Get(2).GetInt(), 7);
  EXPECT_EQ(sent.bag.Get(255).GetInt(), 1);
  EXPECT_EQ(module->FindPopup(7), nullptr);
  EXPECT_FALSE(::IsWindow(window));
}

TEST_F(popup_module_fixture, hiding_keeps_the_popups_and_destroying_ends_them) {
  // One popup of each class, as kind 100 takes the derived one.
  HWND a = show(1, 1)->m_hWnd, b = show(100, 2)->m_hWnd;
  EXPECT_EQ(send(bus_module_message, MM_HIDE_DIALOGS, nullptr), 0);
  EXPECT_EQ(module->popup_count(), 2u);
  EXPECT_TRUE(::IsWindow(a) && ::IsWindow(b));
  EXPECT_FALSE(::IsWindowVisible(a));
  EXPECT_FALSE(::IsWindowVisible(b));
  EXPECT_EQ(send(bus_module_message, MM_DESTROY_DIALOGS, nullptr), 0);
  EXPECT_EQ(module->popup_count(), 0u);
  EXPECT_FALSE(::IsWindow(a));
  EXPECT_FALSE(::IsWindow(b));
}

TEST_F(popup_module_fixture, other_messages_and_codes_answer_zero_and_change_nothing) {
  show(1, 3);
  // The bag names the open popup, so a message wrongly taken for a close would end it and fail the
  // checks below.
  CParamBag bag = id_bag(3);
  for (int code : {0, 1134, 1139, 1224, 1227, -1}) EXPECT_EQ(send(bus_module_message, code, &bag), 0);
  for (int message : {bus_init, bus_quit, bus_query, bus_notification, 0}) {
    EXPECT_EQ(send(message, MM_POPUP_EXPIRED, &bag), 0);
    EXPECT_EQ(send(message, MM_DESTROY_DIALOGS, &bag), 0);
  }
  // Without a bag there is no id to close and nothing to show, so both requests are ignored.
  EXPECT_EQ(send(bus_module_message, MM_POPUP_EXPIRED, nullptr), 0);
  EXPECT_EQ(send(bus_module_message, MM_SHOW_POPUP, nullptr), 0);
  ASSERT_NE(module->FindPopup(3), nullptr);
  EXPECT_TRUE(::IsWindowVisible(module->FindPopup(3)->m_hWnd));
}

TEST_F(popup_module_fixture, ids_are_chosen_when_asked_and_a_known_id_replaces_its_popup) {
  // These bags are sent directly, since the module picks the ids: 0 and 1 in a fresh module.
  CParamBag first = show_bag(1, -1), second = show_bag(1, -1);
  send(bus_module_message, MM_SHOW_POPUP, &first);
  send(bus_module_message, MM_SHOW_POPUP, &second);
  EXPECT_EQ(module->popup_count(), 2u);
  EXPECT_NE(module->FindPopup(0), nullptr);
  EXPECT_NE(module->FindPopup(1), nullptr);
  HWND old_window = module->FindPopup(1)->m_hWnd;
  CPopupDlgBase* replaced = show(1, 1, L"again");
  EXPECT_EQ(module->popup_count(), 2u);
  EXPECT_FALSE(::IsWindow(old_window));
  EXPECT_EQ(text_of(replaced, popup_caption_name), L"again");
}

TEST_F(popup_module_fixture, no_more_than_fifty_popups_are_open) {
  // The ids must differ, as a repeated one would replace its popup and leave the count below 50.
  for (int id = 0; id < 50; ++id) ASSERT_NE(show(1, id), nullptr);
  EXPECT_EQ(show(1, 50), nullptr);
  EXPECT_EQ(module->popup_count(), 50u);
}

}  // namespace
}  // namespace pls

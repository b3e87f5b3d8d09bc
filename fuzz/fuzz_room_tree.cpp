// The room tree and the user tree take room-information bags, user lists and user changes that the core
// module builds from what servers report: any sequence of such bags (any kind, state, presence, names with
// NUL or of 10,000 characters, case variants, counts above the keys present, missing keys, repeated nicks)
// must keep every row's item alive and carrying its handle, each group showing its rows or its
// placeholder, the display order, and no item 0 may reach the control as an item to delete or insert after.
//
// Input: records of one operation byte, a two-byte little-endian length and that many bytes of a
// serialized bag.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "console/gui/window/gui_layer.h"
#include "console/gui/window/win_window.h"
#include "console/main/trees/room_tree.h"
#include "console/main/trees/tree_checks.h"
#include "console/main/trees/user_tree.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/fake_skin_engine_testutil.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"

namespace pls {
namespace {

class fuzz_shell : public testing::fake_engine {
 public:
  explicit fuzz_shell(IImageEngine* images) : fake_engine(images) {
    skin_.texts = {{L"remote_server", L"Remote Server (%s)"},
                   {L"prephix_animation_stap", L"animation_stap"},
                   {L"tooltip_ul1", L"%s %s %s %s %d %s %n %s"},
                   {L"virtual_gifts", L"%d %s"}};
    skin_.unknown_text_is_id = true;
  }
  ISkinEngine* GetSkinEngine() override { return &skin_; }
  void GetStatusImagePath(std::wstring& out, int kind, int a, int b, int c) override {
    out = L"status" + std::to_wstring(kind) + std::to_wstring(a) + std::to_wstring(b) + std::to_wstring(c);
  }

 private:
  testing::table_skin_engine skin_;
};

// The trees' parent: notifications go back to the control that sent them, as the toolkit's dialogs do.
LRESULT CALLBACK parent_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NOTIFY) return SendMessageW(reinterpret_cast<NMHDR*>(lParam)->hwndFrom, OCM_NOTIFY, wParam, lParam);
  return DefWindowProcW(h, msg, wParam, lParam);
}

HWND make_parent() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = parent_proc;
    wc.lpszClassName = L"fuzz_tree_parent";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, L"fuzz_tree_parent", L"", WS_POPUP | WS_VISIBLE, 0, 0, 130, 240, nullptr, nullptr, nullptr,
                         nullptr);
}

void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

void check(CTreeRoomsTS& rooms, CTreeUsersTS& users) {
  if (!CheckRoomTree(rooms).empty() || !CheckUserTree(users).empty()) std::abort();
}

}  // namespace

// Fontconfig keeps its configuration for the life of the process and frees it at no point: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::test_image_engine* images = [] {
    auto* e = new testing::test_image_engine;
    for (const wchar_t* id : {L"room_pro", L"room_pro_on", L"server_on_16", L"server_off_16", L"server_lock",
                              L"server_error", L"animation_stap1", L"vgift_crown_16", L"status1010"})
      e->add(id, 12, 12, RGB(200, 0, 0), RGB(0, 0, 0));
    return e;
  }();
  static fuzz_shell shell(images);
  static const int observer = gui::add_message_observer([](HWND, UINT msg, WPARAM, LPARAM lParam, gui::delivery) {
    // Item 0 names the whole tree to TVM_DELETEITEM; as a place to insert after it means nothing.
    if (msg == TVM_DELETEITEM && lParam == 0) std::abort();
    if (msg == TVM_INSERTITEMW && lParam && reinterpret_cast<const TVINSERTSTRUCTW*>(lParam)->hInsertAfter == nullptr)
      std::abort();
  });
  (void)observer;

  // The parent and the container hold nothing an input changes: they are made once. The two trees are what
  // the records change, so each input makes its own and they go with it.
  static const HWND parent = make_parent();
  static testing::test_top_container* const container = new testing::test_top_container(&shell, CParamBag(30));
  // What the image engine recorded for the last input goes: it would only grow.
  images->clear_records();
  {
    CTreeRoomsTS rooms(container, CParamBag(15));
    CTreeUsersTS users(container, CParamBag(15));
    rooms.CreateCtrlWindow(parent, nullptr, nullptr, 0, 0, 300, nullptr);
    users.CreateCtrlWindow(parent, nullptr, nullptr, 0, 0, 301, nullptr);
    for (HWND h : {rooms.m_hWnd, users.m_hWnd}) {
      SetWindowPos(h, nullptr, 0, h == rooms.m_hWnd ? 0 : 120, 120, 110, SWP_NOZORDER);
      SendMessageW(h, TVM_SETITEMHEIGHT, 18, 0);
      ShowWindow(h, SW_SHOW);
    }

    size_t at = 0;
    int steps = 0;
    while (at + 3 <= size && steps++ < 64) {
      const uint8_t op = data[at];
      const size_t length = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
      CParamBag bag;
      bag.Parse(reinterpret_cast<const char*>(data + at + 3), length);
      at += 3 + length;
      const int kind = bag.Get(2).GetByte();
      const std::wstring name = bag.Get(3).GetWString();
      const POINT p{static_cast<int16_t>(bag.Get(5).GetShort()), static_cast<int16_t>(bag.Get(10).GetInt())};
      switch (op % 12) {
        case 0: rooms.AddOrUpdateRoom(bag); break;
        case 1: rooms.RemoveRoom(kind, name); break;
        case 2: rooms.ResetServer(); break;
        case 3: rooms.SelectRoom(kind, name); break;
        case 4: {
          rooms.SetSavedPassword(kind, name, bag.Get(6).GetWString(), bag.Get(16).GetByte(), bag.Get(17).GetByte());
          rooms.SetErrorText(kind, name, bag.Get(15).GetWString());
          CParamBag info;
          rooms.PutRoomInfo(kind, name, info);
          rooms.SetServerState(bag.Get(11).GetByte());
          rooms.SetServerHeader(kind, name);
          break;
        }
        case 5:
          users.SetUserList(bag);
          users.OnListTimer();
          break;
        case 6: users.OnListTimer(); break;
        case 7: users.ApplyUserChange(bag); break;
        case 8: users.RemoveUser(bag.Get(1).GetWString()); break;
        case 9: users.Clear(); break;
        case 10:
          for (HWND h : {rooms.m_hWnd, users.m_hWnd}) {
            SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
            POINT screen = p;
            ClientToScreen(h, &screen);
            SendMessageW(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELPARAM(screen.x, screen.y));
            SendMessageW(h, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
            TVHITTESTINFO hit{p, 0, nullptr};
            SendMessageW(h, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            // A small buffer: the tip is cut to it.
            wchar_t tip[8] = {};
            NMTVGETINFOTIPW nm{};
            nm.hdr = NMHDR{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), TVN_GETINFOTIPW};
            nm.pszText = tip;
            nm.cchTextMax = 8;
            nm.hItem = hit.hItem;
            SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
            if (tip[7] != 0) std::abort();
          }
          break;
        case 11:
          SendMessageW(rooms.m_hWnd, WM_TIMER, room_tree_animation_timer, 0);
          SendMessageW(rooms.m_hWnd, WM_MOUSELEAVE, 0, 0);
          break;
      }
      // Painting goes through whole-surface copies: every fourth step and the last one are painted.
      if (steps % 4 == 0 || at + 3 > size)
        for (HWND h : {rooms.m_hWnd, users.m_hWnd}) {
          InvalidateRect(h, nullptr, FALSE);
          UpdateWindow(h);
        }
      check(rooms, users);
    }
    pump();
  }
  pump();
  return 0;
}

}  // namespace pls

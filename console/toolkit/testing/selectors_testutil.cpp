/*
 * Supports the selector tests with a shell engine, queued key presses, skinned descriptions and
 * golden picture checks. Bus messages sent to the engine install and remove a thread message hook,
 * and while it is in place key messages go through the test loop's filters before a menu's own
 * loop sees them. The hook is a free function, so it reaches the loop through file-level variables
 * that the engine's constructor sets and its destructor clears; keep to one such engine at a time.
 */
#include "console/toolkit/testing/selectors_testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "console/gui/window/gui_layer.h"
#include "console/shell/bus_codes.h"
#include "console/toolkit/controls/button.h"
#include "platform/testutil.h"

namespace pls::testing {

namespace {

HHOOK hook = nullptr;
CMessageLoop* hooked_loop = nullptr;

LRESULT CALLBACK modal_hook(int code, WPARAM wParam, LPARAM lParam) {
  // Only removal counts: a message peeked with PM_NOREMOVE comes past the hook again when it is
  // taken, and the filters would otherwise see it twice.
  if (code >= 0 && wParam == PM_REMOVE && lParam && hooked_loop) {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    if (msg->message >= WM_KEYFIRST && msg->message <= 0x108 && hooked_loop->PreTranslateMessage(msg)) {
      // A WH_GETMESSAGE hook cannot drop a message, but it may rewrite it. Message 0 is WM_NULL,
      // which the menu's loop takes without effect.
      msg->message = 0;
      msg->wParam = 0;
      msg->lParam = 0;
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

modal_engine::modal_engine(IImageEngine* images, CMessageLoop* loop) : fake_engine(images) { hooked_loop = loop; }

modal_engine::~modal_engine() {
  if (hook) UnhookWindowsHookEx(hook);
  hook = nullptr;
  hooked_loop = nullptr;
}

int modal_engine::SendMessage(int message, int code, CParamBag* bag) {
  if (message == bus_modal_loop) {
    if (code != 0) {
      // Nested modal loops share one hook: codes 1, 1, 0, 0 move the depth through 1, 2, 1, 0,
      // installing at the first and removing at the last. A code 0 at depth zero changes nothing.
      if (depth_++ == 0 && !hook) hook = SetWindowsHookExW(WH_GETMESSAGE, modal_hook, nullptr, GetCurrentThreadId());
    } else if (depth_ > 0 && --depth_ == 0 && hook) {
      UnhookWindowsHookEx(hook);
      hook = nullptr;
    }
  }
  return fake_engine::SendMessage(message, code, bag);
}

void queue_keys(std::initializer_list<int> vks) {
  for (int vk : vks) {
    gui::input_key(vk, true);
    gui::input_key(vk, false);
  }
}

void add_face_pictures(test_image_engine& images, int width, int height) {
  const struct {
    const wchar_t* name;
    COLORREF fill;
  } faces[] = {{L"skin:n.png", RGB(200, 200, 200)},  {L"skin:o.png", RGB(170, 210, 250)},
               {L"skin:p.png", RGB(90, 130, 200)},   {L"skin:d.png", RGB(230, 230, 230)},
               {L"skin:cn.png", RGB(250, 250, 250)}, {L"skin:co.png", RGB(150, 230, 150)},
               {L"skin:cp.png", RGB(60, 160, 60)},   {L"skin:cd.png", RGB(220, 235, 220)}};
  for (const auto& f : faces) images.add(f.name, width, height, f.fill, RGB(40, 40, 40));
}

desc face_button(const std::wstring& name, int id, uint32_t state, int x, int y, int w, int h) {
  desc b(element_button, name);
  b.align(0x3).offsets(x, y, w, h).state(0x8 | state).id(id);
  button_side(b, toolkit_keys::button_uncheck_side, CParamBag(), CParamBag(),
              {{picture_at(L"n", L"skin:n.png", 0, 0)},
               {picture_at(L"o", L"skin:o.png", 0, 0)},
               {picture_at(L"p", L"skin:p.png", 0, 0)},
               {picture_at(L"d", L"skin:d.png", 0, 0)}});
  button_side(b, toolkit_keys::button_check_side, CParamBag(), CParamBag(),
              {{picture_at(L"n", L"skin:cn.png", 0, 0)},
               {picture_at(L"o", L"skin:co.png", 0, 0)},
               {picture_at(L"p", L"skin:cp.png", 0, 0)},
               {picture_at(L"d", L"skin:cd.png", 0, 0)}});
  return b;
}

CParamBag top_window(int width, int height, const std::vector<CParamBag>& children) {
  return desc(element_child_dialog, L"top")
      .state(0x8 | 0x200)
      .size(toolkit_keys::dialog_default_size, width, height)
      .children(children);
}

void expect_golden(const std::optional<std::string>& shot, const std::string& name) {
  ASSERT_TRUE(shot.has_value());
  const std::string golden = source_root() + "/console/toolkit/selectors/testdata/" + name;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the read below opens it.
  if (std::getenv("PLS_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << *shot;
  std::ifstream in(golden, std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(in)), {});
  // Comparing inside EXPECT_TRUE keeps the picture's raw bytes out of the failure text. A golden
  // file that cannot be opened reads as empty, so the check fails for a non-empty shot.
  EXPECT_TRUE(*shot == expected) << "the picture differs from " << golden << " (PLS_UPDATE_GOLDEN=1 rewrites it)";
}

}  // namespace pls::testing

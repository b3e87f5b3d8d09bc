// Copy and paste between the layer's edits and other X programs through CLIPBOARD and PRIMARY, on a
// private Xvfb. The other program is a small Xlib client of the test's own.
#include <X11/Xatom.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/controls/win_controls.h"
#include "console/gui/window/clipboard.h"
#include "console/gui/x11/x11_presenter.h"
#include "console/gui/x11/x11_testutil.h"

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

// The 11 characters of russian_wide as 20 bytes: nine Cyrillic letters of two bytes each, plus the
// comma and the space.
const std::string russian =
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80";  // "Привет, мир"
const std::wstring russian_wide = L"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440";

// Another program that owns CLIPBOARD with a UTF-8 text and answers on its own connection and thread
// (the layer waits for the answer on the test's thread).
class foreign_owner {
 public:
  // Waits until the thread has taken CLIPBOARD, so a paste right after construction finds this
  // owner.
  foreign_owner(const std::string& display, std::string utf8) : text_(std::move(utf8)) {
    thread_ = std::thread([this, display] { serve(display); });
    while (!ready_) std::this_thread::yield();
  }
  ~foreign_owner() {
    stop_ = true;
    thread_.join();
  }

 private:
  // The connection is opened, used and closed on this thread alone.
  void serve(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    // The server has handled the ownership request once XSync returns; only then may the
    // constructor go on.
    XSync(d, False);
    ready_ = true;
    while (!stop_) {
      // Xlib may already have read events into its own queue, where poll cannot see them, so the
      // queue is emptied before each wait.
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != SelectionRequest) continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        // A property of 0 in the reply means refused. It stays so for any target but UTF8_STRING.
        XSelectionEvent reply{SelectionNotify, 0, True, d, r.requestor, r.selection, r.target, x_none(), r.time};
        if (r.target == utf8) {
          // The text must be on the requestor's window before the notification goes out, since
          // that tells it to read.
          XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
          reply.property = r.property;
        }
        XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      // The 10 ms limit lets the loop notice stop_ when no request comes.
      poll(&p, 1, 10);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }
  static Atom x_none() { return 0; }

  std::string text_;
  std::atomic<bool> ready_{false}, stop_{false};
  std::thread thread_;
};

// The server is a member, so it outlives TearDown and x11::stop still has a display to talk to.
// TearDown also runs after a failed SetUp, when top may still be null.
class x11_clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(x11::start(server.display()));
    register_common_controls();
    top = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 100, 100, 300, 120, nullptr, nullptr, nullptr,
                          nullptr);
  }
  void TearDown() override {
    if (IsWindow(top)) DestroyWindow(top);
    x11::stop();
  }
  HWND edit(DWORD style, const wchar_t* text, int y) {
    return CreateWindowExW(0, L"EDIT", text, WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, y, 250, 22, top, nullptr,
                           nullptr, nullptr);
  }
  // Control is held down around the key, as on a keyboard; the wait afterwards lets the layer act
  // on the input.
  void ctrl(int vk) {
    input_key(VK_CONTROL, true);
    input_key(vk, true);
    input_key(vk, false);
    input_key(VK_CONTROL, false);
    run_display_for(100);
  }
  // What another program reads from a selection as UTF-8, through the layer answering it.
  std::string read_as_other_program(const char* selection) {
    Display* d = server.client();
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom sel = XInternAtom(d, selection, False), utf8 = XInternAtom(d, "UTF8_STRING", False),
         property = XInternAtom(d, "TEST_READ", False);
    XConvertSelection(d, sel, utf8, property, w, CurrentTime);
    XFlush(d);
    std::string got = "<no answer>";
    // The layer answers on this same thread, so a blocking wait for the event would never end. Up
    // to 50 turns of 20 ms give it about a second, and a missing answer stays distinct from a
    // refusal or an empty text.
    for (int i = 0; i < 50; ++i) {
      run_display_for(20);
      XEvent e;
      if (!XCheckTypedWindowEvent(d, w, SelectionNotify, &e)) continue;
      got = "<refused>";
      if (e.xselection.property == 0) break;
      Atom type;
      int format;
      unsigned long n, after;
      unsigned char* data = nullptr;
      // The length counts 32-bit units, so 1 << 16 allows 262144 bytes. With format 8, n is the
      // number of bytes.
      XGetWindowProperty(d, w, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &n, &after, &data);
      got = data ? std::string(reinterpret_cast<char*>(data), n) : "";
      if (data) XFree(data);
      break;
    }
    XDestroyWindow(d, w);
    return got;
  }

  xvfb server;
  HWND top = nullptr;
};

TEST_F(x11_clipboard, ctrl_v_pastes_the_utf8_text_another_program_copied) {
  HWND e = edit(0, L"", 10);
  run_display_for(100);
  SetFocus(e);
  // Lives to the end of the test, so it can answer while this thread waits inside the paste.
  foreign_owner other(server.display(), russian);
  ctrl('V');
  wchar_t got[64] = {};
  GetWindowTextW(e, got, 64);
  EXPECT_EQ(std::wstring(got), russian_wide);
}

TEST_F(x11_clipboard, ctrl_c_in_an_edit_is_read_by_another_program_but_a_password_never_is) {
  HWND e = edit(0, russian_wide.c_str(), 10);
  HWND pw = edit(ES_PASSWORD, L"secret", 50);
  run_display_for(100);
  SetFocus(e);
  ctrl('A');
  ctrl('C');
  EXPECT_EQ(read_as_other_program("CLIPBOARD"), russian);
  EXPECT_EQ(read_as_other_program("PRIMARY"), russian) << "selected text is offered as PRIMARY too";
  SetFocus(pw);
  ctrl('A');
  ctrl('C');
  ctrl('X');
  // Still the first edit's text: neither copying nor cutting in the password field replaced it,
  // and selecting there did not take PRIMARY.
  EXPECT_EQ(read_as_other_program("CLIPBOARD"), russian);
  EXPECT_EQ(read_as_other_program("PRIMARY"), russian);
}

// xclip, given more than fits one request, hands the text over in pieces (INCR); the paste takes them all.
TEST_F(x11_clipboard, a_large_copy_another_program_sends_in_pieces_is_pasted_whole) {
  std::string utf8;
  std::wstring wide;
  // Grows to at least 1572864 bytes. The number on each line makes a lost, repeated or swapped
  // piece show up in the comparison.
  for (int i = 0; utf8.size() < (3u << 19); ++i) {
    std::string line = std::to_string(i) + " " + russian + "\n";
    utf8 += line;
    wide += std::to_wstring(i) + L" " + russian_wide + L"\n";
  }
  const std::string file = "large_copy_" + std::to_string(getpid()) + ".txt";
  // The temporary stream closes at the end of this statement, so the file is complete before xclip
  // opens it.
  std::ofstream(file, std::ios::binary) << utf8;
  pid_t xclip = fork();
  if (xclip == 0) {
    setenv("DISPLAY", server.display().c_str(), 1);
    // With -quiet xclip stays in the foreground, so the forked process itself owns the selection
    // and the kill below reaches it.
    execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-i", file.c_str(), static_cast<char*>(nullptr));
    // If xclip cannot be started, the child must leave here and not run the rest of the test a
    // second time.
    _exit(127);
  }
  ASSERT_GT(xclip, 0);
  Atom clipboard = XInternAtom(server.client(), "CLIPBOARD", False);
  // Waits up to 200 turns of 20 ms, about four seconds, for xclip to take the selection.
  for (int i = 0; i < 200 && XGetSelectionOwner(server.client(), clipboard) == 0; ++i) run_display_for(20);
  ASSERT_NE(XGetSelectionOwner(server.client(), clipboard), 0u) << "xclip (package xclip) did not take CLIPBOARD";

  std::wstring got = get_selection(selection_kind::clipboard);
  EXPECT_EQ(got.size(), wide.size());
  // Compared as a bool, so a failure prints this message and not both long texts.
  EXPECT_TRUE(got == wide) << "the pasted text differs from the copied one";

  kill(xclip, SIGTERM);
  // Collects the ended child so that it does not stay behind as a zombie.
  waitpid(xclip, nullptr, 0);
  std::remove(file.c_str());
}

}  // namespace

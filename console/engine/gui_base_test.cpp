#include "console/engine/gui_base.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "console/core/room_messages.h"
#include "console/engine/engine_testutil.h"
#include "console/gui/base/handle_ids.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/gui_layer.h"
#include "console/gui/window/win_shell.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/shell/records/view_records.h"
#include "console/shell/request_codes.h"
#include "console/shell/standins/standin_modules.h"
#include "console/skin/image_engine.h"
#include "console/skin/menu/skin_popup_menu.h"
#include "console/skin/png_testutil.h"
#include "engine/net_testutil.h"
#include "platform/message_window.h"
#include "platform/processes.h"
#include "server/main/server_process.h"

namespace pls {
namespace {

// One entry is written for each call a module gets. Message -1 with code -1 is no real message: it
// marks the destruction of the module.
struct heard {
  std::string module;
  int message;
  int code;
  CParamBag bag;  // a copy, empty when none
};

// Answers a test puts into the bags modules hear, after the stand-in's own (module, code, bag).
std::function<void(const std::string&, int, CParamBag*)> test_answer;

// A module that writes what it hears into the journal and hands it on to the stand-in it wraps.
class recording_module : public IGUIModule {
 public:
  // The journal is held by reference and written even from the destructor, so it must outlive the
  // module.
  recording_module(std::string name, std::vector<heard>& journal, std::unique_ptr<IGUIModule> inner)
      : name_(std::move(name)), journal_(journal), inner_(std::move(inner)) {}
  ~recording_module() override { journal_.push_back({name_, -1, -1, {}}); }
  int HandleMessage(int message, int code, CParamBag* bag) override {
    journal_.push_back({name_, message, code, bag ? *bag : CParamBag()});
    const int result = inner_ ? inner_->HandleMessage(message, code, bag) : 0;
    if (test_answer) test_answer(name_, code, bag);
    return result;
  }

 private:
  std::string name_;
  std::vector<heard>& journal_;
  std::unique_ptr<IGUIModule> inner_;
};

// A small skin of the test's own: a few texts and pictures.
class test_skin : public shell_skin {
 public:
  ISkinEngine* engine() override { return nullptr; }
  void Initialise(const std::wstring& skin, const std::wstring& language) override {
    // Both folders are kept so that a test can compare what the shell derived from its program
    // path.
    skin_folder = skin;
    language_folder = language;
  }
  std::wstring GetText(const std::wstring& key) override {
    static const std::map<std::wstring, std::wstring> texts = {
        {L"main_caption", L"Pelorin test"},      {L"str_tray_menu_hide_show", L"Hide/Show"},
        {L"str_menu_about", L"About"},           {L"str_menu_exit", L"Exit"},
        {L"sd_exit_for_service", L"Keep it?"},   {L"statuses", L"statuses_\\state%s%d%d%d.png"},
        {L"sd_question_exit_console", L"Quit?"},
    };
    auto it = texts.find(key);
    // An unknown key gives an empty text, not a failure.
    return it == texts.end() ? L"" : it->second;
  }
  // A name such as menu_exit becomes "skin:menu_exit.png", which matches the menu_exit.png that
  // SetUp writes into the skin folder.
  std::wstring GetPicturePath(const std::wstring& name) override { return L"skin:" + name + L".png"; }
  void GetBindings(CParamBag& out) override { out.Set(CParamValue(1, L"bound")); }

  std::wstring skin_folder, language_folder;
};

// Holds one shell at a time together with the world it runs in. Choices such as real_launcher_,
// program_path_ and after_first_window_ are read by make(), so a test has to set them before
// calling it.
class gui_base_test : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.install_server();
    ASSERT_TRUE(world_.prepare_profile());
    skin_folder_ = world_.folder() + "skin/";
    std::filesystem::create_directories(skin_folder_);
    // Two pictures for the tray icon's idle and active states and two for the tray menu's entries,
    // each in its own colour.
    const std::pair<const char*, rgba> pictures[] = {{"animation_stap_disable", {0, 0, 255, 255}},
                                                     {"animation_stap_enable", {0, 255, 0, 255}},
                                                     {"menu_about", {255, 0, 0, 255}},
                                                     {"menu_exit", {255, 255, 0, 255}}};
    for (const auto& [name, colour] : pictures)
      ASSERT_TRUE(write_text_file(skin_folder_ + name + ".png", solid_png(16, 16, colour)));
    // Tests start with a notification area present; those about a missing one switch it off before
    // they call make().
    gui::set_headless_notify_area(true);
  }
  void TearDown() override {
    // The shell goes first, because its modules still write to journal_ while they are destroyed.
    gui_.reset();
    // A handler set by a test may refer to that test's locals, so it must not stay in place for
    // the next one.
    gui::set_message_box_handler(nullptr);
    gui::set_headless_notify_area(true);
  }

  // Starts the local server through the engine, sees its one process come up, then quits the console and
  // sees that process end.
  void start_one_server_and_see_the_exit_quit_it() {
    // A failed ASSERT in this helper returns from the helper alone, so the calling test goes on to
    // its next statement.
    ASSERT_EQ(gui_->StartServer(), server_start::started);
    // The server's window is the sign that it is up; the wait allows 15 seconds for the process to
    // start.
    ASSERT_TRUE(wait_until([] { return window_exists(daemon_window_class, daemon_window_title); }, 15000));
    // The process is looked up by the path of this world's server copy. Its id is taken before the
    // quit so that the end of that very process can be awaited afterwards.
    std::vector<pid_t> servers = find_processes_by_path(world_.server_path());
    ASSERT_EQ(servers.size(), 1u);
    gui_->SendMessage(bus_quit, 0, nullptr);
    gui_->Finish();
    EXPECT_TRUE(wait_process_end(servers[0], 2000));
  }

  // Constructs the shell without starting it; on_running is handed on for use once Run() is in its
  // loop. A repeated call constructs the new shell before the assignment drops the old one, so
  // tests that loop reset gui_ first.
  void make(std::function<void(CGUIBase&)> on_running = {}) {
    gui_parts parts;
    using factory = std::unique_ptr<IGUIModule> (*)(IPLSEngine*);
    // The order of this table is the order of creation, and all_four repeats it; the two must be
    // changed together.
    const std::pair<const char*, factory> modules[] = {{"main", CreateMainModuleStandin},
                                                       {"simple", CreateSimpleDialogsModuleStandin},
                                                       {"core", CreateCoreModuleStandin},
                                                       {"popup", CreatePopupDialogsModuleStandin}};
    for (const auto& [name, make_module] : modules) {
      // Plain copies, because a lambda cannot capture structured bindings before C++20.
      std::string n = name;
      factory f = make_module;
      parts.modules.push_back(
          [this, n, f](IPLSEngine* engine) { return std::make_unique<recording_module>(n, journal_, f(engine)); });
    }
    std::wstring folder(skin_folder_.begin(), skin_folder_.end());
    parts.image_engine = [this, folder] {
      auto images = std::make_unique<CImageEngine>(nullptr);
      images->SetSkinFolder(folder, 1);
      // The raw pointer is noted before ownership passes to the shell. It is set when the shell
      // calls this factory, not when make() returns.
      images_ = images.get();
      return images;
    };
    parts.skin = [this](IPLSEngine*) {
      auto skin = std::make_unique<test_skin>();
      skin_ = skin.get();
      return skin;
    };
    auto services = std::make_unique<testing::scripted_services>();
    services_ = services.get();
    parts.services = std::move(services);
    // The recording launcher is given services_, so the services have to be created first. With
    // the real launcher, launcher_ is not set and must not be used.
    if (!real_launcher_) {
      auto launcher = std::make_unique<testing::recording_launcher>(world_.server_path(), services_);
      launcher_ = launcher.get();
      parts.launcher = std::move(launcher);
    }
    // The shell takes its Skin and DataLanguagePack folders from the folder of this path, so it
    // decides more than where the server is sought.
    parts.program_path = program_path_.empty() ? world_.bin_folder() + "console" : program_path_;
    parts.on_running = std::move(on_running);
    parts.after_first_window = after_first_window_;
    gui_ = std::make_unique<CGUIBase>(std::move(parts));
  }

  // The journal's entries of one message, as "module code".
  std::vector<std::string> heard_of(int message) const {
    std::vector<std::string> out;
    for (const auto& h : journal_)
      if (h.message == message) out.push_back(h.module + " " + std::to_string(h.code));
    return out;
  }
  static bool quit_queued() {
    MSG m;
    // The message is left in the queue, so looking does not disturb a loop that should end on it.
    // A test that builds another shell afterwards has to remove it, or the next look would still
    // find it.
    return PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
  }
  HWND main_window() { return FindWindowW(nullptr, main_standin_title); }
  HICON picture_icon(const wchar_t* name) {
    // Asks the shell's own image engine with the path form that test_skin produces, so the handle
    // can be compared directly with the one in the tray.
    IImageTS* image = images_->GetImage(std::wstring(L"skin:") + name + L".png");
    return image ? image->GetIcon() : nullptr;
  }
  std::optional<gui::notify_icon> tray_icon() {
    for (const auto& icon : gui::notify_icons())
      if (icon.hwnd == gui_->GetMainWindow() && icon.id == tray_icon_id) return icon;
    return std::nullopt;
  }

  testing::server_world world_;
  gui::testing::gui_driver driver_;
  std::string skin_folder_;
  std::vector<heard> journal_;
  // Declared after world_, driver_ and journal_, so it is destroyed before them even if TearDown
  // has not dropped it.
  std::unique_ptr<CGUIBase> gui_;
  // This pointer and the next three refer to objects owned by the shell and dangle once gui_ is
  // reset.
  CImageEngine* images_ = nullptr;
  test_skin* skin_ = nullptr;
  testing::scripted_services* services_ = nullptr;
  testing::recording_launcher* launcher_ = nullptr;
  bool real_launcher_ = false;  // the program's own launcher instead of the recording one
  std::string program_path_;    // the console's path, when not beside the server copy
  std::function<void()> after_first_window_;
};

const std::vector<std::string> all_four = {"main", "simple", "core", "popup"};
// Gives the entries expected when all modules hear a code exactly once in creation order: each(77)
// is "main 77", "simple 77", "core 77", "popup 77". Comparing it with heard_of() also catches
// duplicates, gaps and a wrong order.
std::vector<std::string> each(int code) {
  std::vector<std::string> out;
  for (const auto& m : all_four) out.push_back(m + " " + std::to_string(code));
  return out;
}

TEST_F(gui_base_test, init_and_quit_reach_the_modules_in_creation_order) {
  make();
  ASSERT_TRUE(gui_->Start());
  EXPECT_EQ(heard_of(bus_init), each(0));
  EXPECT_EQ(journal_[0].bag.GetCode(), bus_init);
  EXPECT_TRUE(IsWindow(main_window()));
  // The shell's own window stays hidden: it receives posts and tray callbacks, while the user sees
  // the main module's window.
  EXPECT_FALSE(IsWindowVisible(gui_->GetMainWindow()));
  std::wstring folder = wide_from_utf8_or_cp1252(world_.bin_folder());
  EXPECT_EQ(skin_->skin_folder, folder + L"Skin");
  EXPECT_EQ(skin_->language_folder, folder + L"DataLanguagePack");
  EXPECT_EQ(images_->DataFolder(), gui_->GetUserDataFolder() + L"console_skin/");

  journal_.clear();
  gui_->SendMessage(bus_quit, 0, nullptr);
  // Quitting takes two full rounds: all four modules are told to destroy their dialogs before the
  // first one hears the quit. That makes 8 entries, with the change of round between index 3 and
  // index 4.
  std::vector<std::string> expected = each(MM_DESTROY_DIALOGS);
  EXPECT_EQ(heard_of(bus_module_message), expected);
  EXPECT_EQ(heard_of(bus_quit), each(0));
  ASSERT_EQ(journal_.size(), 8u);
  EXPECT_EQ(journal_[3].message, bus_module_message);
  EXPECT_EQ(journal_[4].message, bus_quit);
  // The quit is only queued at this point. The main module's window is already gone, but the
  // shell's hidden window lives until Finish().
  EXPECT_TRUE(quit_queued());
  EXPECT_FALSE(IsWindow(main_window()));

  journal_.clear();
  // Taken before Finish(), since GetMainWindow() returns null afterwards and the old handle is
  // needed to see that the window was destroyed.
  HWND hidden = gui_->GetMainWindow();
  gui_->Finish();
  EXPECT_FALSE(IsWindow(hidden));
  EXPECT_EQ(gui_->GetMainWindow(), nullptr);
  EXPECT_FALSE(tray_icon());
  // The destructors' entries show that the modules are destroyed in creation order, not in
  // reverse.
  EXPECT_EQ(heard_of(-1), (std::vector<std::string>{"main -1", "simple -1", "core -1", "popup -1"}));
  EXPECT_EQ(gui_->module_count(), 0u);
}

// A display that notes, at each of its idle passes, the modules that had their init by then and whether
// the main window waited for paint.
struct watching_display : gui::event_source {
  // The main window is passed as a function because it does not exist yet when the display is
  // constructed.
  explicit watching_display(const std::vector<heard>& journal, std::function<HWND()> main)
      : journal_(journal), main_(std::move(main)) {}
  void idle() override {
    std::vector<std::string> inits;
    for (const heard& h : journal_)
      if (h.message == bus_init) inits.push_back(h.module);
    passes.push_back(inits);
    HWND main = main_();
    // GetUpdateRect returns nonzero while a part of the window still waits for paint. A pass
    // without a main window is noted as false.
    unpainted.push_back(main && GetUpdateRect(main, nullptr, FALSE));
  }
  // This display delivers no input, so there is nothing to wait for and no sleeper to wake.
  void wait(int) override {}
  void wake() override {}
  std::vector<std::vector<std::string>> passes;
  std::vector<bool> unpainted;

 private:
  const std::vector<heard>& journal_;
  std::function<HWND()> main_;
};

TEST_F(gui_base_test, the_window_shown_at_init_is_on_the_display_before_the_next_module_starts) {
  watching_display display(journal_, [this] { return main_window(); });
  // Installed before the shell starts, so that idle passes made during Start() are seen.
  gui::set_event_source(&display);
  // The work that waits for the window (the stale programs' walk) runs once it is on the display and
  // before the core module starts the local session.
  std::vector<std::vector<std::string>> inits_at_late_work;
  size_t passes_at_late_work = 0;
  after_first_window_ = [&] {
    // One list is added per run of the hook, so the final comparison also proves that it ran
    // exactly once.
    inits_at_late_work.push_back({});
    for (const heard& h : journal_)
      if (h.message == bus_init) inits_at_late_work.back().push_back(h.module);
    passes_at_late_work = display.passes.size();
  };
  make();
  const bool started = gui_->Start();
  // The source is removed before the first ASSERT. A failing ASSERT leaves the function at once,
  // and the layer would otherwise keep a pointer to the destroyed display.
  gui::set_event_source(nullptr);
  ASSERT_TRUE(started);
  // Once, painted, between the main module's init and the others': the core module's server launch
  // runs while the window maps.
  EXPECT_EQ(display.passes, (std::vector<std::vector<std::string>>{{"main"}}));
  EXPECT_EQ(display.unpainted, std::vector<bool>{false});
  EXPECT_EQ(heard_of(bus_init), each(0));
  EXPECT_EQ(inits_at_late_work, (std::vector<std::vector<std::string>>{{"main"}}));
  // One pass had already been made when the late work ran, so the window was on the display before
  // it began.
  EXPECT_EQ(passes_at_late_work, 1u);
}

TEST_F(gui_base_test, run_ends_on_quit_and_returns_zero) {
  // The quit is sent from inside the running loop, so the test ends only if Run() leaves its loop
  // on it.
  make([](CGUIBase& gui) { gui.SendMessage(bus_quit, 0, nullptr); });
  EXPECT_EQ(gui_->Run(), 0);
  EXPECT_EQ(heard_of(bus_quit), each(0));
}

TEST_F(gui_base_test, presence_query_is_answered_by_the_shell_unseen) {
  make();
  ASSERT_TRUE(gui_->Start());
  journal_.clear();
  CParamBag bag(bus_presence);
  gui_->SendMessage(bus_presence, 0, &bag);
  // The answer is written into the sender's own bag as a four-byte integer under key 1, so the
  // caller reads it as soon as SendMessage returns.
  EXPECT_EQ(bag.Get(1).GetInt(), 1);
  EXPECT_EQ(bag.Get(1).GetLength(), 4u);
  EXPECT_TRUE(journal_.empty());
  gui_->Finish();
}

TEST_F(gui_base_test, window_messages_of_modules_and_other_tray_icons_are_broadcast) {
  make();
  ASSERT_TRUE(gui_->Start());
  journal_.clear();
  CParamBag mine(77);
  mine.Set(CParamValue(1, L"kept"));
  // The code travels in wParam and the bag's address in lParam. SendMessageW returns only after
  // the message was handled, which is why a bag on the stack will do.
  SendMessageW(gui_->GetMainWindow(), bus_module_message, 77, reinterpret_cast<LPARAM>(&mine));
  EXPECT_EQ(heard_of(bus_module_message), each(77));
  EXPECT_EQ(mine.Get(1).GetWString(), L"kept");  // the sender's bag stays the sender's

  journal_.clear();
  // Another icon's events are only heard: no menu, no toggle.
  SendMessageW(gui_->GetMainWindow(), tray_callback_message, 99, WM_RBUTTONDOWN);
  EXPECT_EQ(heard_of(bus_tray_event), each(0));
  ASSERT_FALSE(journal_.empty());
  EXPECT_EQ(journal_[0].bag.GetCode(), bus_tray_event);
  // For a tray event the shell builds the bag itself: key 1 holds the icon's id and key 2 the
  // mouse message.
  EXPECT_EQ(journal_[0].bag.Get(1).GetInt(), 99);
  EXPECT_EQ(journal_[0].bag.Get(2).GetInt(), static_cast<int32_t>(WM_RBUTTONDOWN));
  // Four entries are one per module. A menu or a toggle that sent the modules anything more would
  // make the count larger.
  EXPECT_EQ(journal_.size(), 4u);
  gui_->Finish();
}

TEST_F(gui_base_test, posted_notifications_table) {
  make();
  ASSERT_TRUE(gui_->Start());
  HICON idle = picture_icon(L"animation_stap_disable");
  HICON active = picture_icon(L"animation_stap_enable");
  ASSERT_NE(idle, nullptr);
  ASSERT_NE(active, nullptr);
  // If both pictures gave the same handle, the icon column of the table below would prove nothing.
  ASSERT_NE(idle, active);
  ASSERT_TRUE(tray_icon());
  EXPECT_EQ(tray_icon()->icon, idle);
  EXPECT_EQ(tray_icon()->tip, L"Pelorin test");

  // The rows depend on their order, because one shell runs them all and the icon carries over.
  // Code 3136 with kind 2 turns it active, 3134 with kind 3 and 3138 with kind 4 leave it so, and
  // 3137 with kind 3 turns it idle again. The last two rows use codes that the modules must not
  // hear and that leave the icon alone.
  struct post_case {
    int code;
    int kind;  // key 2 of the bag; -1 none
    bool broadcast;
    HICON tray_after;
  } cases[] = {
      {3129, -1, true, idle},  {3234, -1, true, idle},  {3135, 3, true, idle},   {3136, 4, true, idle},
      {3136, 2, true, active}, {3134, 3, true, active}, {3138, 4, true, active}, {3137, 3, true, idle},
      {3136, 3, true, active}, {3138, 2, true, idle},   {9999, -1, false, idle}, {3130, 2, false, idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << " kind " << c.kind);
    journal_.clear();
    // The bag passes to PostNetworkMessage and is delivered later, from pump(), so it is allocated
    // here and not deleted by the test.
    auto* bag = new CParamBag(c.code);
    bag->Set(CParamValue(1, L"payload"));
    if (c.kind >= 0) bag->Set(CParamValue(2, static_cast<uint8_t>(c.kind)));
    ASSERT_TRUE(PostNetworkMessage(gui_->GetMainWindow(), c.code, bag));
    driver_.pump();
    if (c.broadcast) {
      EXPECT_EQ(heard_of(bus_notification), each(c.code));
      ASSERT_FALSE(journal_.empty());
      EXPECT_EQ(journal_[0].bag.Get(1).GetWString(), L"payload");
    } else {
      EXPECT_TRUE(journal_.empty());
    }
    EXPECT_EQ(tray_icon()->icon, c.tray_after);
  }
  // A post that cannot be made frees its bag; posts left when the loop ends are freed by the shell.
  EXPECT_FALSE(PostNetworkMessage(nullptr, 3129, new CParamBag(3129)));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(PostNetworkMessage(gui_->GetMainWindow(), 3129, new CParamBag(3129)));
  // Cleared between the posts and Finish(), so that a notification delivered during the shutdown
  // would show up.
  journal_.clear();
  gui_->Finish();
  EXPECT_TRUE(heard_of(bus_notification).empty());
}

TEST_F(gui_base_test, posts_from_four_threads_arrive_in_order_per_thread) {
  make();
  ASSERT_TRUE(gui_->Start());
  journal_.clear();
  constexpr int threads = 4;
  constexpr int posts = 1000;
  // Read once on this thread, so the senders use a plain handle and never touch gui_.
  HWND target = gui_->GetMainWindow();
  std::atomic<int> failed{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < posts; ++i) {
        auto* bag = new CParamBag(3129);
        // Key 1 names the sending thread and key 2 counts its posts from 0, which lets the
        // receiver check the order of each thread by itself. No order is expected between
        // different threads.
        bag->Set(CParamValue(1, static_cast<int32_t>(t)));
        bag->Set(CParamValue(2, static_cast<int32_t>(i)));
        if (!PostNetworkMessage(target, 3129, bag)) ++failed;
      }
    });
  }
  std::vector<int> next(threads, 0);
  // Kept across the calls of collect, so each journal entry is checked once however often
  // wait_until polls.
  size_t received = 0;
  auto collect = [&] {
    driver_.pump();
    for (; received < journal_.size(); ++received) {
      const heard& h = journal_[received];
      // A post appears in the journal once per module, four times in all; counting only the main
      // module's entries gives one check per post.
      if (h.module != "main" || h.message != bus_notification) continue;
      int t = h.bag.Get(1).GetInt();
      EXPECT_EQ(h.bag.Get(2).GetInt(), next[t]) << "thread " << t;
      // Continues from the number that really came. If post 5 were lost, 6 would fail against 5
      // and the next expected would be 7, so one gap gives one failure and not hundreds.
      next[t] = h.bag.Get(2).GetInt() + 1;
    }
    return next == std::vector<int>(threads, posts);
  };
  // An EXPECT on purpose of the threads below: an early return before the joins would destroy
  // joinable threads, which terminates the program.
  EXPECT_TRUE(wait_until(collect, 20000));
  for (auto& s : senders) s.join();
  EXPECT_EQ(failed, 0);
  gui_->Finish();
}

TEST_F(gui_base_test, nested_modal_loops_install_the_hook_once) {
  make();
  ASSERT_TRUE(gui_->Start());
  journal_.clear();
  EXPECT_FALSE(gui_->hook_installed());
  // Code 1 enters a modal loop and code 0 leaves one. The hook goes in with the first entry and
  // comes out only when the depth is back at 0.
  gui_->SendMessage(bus_modal_loop, 1, nullptr);
  EXPECT_TRUE(gui_->hook_installed());
  gui_->SendMessage(bus_modal_loop, 1, nullptr);
  EXPECT_EQ(gui_->modal_depth(), 2);
  gui_->SendMessage(bus_modal_loop, 0, nullptr);
  EXPECT_TRUE(gui_->hook_installed());
  gui_->SendMessage(bus_modal_loop, 0, nullptr);
  EXPECT_FALSE(gui_->hook_installed());
  EXPECT_EQ(gui_->modal_depth(), 0);
  // A stray leaving message takes the depth below nothing.
  gui_->SendMessage(bus_modal_loop, 0, nullptr);
  EXPECT_EQ(gui_->modal_depth(), 0);
  // The modal loop messages are the shell's own business; the modules hear none of them.
  EXPECT_TRUE(journal_.empty());

  // While a modal loop runs, keyboard messages a filter takes are blanked for the loop.
  struct filter : CMessageFilter {
    int taken = 0;
    // Takes key presses only. The increment makes the count at least 1, so the expression is true
    // for each WM_KEYDOWN.
    BOOL PreTranslateMessage(MSG* m) override { return m->message == WM_KEYDOWN && ++taken; }
  } keys;
  gui_->loop().AddMessageFilter(&keys);
  gui_->SendMessage(bus_modal_loop, 1, nullptr);
  PostMessageW(gui_->GetMainWindow(), WM_KEYDOWN, 'A', 0);
  MSG m;
  // The test peeks for itself and does not run the shell's loop, so it is the hook that shows the
  // key to the filter. The peek still returns a message, but with its number set to 0, and a
  // dialog's loop has nothing left to act on.
  ASSERT_TRUE(PeekMessageW(&m, gui_->GetMainWindow(), 0, 0, PM_REMOVE));
  EXPECT_EQ(keys.taken, 1);
  EXPECT_EQ(m.message, 0u);
  gui_->SendMessage(bus_modal_loop, 0, nullptr);
  // The filter is a local object, so it has to leave the loop's list before the test returns.
  gui_->loop().RemoveMessageFilter(&keys);
  gui_->Finish();
}

// A button's menu runs its loop inside a modal loop: its keys reach the menu, not the filters under it.
TEST_F(gui_base_test, an_open_menu_gets_its_keys_before_the_modal_filters) {
  make();
  ASSERT_TRUE(gui_->Start());
  struct filter : CMessageFilter {
    int taken = 0;
    BOOL PreTranslateMessage(MSG* m) override { return m->message == WM_KEYDOWN && ++taken; }
  } keys;
  gui_->loop().AddMessageFilter(&keys);
  gui_->SendMessage(bus_modal_loop, 1, nullptr);
  HWND owner = gui_->GetMainWindow();
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 41, L"One");
  AppendMenuW(menu, MF_STRING, 42, L"Two");
  // The keys are queued before the menu opens and are read by its own loop: the first Down selects
  // One, the second selects Two, and Return chooses it, giving 42.
  for (WPARAM vk : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(owner, WM_KEYDOWN, vk, 0);
  // Ends the loop should the keys go astray.
  PostMessageW(owner, WM_CANCELMODE, 0, 0);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner, nullptr), 42);
  EXPECT_EQ(keys.taken, 0);
  DestroyMenu(menu);

  // With the menu gone the filters see the keys again.
  PostMessageW(owner, WM_KEYDOWN, 'A', 0);
  MSG m;
  // Skips what the menu left in the queue, such as the WM_CANCELMODE posted above, and stops at
  // the blanked key, whose message number is 0, or at an empty queue.
  while (PeekMessageW(&m, owner, 0, 0, PM_REMOVE) && m.message != 0) {
  }
  EXPECT_EQ(keys.taken, 1);
  gui_->SendMessage(bus_modal_loop, 0, nullptr);
  gui_->loop().RemoveMessageFilter(&keys);
  gui_->Finish();
}

struct closing_dialog : ISelfDestroyerGUIEngine {
  std::atomic<bool> gone{false};
  std::thread::id on;
  void DestroySelf() override {
    // Written before gone is set. A thread that has seen gone as true may therefore read this
    // plain field without a race.
    on = std::this_thread::get_id();
    gone = true;
  }
};

TEST_F(gui_base_test, an_action_deletes_its_dialog_on_the_action_thread) {
  make();
  ASSERT_TRUE(gui_->Start());
  closing_dialog dialog;
  gui_->PostAction(&dialog);
  EXPECT_FALSE(dialog.gone);  // never at once
  EXPECT_TRUE(wait_until([&] { return dialog.gone.load(); }, 5000));
  // The dialog must end on another thread than the one that posted the action.
  EXPECT_NE(dialog.on, std::this_thread::get_id());

  // Actions still queued when the engine stops run once; later ones are dropped.
  closing_dialog late;
  gui_->PostAction(&late);
  gui_->Finish();
  // No wait is needed here: Finish() returns only after the actions already queued have run.
  EXPECT_TRUE(late.gone);
  closing_dialog after;
  gui_->PostAction(&after);
  EXPECT_FALSE(after.gone);
}

// Chooses the tray menu's entry `downs` steps down once the menu opens, and keeps the open menu's entries.
struct tray_menu_script {
  // With 0 no entry is chosen and the menu is closed with Escape.
  int downs = 0;
  std::vector<std::pair<int32_t, bool>> entries;  // id, bold
  std::vector<std::wstring> texts;
  int observer = 0;
  CGUIBase* gui = nullptr;

  void arm() {
    // The observer holds this object's address, so the script must stay where it is from arm()
    // until its destructor removes the observer.
    observer = gui::add_message_observer([this](HWND, UINT msg, WPARAM wp, LPARAM, gui::delivery) {
      // A non-empty entries list serves as the mark that a menu has opened, so the keys are sent
      // for the first menu only.
      if (msg != WM_INITMENUPOPUP || !entries.empty()) return;
      (void)wp;
      // Each key goes in as a press and a release while the menu is opening, so that they are
      // there when the menu asks for input.
      for (int i = 0; i < downs; ++i) gui::input_key(VK_DOWN, true), gui::input_key(VK_DOWN, false);
      gui::input_key(downs ? VK_RETURN : VK_ESCAPE, true), gui::input_key(downs ? VK_RETURN : VK_ESCAPE, false);
      entries.push_back({0, false});
    });
  }
  ~tray_menu_script() {
    if (observer) gui::remove_message_observer(observer);
  }
};

TEST_F(gui_base_test, tray_menu_entries_and_exit_ends_run) {
  tray_menu_script script;
  script.downs = 3;  // Hide/Show, About, Exit: the separator is skipped
  CParamBag description;
  make([&](CGUIBase& gui) {
    script.gui = &gui;
    script.arm();
    // The right click opens the tray menu from within the running loop, and the armed script then
    // chooses its entry.
    EXPECT_TRUE(gui::notify_icon_event(gui.GetMainWindow(), tray_icon_id, WM_RBUTTONDOWN));
  });
  // Watchdog: a menu that never closes would hang the loop.
  std::atomic<bool> done{false};
  // Taken here because the watchdog has to post to the thread that runs the loop, not to its own.
  DWORD gui_thread = GetCurrentThreadId();
  std::thread watchdog([&] {
    // Up to 300 naps of 100 ms give the test 30 seconds, while checking done between naps lets the
    // watchdog end soon after Run() returns.
    for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) PostThreadMessageW(gui_thread, WM_QUIT, 0, 0);
  });
  EXPECT_EQ(gui_->Run(), 0);
  done = true;
  // Joined before done goes out of scope, since the watchdog reads it by reference.
  watchdog.join();
  EXPECT_FALSE(script.entries.empty()) << "the tray menu never opened";
  // Exit without a running service: every dialog hidden, then quit.
  std::vector<std::string> module_messages = heard_of(bus_module_message);
  EXPECT_NE(std::find(module_messages.begin(), module_messages.end(), "main " + std::to_string(MM_HIDE_DIALOGS)),
            module_messages.end());
  EXPECT_EQ(heard_of(bus_quit), each(0));
  // The tray event itself reached every module.
  std::vector<std::string> events = heard_of(bus_tray_event);
  EXPECT_EQ(events, each(0));
}

TEST_F(gui_base_test, tray_menu_description) {
  make();
  ASSERT_TRUE(gui_->Start());
  // The menu as the tray builds it: its entries in order, the first bold, pictures from the skin.
  testing::fake_engine engine(images_);
  CSkinPopupMenu menu(&engine, gui_->GetMainWindow(), gui_->TrayMenuDescription(), true);
  // The separator counts as an entry. The ids do not follow the order on screen: 31200 stands
  // above 31100.
  ASSERT_EQ(menu.count(), 4u);
  EXPECT_EQ(menu.entry(0)->id(), 31000);
  EXPECT_TRUE(menu.entry(0)->bold());
  EXPECT_TRUE(menu.entry(1)->separator());
  EXPECT_EQ(menu.entry(2)->id(), 31200);
  EXPECT_EQ(menu.entry(2)->picture(), L"skin:menu_about.png");
  EXPECT_EQ(menu.entry(3)->id(), 31100);
  EXPECT_EQ(menu.entry(3)->picture(), L"skin:menu_exit.png");
  EXPECT_FALSE(menu.entry(3)->bold());
  gui_->Finish();
}

TEST_F(gui_base_test, double_click_toggles_the_main_window) {
  make();
  ASSERT_TRUE(gui_->Start());
  HWND main = main_window();
  // Pending messages are handled first, so that the toggle starts from a window that is really
  // shown.
  driver_.pump();
  ASSERT_TRUE(IsWindowVisible(main));
  gui::notify_icon_event(gui_->GetMainWindow(), tray_icon_id, WM_LBUTTONDBLCLK);
  driver_.pump();
  EXPECT_FALSE(IsWindowVisible(main));
  gui::notify_icon_event(gui_->GetMainWindow(), tray_icon_id, WM_LBUTTONDBLCLK);
  driver_.pump();
  EXPECT_TRUE(IsWindowVisible(main));
  // The window must come back at its normal size, not merely as a visible but minimised one.
  EXPECT_FALSE(IsIconic(main));
  gui_->Finish();
}

TEST_F(gui_base_test, show_main_dialog_table) {
  make();
  ASSERT_TRUE(gui_->Start());
  HWND main = main_window();
  driver_.pump();
  // Minimised: restored.
  ShowWindow(main, SW_MINIMIZE);
  gui_->ShowMainDialog();
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_FALSE(IsIconic(main));
  // Partly covered by another window: brought to the front, not hidden.
  HWND cover = gui::testing::create_test_window(WS_POPUP | WS_VISIBLE, 150, 150, 100, 100);
  driver_.pump();
  gui_->ShowMainDialog();
  driver_.pump();
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_FALSE(IsIconic(main));
  // With the cover gone and the window in front, the next call meets a fully visible window, the
  // one case here that hides it.
  DestroyWindow(cover);
  driver_.pump();
  // Fully visible: minimised and hidden.
  gui_->ShowMainDialog();
  EXPECT_FALSE(IsWindowVisible(main));
  gui_->Finish();
}

// The display keeps the shown window from the user where the layer's clip cannot see it (another
// workspace, another program's window over it): the toggle brings the window to the front instead of
// hiding it. Where the display says nothing keeps it from view, a shown window is hidden as before.
TEST_F(gui_base_test, show_main_dialog_brings_forward_a_window_the_display_keeps_from_view) {
  make();
  ASSERT_TRUE(gui_->Start());
  HWND main = main_window();
  driver_.pump();
  // Static, so that the hooks can be lambdas without captures.
  static bool kept;
  static std::vector<HWND> raised;
  gui::desktop_hooks hooks;
  hooks.kept_from_view = [](HWND) { return kept; };
  hooks.raise = [](HWND h) { raised.push_back(h); };
  gui::set_desktop_hooks(hooks);
  for (bool kept_now : {true, false}) {
    SCOPED_TRACE(kept_now);
    // Shown anew in each round, so both rounds begin with a visible window whatever the one before
    // did to it.
    ShowWindow(main, SW_SHOWNORMAL);
    driver_.pump();
    kept = kept_now;
    // Cleared after the window is shown, so that only what ShowMainDialog() raises is counted.
    raised.clear();
    gui_->ShowMainDialog();
    driver_.pump();
    EXPECT_EQ(IsWindowVisible(main) != FALSE, kept_now);
    EXPECT_EQ(raised, kept_now ? std::vector<HWND>{main} : std::vector<HWND>{});
  }
  // The hooks are set outside the fixture and TearDown does not touch them, so the test takes them
  // back itself.
  gui::set_desktop_hooks(gui::desktop_hooks{});
  gui_->Finish();
}

TEST_F(gui_base_test, without_a_tray_a_close_asks_to_quit_and_the_window_never_hides) {
  // The main window's close reaches the shell as the show/hide toggle.
  struct close_case {
    int box_answer;
    bool quits;
  } cases[] = {{IDOK, true}, {IDCANCEL, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box_answer);
    // Switched off before Start(), so that the shell finds no notification area when it tries to
    // place its icon.
    gui::set_headless_notify_area(false);
    journal_.clear();
    make();
    ASSERT_TRUE(gui_->Start());
    EXPECT_FALSE(gui_->tray_icon_shown());
    HWND main = main_window();
    driver_.pump();
    std::vector<std::wstring> asked;
    gui::set_message_box_handler([&](HWND, const std::wstring& text, const std::wstring&, UINT) {
      asked.push_back(text);
      return c.box_answer;
    });
    gui_->ShowMainDialog();
    EXPECT_EQ(asked, std::vector<std::wstring>{L"Quit?"});
    // OK queues the quit. Cancel leaves the window visible and unminimised, since without a tray
    // icon the user would have no way to bring a hidden one back.
    EXPECT_EQ(quit_queued(), c.quits);
    if (c.quits) {
      EXPECT_EQ(heard_of(bus_quit), each(0));
    } else {
      EXPECT_TRUE(heard_of(bus_quit).empty());
      EXPECT_TRUE(IsWindowVisible(main));
      EXPECT_FALSE(IsIconic(main));
      // Asked again at the next close.
      gui_->ShowMainDialog();
      EXPECT_EQ(asked.size(), 2u);
    }
    MSG m;
    // Removes the quit that the first round queued; left there, it would make the second round's
    // check for Cancel fail.
    PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    gui_->Finish();
    // Dropped here, so that the next make() does not construct a shell while this one still
    // exists.
    gui_.reset();
    gui::set_message_box_handler(nullptr);
  }
}

TEST_F(gui_base_test, a_tray_that_comes_later_hides_on_close_and_one_that_goes_away_shows_the_window_again) {
  gui::set_headless_notify_area(false);
  make();
  ASSERT_TRUE(gui_->Start());
  HWND main = main_window();
  driver_.pump();
  int asked = 0;
  gui::set_message_box_handler([&](HWND, const std::wstring&, const std::wstring&, UINT) {
    ++asked;
    return IDCANCEL;
  });
  // A notification area that appears later gets the icon; a close then hides the window.
  gui::set_headless_notify_area(true);
  // The shell learns of the new area from this broadcast, which is delivered when the queue is
  // pumped.
  gui::broadcast_taskbar_created();
  driver_.pump();
  EXPECT_TRUE(gui_->tray_icon_shown());
  ASSERT_TRUE(tray_icon());
  EXPECT_EQ(tray_icon()->tip, L"Pelorin test");
  gui_->ShowMainDialog();
  EXPECT_FALSE(IsWindowVisible(main));
  // With an icon in the tray, closing hides the window without a question.
  EXPECT_EQ(asked, 0);

  // The area goes away with the icon: the hidden window comes back, and a close asks again.
  gui::notify_area_gone();
  driver_.pump();
  EXPECT_FALSE(gui_->tray_icon_shown());
  // Without the icon a hidden window could not be reached any more, so the shell shows it by
  // itself.
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_FALSE(IsIconic(main));
  gui_->ShowMainDialog();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(IsWindowVisible(main));
  gui_->Finish();
}

TEST_F(gui_base_test, exit_question_table) {
  // The question is whether to keep the service. Cancel changes nothing, Yes quits and leaves the
  // service running, and No quits and also launches the stop.
  struct exit_case {
    int box_answer;
    bool quits;
    bool stops_service;
  } cases[] = {{IDCANCEL, false, false}, {IDYES, true, false}, {IDNO, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box_answer);
    journal_.clear();
    make();
    ASSERT_TRUE(gui_->Start());
    // An installed service is what makes the exit ask this question;
    // tray_menu_entries_and_exit_ends_run covers an exit without one.
    services_->set_installed(true);
    std::wstring asked;
    gui::set_message_box_handler([&](HWND, const std::wstring& text, const std::wstring&, UINT) {
      asked = text;
      return c.box_answer;
    });
    gui_->RequestExit();
    EXPECT_EQ(asked, L"Keep it?");
    EXPECT_EQ(quit_queued(), c.quits);
    bool stopped = false;
    // A stop is recognised by its "--stop" switch among the recorded launches, so no real service
    // is touched.
    for (const auto& [verb, sw] : launcher_->launches) stopped |= sw == "--stop";
    EXPECT_EQ(stopped, c.stops_service);
    // The answer is heard by every module after the shell acted on it.
    std::vector<std::string> answers;
    for (const auto& h : journal_)
      if (h.message == bus_module_message && h.code == MM_SIMPLE_DIALOG_CLOSED) answers.push_back(h.module);
    EXPECT_EQ(answers, all_four);
    MSG m;
    PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    gui_->Finish();
    gui_.reset();
  }
}

// The local server that holds the console link names its profile folder; a relative log folder is read there.
TEST_F(gui_base_test, the_local_servers_folder_is_the_profile_of_the_server_holding_the_link) {
  make();
  ASSERT_TRUE(gui_->Start());
  EXPECT_EQ(gui_->GetLocalServerFolder(), L"") << "no server holds the link yet";
  ASSERT_EQ(gui_->StartServer(), server_start::started);
  std::wstring folder;
  // The folder is fetched anew at each poll and stays empty until the started server holds the
  // link, so the last value fetched is the one checked below.
  ASSERT_TRUE(wait_until([&] { return !(folder = gui_->GetLocalServerFolder()).empty(); }, 15000));
  // Both sides are made canonical, so links or another spelling of the same folder do not matter.
  // The call throws if the file does not exist, so this also shows that the folder is a real
  // profile.
  EXPECT_EQ(std::filesystem::canonical(utf8_from_wide(folder) + "pl_server.conf"),
            std::filesystem::canonical(world_.folder() + "local/Pelorin Server/pl_server.conf"));
  // The trailing slash is part of the contract: a file name is appended to the folder directly, as
  // in the check above.
  EXPECT_EQ(folder.back(), L'/');
  std::vector<pid_t> servers = find_processes_by_path(world_.server_path());
  ASSERT_EQ(servers.size(), 1u);
  gui_->SendMessage(bus_quit, 0, nullptr);
  gui_->Finish();
  EXPECT_TRUE(wait_process_end(servers[0], 2000));
}

TEST_F(gui_base_test, every_exit_quits_an_application_mode_server) {
  make();
  ASSERT_TRUE(gui_->Start());
  start_one_server_and_see_the_exit_quit_it();
}

// A console whose folder holds no server (and no build tree around it) looks on the PATH, at each start.
TEST_F(gui_base_test, a_console_without_a_server_beside_it_starts_the_one_on_the_path) {
  const std::string lone = world_.folder() + "a/b/lone/";
  std::filesystem::create_directories(lone);
  program_path_ = lone + "console";
  // The recording launcher is handed the server's path, so only the program's own launcher can
  // show the search.
  real_launcher_ = true;
  scoped_env path("PATH", "/nonexistent");
  make();
  ASSERT_TRUE(gui_->Start());
  EXPECT_EQ(gui_->StartServer(), server_start::not_found);
  EXPECT_FALSE(window_exists(daemon_window_class, daemon_window_title));

  ::setenv("PATH", ("/nonexistent:" + world_.bin_folder()).c_str(), 1);
  // The exit finds the same program and asks its server to quit.
  start_one_server_and_see_the_exit_quit_it();
}

TEST_F(gui_base_test, dialog_and_query_services) {
  make();
  ASSERT_TRUE(gui_->Start());
  HWND main = main_window();
  EXPECT_EQ(gui_->GetMainDialogWindow(), main);
  // Any message box is answered at once, so the test cannot hang on one.
  gui::set_message_box_handler([](HWND, const std::wstring&, const std::wstring&, UINT) { return IDCANCEL; });

  journal_.clear();
  gui_->ShowAboutDialog();
  ASSERT_FALSE(journal_.empty());
  const heard* about = nullptr;
  // The pointer refers into journal_, so it is used only before the next clear or call that could
  // add entries.
  for (const auto& h : journal_)
    if (h.message == bus_module_message && h.code == MM_SHOW_SIMPLE_DIALOG && h.module == "main") about = &h;
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->bag.Get(1).GetInt(), 102);
  EXPECT_EQ(about->bag.Get(2).GetInt(), 1017);
  // The owner window travels as a numeric id and not as a pointer.
  EXPECT_EQ(about->bag.Get(3).GetUInt(), gui::id_from_handle(main));

  journal_.clear();
  CParamBag mine;
  mine.Set(CParamValue(9, L"mine"));
  // The arguments do not keep their order in the bag: the dialog goes to key 1, the id 77 to key
  // 2, the second text to key 4 and the first to key 5. The number 5 and the extra text take keys
  // 17 and 18, and the caller's own bag goes whole under key 254.
  gui_->ShowDialogEx(4, 77, main, L"text", L"second", mine, 5, L"extra");
  ASSERT_FALSE(journal_.empty());
  const CParamBag& request = journal_[0].bag;
  EXPECT_EQ(request.GetCode(), MM_SHOW_SIMPLE_DIALOG);
  EXPECT_EQ(request.Get(1).GetInt(), 4);
  EXPECT_EQ(request.Get(2).GetInt(), 77);
  EXPECT_EQ(request.Get(4).GetWString(), L"second");
  EXPECT_EQ(request.Get(5).GetWString(), L"text");
  EXPECT_EQ(request.Get(17).GetInt(), 5);
  EXPECT_EQ(request.Get(18).GetWString(), L"extra");
  EXPECT_EQ(request.Get(254).GetBag(), mine);
  // The simple stand-in answered with the dialog id, the choice and the requester's bag.
  const heard* answer = nullptr;
  for (const auto& h : journal_)
    if (h.code == MM_SIMPLE_DIALOG_CLOSED && h.module == "core") answer = &h;
  ASSERT_NE(answer, nullptr);
  // The id 77 and the caller's bag come back unchanged, which lets the asker recognise its own
  // question. The choice is under key 255.
  EXPECT_EQ(answer->bag.Get(2).GetInt(), 77);
  EXPECT_EQ(answer->bag.Get(255).GetInt(), 0);
  EXPECT_EQ(answer->bag.Get(254).GetBag(), mine);

  journal_.clear();
  DialogItemRecord item{7, 1, L"row"};
  gui_->ShowDialogWithItem(1, 2, nullptr, L"t", item);
  // The item is packed into a bag of its own under key 254, with its three fields under keys 1 to
  // 3.
  CParamBag inner = journal_[0].bag.Get(254).GetBag();
  EXPECT_EQ(inner.Get(1).GetInt(), 7);
  EXPECT_EQ(inner.Get(2).GetByte(), 1);
  EXPECT_EQ(inner.Get(3).GetWString(), L"row");

  CServerConnection selection;
  // Set beforehand, so that the -1 below shows the value was overwritten and not merely left
  // alone.
  selection.session_id = 5;
  gui_->GetCurrentSelection(selection);
  EXPECT_EQ(selection.kind, 0);
  EXPECT_EQ(selection.session_id, -1);

  CTreeRoomsItem row;
  row.state = 3;
  gui_->FindTreeItem(4, L"Lobby", row);
  // When no module fills in the query, the row still gets the name asked for and fixed defaults,
  // with -1 for no session; the state of 3 set above does not survive.
  EXPECT_EQ(row.session_id, -1);
  EXPECT_EQ(row.name, L"Lobby");
  EXPECT_EQ(row.state, 1);
  EXPECT_EQ(row.port_state, 3);
  EXPECT_EQ(row.user_count, 0);
  // The main window's row comes back in the room-info keys.
  test_answer = [](const std::string& module, int code, CParamBag* bag) {
    // This is called for every module and message while it is set, so it filters for the one query
    // and also guards against a missing bag.
    if (module != "main" || code != QUERY_ROOM_INFO || !bag) return;
    room_info_message_w found;
    found.session_id = 9;
    found.kind = 4;
    found.name = L"Lobby";
    found.user_count = 12;
    found.state = 3;
    found.port_state = 2;
    found.room_port = 40001;
    // Written into the bag the shell passed, not into the journal's copy, so that FindTreeItem()
    // can read it back.
    RoomMsgPutRoomInfoW(*bag, found);
  };
  gui_->FindTreeItem(4, L"Lobby", row);
  // The answer is a global outside the fixture, so it is cleared here, or later messages and tests
  // would still meet it.
  test_answer = nullptr;
  EXPECT_EQ(row.session_id, 9);
  EXPECT_EQ(row.user_count, 12);
  EXPECT_EQ(row.state, 3);
  EXPECT_EQ(row.port_state, 2);
  EXPECT_EQ(row.room_port, 40001);

  journal_.clear();
  gui_->NotifySelectionName(L"Lobby");
  std::vector<std::string> notices;
  for (const auto& h : journal_)
    if (h.message == bus_module_message && h.code == MM_DISABLE_MAIN_WINDOW) {
      notices.push_back(h.module);
      EXPECT_EQ(h.bag.Get(1).GetWString(), L"Lobby");
      // No session is attached to the name, which is passed as -1 under key 2.
      EXPECT_EQ(h.bag.Get(2).GetInt(), -1);
    }
  EXPECT_EQ(notices, all_four);

  journal_.clear();
  gui_->CloseSession(12);
  ASSERT_FALSE(journal_.empty());
  // The request to the core is the first thing heard, with the session's number under key 1.
  EXPECT_EQ(journal_[0].message, bus_core_request);
  EXPECT_EQ(journal_[0].code, REQ_CLOSE_SESSION);
  EXPECT_EQ(journal_[0].bag.Get(1).GetInt(), 12);

  CParamBag count(QUERY_ITEM_COUNT);
  // A count that no module answers reads as 0.
  EXPECT_EQ(gui_->QueryItemCount(count), 0);

  std::wstring path;
  gui_->GetStatusImagePath(path, 12, 0, 1, 1);
  // The skin's "statuses" text is the pattern, with one %s and three %d. The first number, 12,
  // comes out as the letter c and the other three as digits, giving "c011".
  EXPECT_EQ(path, L"skin:statuses_\\statec011.png");
  CParamBag bindings;
  // The bag that was passed in is filled and returned, so no new one has to be freed.
  EXPECT_EQ(gui_->GetBindings(&bindings), &bindings);
  EXPECT_EQ(bindings.Get(1).GetWString(), L"bound");
  EXPECT_TRUE(gui_->IsValidEmail(L"a@b.c"));
  EXPECT_EQ(gui_->RatePasswordStrength(L"", L""), 0);

  EXPECT_FALSE(gui_->IsAutorunEnabled());
  gui_->SetAutorun(true);
  EXPECT_TRUE(gui_->IsAutorunEnabled());
  // Switched off again, so the test leaves the setting as it found it.
  gui_->SetAutorun(false);
  EXPECT_FALSE(gui_->IsAutorunEnabled());
  gui_->Finish();
}

}  // namespace
}  // namespace pls

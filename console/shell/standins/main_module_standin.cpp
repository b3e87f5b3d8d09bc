// The main module's stand-in: an empty, visible main window made on init and destroyed on quit; it
// answers the main-window query with its handle and the selection query with no selection.
#include "console/gui/base/handle_ids.h"
#include "console/gui/window/win_window.h"
#include "console/shell/bus_codes.h"
#include "console/shell/param_bag.h"
#include "console/shell/standins/standin_modules.h"

namespace pls {

namespace {

constexpr const wchar_t* main_class = L"pls_main_standin";

class main_module_standin : public IGUIModule {
 public:
  explicit main_module_standin(IPLSEngine* engine) : engine_(engine) {}
  // Covers a module dropped without a quit message. After a quit window_ is null, so IsWindow is
  // false and nothing is destroyed twice.
  ~main_module_standin() override {
    if (IsWindow(window_)) DestroyWindow(window_);
  }

  int HandleMessage(int message, int code, CParamBag* bag) override {
    if (message == bus_init) Open();
    // DefWindowProcW destroys the window when the user closes it, so window_ can hold a dead
    // handle by the time quit arrives; IsWindow catches that.
    if (message == bus_quit && IsWindow(window_)) {
      DestroyWindow(window_);
      window_ = nullptr;
    }
    // The bag is request and reply in one: the answer goes into its keys, so a query without a bag
    // is passed over.
    if (message == bus_query && bag && code == QUERY_MAIN_WINDOW)
      bag->Set(CParamValue(1, static_cast<int32_t>(gui::id_from_handle(window_))));
    if (message == bus_query && bag && code == QUERY_SELECTION) {
      bag->Set(CParamValue(1, static_cast<int32_t>(-1)));
      bag->Set(CParamValue(2, static_cast<uint8_t>(0)));
    }
    return 0;
  }

 private:
  void Open() {
    // A repeated init keeps the open window, while one after the window was closed makes a new
    // one.
    if (IsWindow(window_)) return;
    // The static registers the class once per process; a second module reuses it, as registering
    // the same name again would fail.
    static bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = main_class;
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    window_ = CreateWindowExW(0, main_class, main_standin_title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 640, 480,
                              nullptr, nullptr, nullptr, nullptr);
  }

  IPLSEngine* engine_;
  HWND window_ = nullptr;
};

}  // namespace

std::unique_ptr<IGUIModule> CreateMainModuleStandin(IPLSEngine* engine) {
  return std::make_unique<main_module_standin>(engine);
}

}  // namespace pls

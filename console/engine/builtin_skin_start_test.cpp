// The console's GUI engine left to its own skin: it starts with the skin engine over the skin and
// language built into the program, and the tray shows the skin's picture and the language's caption.
#include <gtest/gtest.h>

#include "console/engine/engine_testutil.h"
#include "console/engine/gui_base.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/win_shell.h"
#include "console/shell/standins/standin_modules.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/description_format.h"
#include "console/skin/image_engine.h"
#include "console/skin/image_ts.h"

namespace pls {
namespace {

TEST(builtin_skin_start, the_tray_icon_has_the_skins_picture_and_the_languages_caption) {
  testing::server_world world;
  world.install_server();
  ASSERT_TRUE(world.prepare_profile());
  gui::testing::gui_driver driver;
  gui::set_headless_notify_area(true);

  gui_parts parts;
  parts.modules = {CreateMainModuleStandin, CreateSimpleDialogsModuleStandin, CreateCoreModuleStandin,
                   CreatePopupDialogsModuleStandin};
  auto services = std::make_unique<testing::scripted_services>();
  auto* scripted = services.get();
  parts.services = std::move(services);
  parts.launcher = std::make_unique<testing::recording_launcher>(world.server_path(), scripted);
  parts.program_path = world.bin_folder() + "console";
  // No skin and no image engine given: the program's own.
  CGUIBase gui(std::move(parts));
  ASSERT_TRUE(gui.Start());

  ISkinEngine* skin = gui.GetSkinEngine();
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->GetText(L"main_caption"), L"Pelorin Server");
  EXPECT_EQ(skin->GetWindowDescription(201).GetCode(), desc::code_window);
  CParamBag bindings;
  gui.GetBindings(&bindings);
  EXPECT_EQ(bindings.GetCount(), 82u);

  std::optional<gui::notify_icon> tray;
  for (const auto& icon : gui::notify_icons())
    if (icon.hwnd == gui.GetMainWindow() && icon.id == tray_icon_id) tray = icon;
  ASSERT_TRUE(tray.has_value());
  ASSERT_NE(tray->icon, nullptr);
  IImageTS* idle = gui.GetImageEngine()->GetImage(skin->GetPicturePath(L"animation_stap_disable"));
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(tray->icon, idle->GetIcon());
  EXPECT_EQ(tray->tip, L"Pelorin Server");

  // The status pictures the user tree asks the engine for are in the skin.
  std::wstring status;
  gui.GetStatusImagePath(status, 2, 0, 1, 1);
  EXPECT_EQ(status, L"skin:statuses_\\state2011.png");
  EXPECT_NE(gui.GetImageEngine()->GetImage(status), nullptr);
  gui.Finish();
}

}  // namespace
}  // namespace pls

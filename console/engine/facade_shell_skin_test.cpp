#include <gtest/gtest.h>

#include "console/engine/shell_skin.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/image_engine.h"

namespace pls {
namespace {

TEST(FacadeShellSkin, TheFacadeIsMadeAtInitialiseAndAnswersThroughIt) {
  CImageEngine images(nullptr);
  testing::fake_engine engine(&images);
  auto skin = CreateFacadeShellSkin(&engine, nullptr);
  EXPECT_EQ(skin->engine(), nullptr);
  EXPECT_EQ(skin->GetText(L"main_caption"), L"");
  skin->Initialise(L"/nonexistent/Skin", L"/nonexistent/DataLanguagePack");
  ASSERT_NE(skin->engine(), nullptr);
  // A module without resources: no texts, and no skin was loaded, so nothing was built in code either.
  EXPECT_EQ(skin->GetText(L"ok"), L"");
  EXPECT_EQ(skin->engine()->GetWindowDescription(1).GetCode(), -1);
  EXPECT_EQ(skin->engine()->GetDefaultFont(), L"Tahoma");
  EXPECT_EQ(skin->GetPicturePath(L"popup_close"), L"");
  CParamBag bindings(7);
  skin->GetBindings(bindings);
  EXPECT_EQ(bindings.GetCount(), 0u);
}

}  // namespace
}  // namespace pls

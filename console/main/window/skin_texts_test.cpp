// The built-in skin against its elements at the skin's size: every one-line static and button caption of
// the main window (all its pages) fits its element, each progress bar shows one text, the logging
// slider's channel picture covers its channel, and a local room's row shows its state alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/gui/base/text_codec.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/skin/image_engine.h"
#include "console/skin/image_ts.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/slider.h"
#include "console/toolkit/controls/text.h"

namespace pls {
namespace {

using skin_texts = testing::main_window_fixture;

struct placed_text {
  std::wstring name;
  std::wstring text;
  RECT rect{};
  int width = 0;  // of the text in its font
};

bool wraps(DWORD format) { return (format & DT_WORDBREAK) && !(format & DT_SINGLELINE); }

// The width of the widest line of the text in the element's font.
int widest_line(CTextTS* text, const std::wstring& value) {
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = text->GetFont() ? ::SelectObject(dc, text->GetFont()) : nullptr;
  int widest = 0;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(L'\n', start);
    if (end == std::wstring::npos) end = value.size();
    RECT r{};
    ::DrawTextW(dc, value.c_str() + start, static_cast<int>(end - start), &r, DT_CALCRECT | DT_SINGLELINE);
    widest = std::max<int>(widest, r.right - r.left);
    start = end + 1;
  }
  if (old) ::SelectObject(dc, old);
  ::DeleteDC(dc);
  return widest;
}

// Every one-line text under the container, with its rectangle placed in its parent's as the skin's
// offsets give it (pages hidden now included); buttons give their caption.
void collect(IContainerTS* container, const RECT& area, const std::wstring& strength_text,
             std::vector<placed_text>& out) {
  for (int i = 0; i < container->GetChildCount(); ++i) {
    IObjectTS* child = container->GetChildAt(i);
    if (!child) continue;
    child->Place(area, TRUE);
    CTextTS* text = dynamic_cast<CTextTS*>(child);
    if (auto* button = dynamic_cast<CButtonTS*>(child)) text = button->GetCaption(FALSE);
    if (text && !wraps(text->GetFormat())) {
      std::wstring value = text->GetText();
      // The strength statics are filled as the user types: they must hold the longest of their texts.
      if (child->GetName().ends_with(L"password_strength_static")) value = strength_text;
      if (!value.empty()) out.push_back({child->GetName(), value, child->GetPlacedRect(), widest_line(text, value)});
    }
    if (auto* inner = dynamic_cast<IContainerTS*>(child)) collect(inner, child->GetPlacedRect(), strength_text, out);
  }
}

TEST_F(skin_texts, every_one_line_text_fits_its_element) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  ISkinEngine* skin = shell.GetSkinEngine();
  std::wstring strength = skin->GetText(L"password_strength_text");
  strength.replace(strength.find(L"%s"), 2, skin->GetText(L"password_strength_level_4_text"));  // "Very strong"
  std::vector<placed_text> texts;
  RECT client{};
  ::GetClientRect(dlg->m_hWnd, &client);
  collect(dlg, client, strength, texts);
  ASSERT_GT(texts.size(), 100u);
  for (const placed_text& t : texts) {
    const int room = t.rect.right - t.rect.left;
    EXPECT_LE(t.width, room) << utf8_from_wide_until_nul(t.name) << " \"" << utf8_from_wide_until_nul(t.text)
                             << "\" needs " << t.width << " px, has " << room;
  }
}

TEST_F(skin_texts, a_progress_bar_shows_the_text_of_its_own_step_alone) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  const struct {
    const wchar_t* bar;
    const wchar_t* text;
  } bars[] = {{L"add_room_connecting_bar", L"Adding the room..."},
              {L"create_new_room_connecting_bar", L"Creating the room..."}};
  for (const auto& b : bars) {
    auto* bar = dynamic_cast<IContainerTS*>(dlg->FindChild(b.bar));
    ASSERT_NE(bar, nullptr) << utf8_from_wide_until_nul(b.bar);
    std::vector<placed_text> texts;
    collect(bar, RECT{0, 0, 700, 400}, L"", texts);
    ASSERT_EQ(texts.size(), 1u) << utf8_from_wide_until_nul(b.bar);
    EXPECT_EQ(texts[0].text, b.text);
    EXPECT_LE(texts[0].width, texts[0].rect.right - texts[0].rect.left);
  }
}

TEST_F(skin_texts, the_logging_sliders_channel_picture_covers_its_channel) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  auto* slider = dynamic_cast<CSliderTS*>(dlg->FindChild(L"server_settings_level_logging_slider"));
  ASSERT_NE(slider, nullptr);
  ASSERT_TRUE(slider->GetHwnd());
  RECT channel{};
  ::SendMessageW(slider->GetHwnd(), TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  ASSERT_GT(channel.right, channel.left);
  IImageTS* picture = shell.GetImageEngine()->GetImage(slider->channel_picture());
  ASSERT_NE(picture, nullptr);
  // Drawn at the slider's corner in its own size: it must reach the channel's far end and its rows.
  EXPECT_GE(picture->GetWidth(), channel.right);
  EXPECT_GE(picture->GetHeight(), channel.bottom);
}

TEST_F(skin_texts, the_room_kind_picture_of_a_local_rooms_row_is_blank) {
  ISkinEngine* skin = shell.GetSkinEngine();
  IImageEngine* images = shell.GetImageEngine();
  for (const wchar_t* id : {L"room_pro", L"room_pro_on"}) {
    IImageTS* picture = images->GetImage(skin->GetPicturePath(id));
    ASSERT_NE(picture, nullptr) << utf8_from_wide_until_nul(id);
    const int w = picture->GetWidth(), h = picture->GetHeight();
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP canvas = ::CreateBitmap(w, h, 1, 32, nullptr);
    HGDIOBJ old = ::SelectObject(dc, canvas);
    RECT all{0, 0, w, h};
    HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
    ::FillRect(dc, &all, white);
    picture->Draw(dc, 0, 0, -1, -1, false, false);
    int marked = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) marked += (::GetPixel(dc, x, y) & 0xFFFFFF) != RGB(255, 255, 255);
    EXPECT_EQ(marked, 0) << utf8_from_wide_until_nul(id);
    ::SelectObject(dc, old);
    ::DeleteObject(white);
    ::DeleteObject(canvas);
    ::DeleteDC(dc);
  }
}

}  // namespace
}  // namespace pls

// Buttons and dialogs as they are drawn, compared byte for byte with golden PNGs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/core/drawing.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "platform/testutil.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using testing::desc;

// A file that cannot be opened gives an empty string, because the iterator over a failed stream is
// at its end at once. A missing golden therefore shows up as a failed comparison, not as a crash.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The ASSERT leaves only this helper, not the test that called it, so a caller should have nothing
// after the call that needs the picture.
void expect_golden(const std::optional<std::string>& shot, const std::string& name) {
  ASSERT_TRUE(shot.has_value());
  const std::string golden = source_root() + "/console/toolkit/controls/testdata/" + name;
  // The temporary stream is closed at the end of this statement, so the new bytes are on disk
  // before they are read back below. Only the presence of the variable is tested: even the value 0
  // rewrites the golden.
  if (std::getenv("PLS_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << *shot;
  EXPECT_TRUE(*shot == read_bytes(golden))
      << "the picture differs from " << golden << " (PLS_UPDATE_GOLDEN=1 rewrites it)";
}

// The offsets are left, top, width and height, so the words take x 24 to 74 and y 5 to 19, inside
// a face of 80 x 24.
CParamBag caption(const std::wstring& words) {
  return desc(element_text, L"caption")
      .align(0x3)
      .offsets(24, 5, 50, 14)
      .state(0x8 | 0x2)
      .format(0x1)
      .text(words)
      .colours(RGB(10, 10, 10), 0);
}

// A check box whose eight faces each have a colour of their own.
desc face_button(const std::wstring& name, int id, int x, int y) {
  desc b(element_button, name);
  b.align(0x3).offsets(x, y, 80, 24).state(0x8 | button_check).id(id);
  // The four picture lists are faces 0 to 3 in order: normal, hovered, pressed and disabled. Tests
  // reach them by that index, so face(1) is the one that holds "o", and reordering the lists would
  // break them.
  testing::button_side(b, toolkit_keys::button_uncheck_side, caption(L"Off"), CParamBag(),
                       {{testing::picture_at(L"n", L"skin:un.png", 0, 0)},
                        {testing::picture_at(L"o", L"skin:uo.png", 0, 0)},
                        {testing::picture_at(L"p", L"skin:up.png", 0, 0)},
                        {testing::picture_at(L"d", L"skin:ud.png", 0, 0)}});
  // The picture names repeat those of the other side, so a lookup needs the side and the face as
  // well as the name.
  testing::button_side(b, toolkit_keys::button_check_side, caption(L"On"), CParamBag(),
                       {{testing::picture_at(L"n", L"skin:cn.png", 0, 0)},
                        {testing::picture_at(L"o", L"skin:co.png", 0, 0)},
                        {testing::picture_at(L"p", L"skin:cp.png", 0, 0)},
                        {testing::picture_at(L"d", L"skin:cd.png", 0, 0)}});
  return b;
}

// Each picture is 80 x 24, the size of a face at its default width, and each fill differs from the
// other seven. A face drawn from the wrong state or side therefore changes the colour that a test
// reads.
void add_face_pictures(testing::test_image_engine& images) {
  const struct {
    const wchar_t* name;
    COLORREF fill;
  } faces[] = {{L"skin:un.png", RGB(200, 200, 200)}, {L"skin:uo.png", RGB(170, 210, 250)},
               {L"skin:up.png", RGB(90, 130, 200)},  {L"skin:ud.png", RGB(230, 230, 230)},
               {L"skin:cn.png", RGB(200, 240, 200)}, {L"skin:co.png", RGB(150, 230, 150)},
               {L"skin:cp.png", RGB(60, 160, 60)},   {L"skin:cd.png", RGB(220, 235, 220)}};
  for (const auto& f : faces) images.add(f.name, 80, 24, f.fill, RGB(40, 40, 40));
}

// A shown top dialog of 300 x 200 holding the face button "b" at (10, 10), its faces' pictures in the
// image engine.
struct one_face_button {
  // The factory and the pictures are in place before the dialog is built, and the button is looked
  // up only after the message queue has been pumped.
  one_face_button() {
    testing::use_test_factory();
    add_face_pictures(images);
    dialog = testing::make_top_dialog(&root, desc(element_child_dialog, L"top")
                                                 .state(0x8 | 0x200)
                                                 .size(toolkit_keys::dialog_default_size, 300, 200)
                                                 .children({face_button(L"b", 201, 10, 10)}));
    gui.pump();
    button = dynamic_cast<CButtonTS*>(dialog->FindChild(L"b"));
  }
  // The order of the members matters, because they are destroyed from the last to the first: the
  // dialog goes while the engine, the images and the driver still live. The engine takes the
  // address of images, so images has to stand before it.
  gui_driver gui;
  testing::test_image_engine images;
  testing::fake_engine root{&images};
  std::unique_ptr<CBaseDlgTS> dialog;
  // Borrowed from the dialog's tree and not freed here. It is null when the child is missing or of
  // another type, which is why each test asserts it first.
  CButtonTS* button = nullptr;
};

TEST(buttons_golden, one_button_in_its_four_faces_on_both_sides_with_focus_rectangles) {
  one_face_button f;
  gui_driver& gui = f.gui;
  auto& dialog = f.dialog;
  CButtonTS* b = f.button;
  ASSERT_TRUE(b && b->m_hWnd);
  gui::input_focus_changed(dialog->m_hWnd);
  // Cells are 90 x 34 for faces of 80 x 24, which leaves gaps of 10. The fourth column starts at
  // 10 + 3 * 90 = 280 and ends at 360, ten short of the canvas width of 370.
  CMemoryDC canvas(SIZE{4 * 90 + 10, 2 * 34 + 10});
  ASSERT_NE(canvas.dc(), nullptr);
  RECT all{0, 0, 4 * 90 + 10, 2 * 34 + 10};
  // A white ground gives the pixels that no face covers a known colour, so the golden does not
  // depend on what a new canvas holds.
  HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
  ::FillRect(canvas.dc(), &all, white);
  ::DeleteObject(white);
  auto shoot = [&](int column, int row) {
    ::SetFocus(b->m_hWnd);
    // State changes made by the calls before may still wait in the queue; pumping lets them reach
    // the button before it is drawn.
    gui.pump();
    // DrawButton is given no position, so the viewport origin chooses the cell: column 2 in row 1
    // lands at (190, 44). The origin is put back afterwards so that the next use of the canvas
    // starts from zero.
    HDC dc = canvas.dc();
    ::SetViewportOrgEx(dc, 10 + column * 90, 10 + row * 34, nullptr);
    b->DrawButton(dc, FALSE);
    ::SetViewportOrgEx(dc, 0, 0, nullptr);
  };
  for (int row = 0; row < 2; ++row) {
    b->SetCheck(row == 1);
    // (290, 190) in the dialog is well outside the button, which takes (10, 10) to (90, 34). In
    // the second row this also clears the hover left from the first.
    gui.move(dialog->m_hWnd, 290, 190);
    shoot(0, row);
    gui.move(b->m_hWnd, 20, 10);
    EXPECT_TRUE(b->IsHover());
    shoot(1, row);
    gui.press(b->m_hWnd, 20, 10);
    EXPECT_TRUE(b->IsPressed());
    shoot(2, row);
    // The pointer leaves before the button is released, so the press ends without a click. A
    // release over the button would toggle the check and the last column would show the wrong
    // side; the two checks below prove that it did not.
    gui.move(dialog->m_hWnd, 290, 190);
    gui.release(dialog->m_hWnd, 290, 190);
    EXPECT_FALSE(b->IsPressed());
    EXPECT_EQ(b->GetCheck() != 0, row == 1);
    ::EnableWindow(b->m_hWnd, FALSE);
    // The disabled face comes last because the window has to be enabled again before the next row
    // can hover and press it.
    shoot(3, row);
    ::EnableWindow(b->m_hWnd, TRUE);
  }
  expect_golden(gui::png_of_dc(canvas.dc()), "button_faces.png");
}

// Faces get their surfaces when first drawn: building a window makes none, and a button resized before
// its faces are drawn shows, in every face, exactly what a button made at the final size shows.
TEST(buttons_golden, faces_made_when_first_drawn_after_resizes_equal_those_of_a_button_made_at_that_size) {
  gui_driver gui;
  testing::use_test_factory();
  testing::test_image_engine images;
  add_face_pictures(images);
  testing::fake_engine root(&images);
  // The second call of offsets replaces the default width of 80 set by face_button; everything
  // else about the two buttons is the same.
  auto make = [&](int width) {
    desc b = face_button(L"b", 201, 10, 10);
    b.offsets(10, 10, width, 24);
    return testing::make_top_dialog(&root, desc(element_child_dialog, L"top")
                                               .state(0x8 | 0x200)
                                               .size(toolkit_keys::dialog_default_size, 300, 200)
                                               .children({b}));
  };
  auto resized = make(80);
  auto direct = make(120);
  gui.pump();
  auto* r = dynamic_cast<CButtonTS*>(resized->FindChild(L"b"));
  auto* d = dynamic_cast<CButtonTS*>(direct->FindChild(L"b"));
  ASSERT_TRUE(r && d);
  // The loop starts at 1 because face 0 is the one an idle button shows, so the pump above may
  // already have drawn it.
  for (BOOL check : {FALSE, TRUE})
    for (int i = 1; i < 4; ++i) EXPECT_EQ(r->side(check).face(i)->bitmap(), nullptr) << check << " " << i;
  // Two sizes in a row before anything is drawn again, the last one the other button's.
  for (int width : {100, 120}) {
    const RECT area{10, 10, 10 + width, 34};
    r->side(FALSE).Place(area);
    r->side(TRUE).Place(area);
  }
  // The same rectangle as the last step of the loop above, 10 to 130 across, so both buttons end
  // at 120 x 24 and differ only in how they got there.
  const RECT final_area{10, 10, 130, 34};
  d->side(FALSE).Place(final_area);
  d->side(TRUE).Place(final_area);
  // The canvas has just the size of the face and the face is drawn at its origin, so the button's
  // place in the dialog does not enter the comparison.
  auto picture = [](CBtnStateFace* face, const RECT& area) {
    const SIZE size{area.right - area.left, area.bottom - area.top};
    CMemoryDC canvas(size);
    RECT all{0, 0, size.cx, size.cy};
    HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
    ::FillRect(canvas.dc(), &all, white);
    ::DeleteObject(white);
    face->Draw(canvas.dc(), all);
    return gui::png_of_dc(canvas.dc());
  };
  for (BOOL check : {FALSE, TRUE})
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(std::to_string(check) + " " + std::to_string(i));
      const auto shown = picture(r->side(check).face(i), final_area);
      // Two empty results would compare equal, so the first has to be shown to hold a picture
      // before the comparison means anything.
      ASSERT_TRUE(shown.has_value());
      EXPECT_TRUE(shown == picture(d->side(check).face(i), final_area));
      BITMAP info{};
      ASSERT_NE(r->side(check).face(i)->bitmap(), nullptr);
      ::GetObjectW(r->side(check).face(i)->bitmap(), sizeof info, &info);
      // A surface left from an earlier size would be 80 or 100 wide.
      EXPECT_EQ(info.bmWidth, 120);
    }
}

// A face makes its DC with its surface, when first drawn; a face first drawn after its picture changed
// shows the new picture, and one drawn again after a change and a new size shows the change.
TEST(buttons_golden, a_face_first_drawn_after_its_picture_changed_shows_the_new_one) {
  one_face_button f;
  CButtonTS* button = f.button;
  ASSERT_NE(button, nullptr);
  for (BOOL check : {FALSE, TRUE})
    for (int i = 1; i < 4; ++i) EXPECT_EQ(button->side(check).face(i)->surface(), nullptr) << check << " " << i;
  CBtnStateFace* over = button->side(FALSE).face(1);
  // Draws the face and reads the pixel at the centre of the area, (40, 12) for 80 x 24 and (50,
  // 12) for 100 x 24. The caller places the side at the same area first.
  auto middle_of = [over](const RECT& area) {
    CMemoryDC canvas(SIZE{200, 100});
    RECT all{0, 0, 200, 100};
    ::FillRect(canvas.dc(), &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    over->Draw(canvas.dc(), area);
    return ::GetPixel(canvas.dc(), (area.left + area.right) / 2, (area.top + area.bottom) / 2);
  };
  CPictureTS* picture = button->GetStateImage(FALSE, face_over, L"o");
  ASSERT_NE(picture, nullptr);
  // Changed before the face has any surface, so the first drawing has to pick up the new picture,
  // whose fill is (60, 160, 60), and not the one the button was built with.
  picture->SetPath(L"skin:cp.png");
  const RECT area{0, 0, 80, 24};
  button->side(FALSE).Place(area);
  EXPECT_EQ(middle_of(area), RGB(60, 160, 60));
  EXPECT_NE(over->surface(), nullptr);
  // Now a surface with the earlier picture exists. If it were reused after the change, the centre
  // would still read (60, 160, 60).
  picture->SetPath(L"skin:ud.png");
  const RECT wider{0, 0, 100, 24};
  button->side(FALSE).Place(wider);
  EXPECT_EQ(middle_of(wider), RGB(230, 230, 230));
}

// A skin may size a button far beyond any screen: its faces are then drawn straight into the target,
// without a surface of that size and without the last size's surface standing in; back at a usual size
// the face has a surface of that size again.
TEST(buttons_golden, a_face_too_large_for_a_surface_is_drawn_without_one) {
  gui_driver gui;
  testing::use_test_factory();
  testing::test_image_engine images;
  add_face_pictures(images);
  testing::fake_engine root(&images);
  desc b = face_button(L"b", 201, 10, 10);
  b.offsets(10, 10, 120, 24);
  auto top = testing::make_top_dialog(&root, desc(element_child_dialog, L"top")
                                                 .state(0x8 | 0x200)
                                                 .size(toolkit_keys::dialog_default_size, 300, 200)
                                                 .children({b}));
  gui.pump();
  auto* button = dynamic_cast<CButtonTS*>(top->FindChild(L"b"));
  ASSERT_NE(button, nullptr);
  CBtnStateFace* face = button->side(FALSE).face(0);
  // Resizes the face, draws it on a white canvas and returns how many pixels are no longer white.
  // The canvas stays 200 x 100, so of a huge area only the top left corner is looked at.
  auto draw = [face](const RECT& area) {
    CMemoryDC canvas(SIZE{200, 100});
    RECT all{0, 0, 200, 100};
    HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
    ::FillRect(canvas.dc(), &all, white);
    ::DeleteObject(white);
    face->Resize(area);
    face->Draw(canvas.dc(), area);
    int drawn = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) drawn += ::GetPixel(canvas.dc(), x, y) != RGB(255, 255, 255);
    return drawn;
  };
  const RECT usual{0, 0, 120, 24};
  // Drawing at a usual size first gives the face a surface, so the loop below also proves that an
  // existing one is dropped.
  EXPECT_GT(draw(usual), 0);
  ASSERT_NE(face->bitmap(), nullptr);
  // At four bytes a pixel these would take 80 million and 1024 million bytes.
  for (const RECT& huge : {RECT{0, 0, 5000, 4000}, RECT{0, 0, 16000, 16000}}) {
    SCOPED_TRACE(huge.right);
    EXPECT_GT(draw(huge), 0);
    EXPECT_EQ(face->bitmap(), nullptr);
  }
  EXPECT_GT(draw(usual), 0);
  BITMAP info{};
  ASSERT_NE(face->bitmap(), nullptr);
  ::GetObjectW(face->bitmap(), sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 120);
}

// A button far larger than any screen is drawn in place, without a scratch surface of its size: its
// picture lands where a button of a usual size puts it, the rest of it is the black a scratch surface
// starts with, and nothing is drawn outside its place.
TEST(buttons_golden, a_button_too_large_for_a_scratch_surface_draws_in_place) {
  gui_driver gui;
  testing::use_test_factory();
  testing::test_image_engine images;
  add_face_pictures(images);
  testing::fake_engine root(&images);
  auto make = [&](int width, int height) {
    desc b = face_button(L"b", 201, 10, 10);
    b.offsets(10, 10, width, height);
    return testing::make_top_dialog(&root, desc(element_child_dialog, L"top")
                                               .state(0x8 | 0x200)
                                               .size(toolkit_keys::dialog_default_size, 300, 200)
                                               .children({b}));
  };
  // Returns the canvas row by row, so pixel (x, y) is at y * 200 + x. A lambda that returns a
  // value cannot use ASSERT; without a DC it returns an empty vector, which the size checks below
  // catch.
  auto draw = [](CButtonTS* button) {
    CMemoryDC canvas(SIZE{200, 100});
    std::vector<COLORREF> out;
    if (!canvas.dc()) return out;
    RECT all{0, 0, 200, 100};
    HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
    ::FillRect(canvas.dc(), &all, white);
    ::DeleteObject(white);
    button->Draw(canvas.dc(), 0, 0);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) out.push_back(::GetPixel(canvas.dc(), x, y));
    return out;
  };
  // At (10, 10) this one ends at (160, 90), inside the canvas, while the huge one runs past the
  // right and bottom edges.
  auto usual = make(150, 80);
  auto huge = make(6000, 4000);
  gui.pump();
  auto* u = dynamic_cast<CButtonTS*>(usual->FindChild(L"b"));
  auto* g = dynamic_cast<CButtonTS*>(huge->FindChild(L"b"));
  ASSERT_TRUE(u && g);
  const std::vector<COLORREF> a = draw(u), b = draw(g);
  ASSERT_EQ(a.size(), 200u * 100u);
  ASSERT_EQ(b.size(), a.size());
  // Three regions of the huge button's canvas are counted: the margin above and left of it, the 80
  // x 24 picture, and what lies beyond the usual button's right and bottom edges. Pixels inside
  // the usual button but outside the picture are not counted.
  int differ = 0, black = 0, outside = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const COLORREF c = b[static_cast<size_t>(y) * 200 + x];
      if (x < 10 || y < 10)
        outside += c != RGB(255, 255, 255);
      else if (x < 90 && y < 34)
        differ += c != a[static_cast<size_t>(y) * 200 + x];
      else if (x >= 160 || y >= 90)
        black += c == RGB(0, 0, 0);
    }
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(differ, 0);
  // The huge button covers 190 x 90 = 17100 pixels of the canvas and the usual one 150 x 80 =
  // 12000, so 5100 lie beyond the usual one and all have to be black.
  EXPECT_EQ(black, 190 * 90 - 150 * 80);
}

// Puts one button in each of three states into a single picture: unchecked inside the child
// dialog, disabled, and checked. The child dialog's own elements are placed relative to it, unlike
// the two buttons below it.
TEST(buttons_golden, a_top_level_dialog_with_a_child_dialog_texts_and_buttons) {
  gui_driver gui;
  testing::use_test_factory();
  testing::test_image_engine images;
  add_face_pictures(images);
  testing::fake_engine root(&images);
  const CParamBag window = desc(element_child_dialog, L"top")
                               .state(0x8 | 0x200)
                               .size(toolkit_keys::dialog_default_size, 320, 200)
                               .children({
                                   desc(element_text, L"title")
                                       .align(0x3)
                                       .offsets(10, 8, 200, 18)
                                       .state(0x8)
                                       .text(L"Settings")
                                       .colours(RGB(20, 20, 90), RGB(255, 255, 255)),
                                   desc(element_child_dialog, L"inner")
                                       .align(0x3)
                                       .offsets(10, 34, 300, 110)
                                       .state(0x8 | 0x400 | 0x4)
                                       .children({
                                           desc(element_text, L"label")
                                               .align(0x3)
                                               .offsets(8, 8, 150, 16)
                                               .state(0x8)
                                               .text(L"Inside the child dialog")
                                               .colours(RGB(0, 0, 0), RGB(255, 250, 200)),
                                           face_button(L"inner_check", 301, 8, 40),
                                       }),
                                   face_button(L"ok", 201, 150, 160),
                                   face_button(L"cancel", 202, 235, 160),
                               });
  auto dialog = testing::make_top_dialog(&root, window);
  // The states are set before the full redraw below, which repaints the dialog and its children at
  // once, so the picture does not depend on what was painted while the window was being built.
  dynamic_cast<CButtonTS*>(dialog->FindChild(L"cancel"))->SetCheck(TRUE);
  ::EnableWindow(dialog->FindChild(L"ok")->GetHwnd(), FALSE);
  ::RedrawWindow(dialog->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  gui.pump();
  expect_golden(gui::png_of_window(dialog->m_hWnd), "dialog.png");
}

}  // namespace
}  // namespace pls

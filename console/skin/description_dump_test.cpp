/*
 * These tests build small descriptions in memory and compare the whole dump text with a literal,
 * so indentation, order and line ends count as much as the values. Nested bags go in as serialized
 * bytes, innermost first, and the dump has to open them again.
 */
#include "console/skin/description_dump.h"

#include <gtest/gtest.h>

#include "console/skin/description_format.h"

namespace pls {
namespace {

TEST(DescriptionDump, NamesKeysByTheFormatAndNestsLists) {
  CParamBag picture(desc::code_img);
  picture.Set(CParamValue(desc::key_name, L"logo"));
  picture.Set(CParamValue(desc::key_img_path, L"skin:a.png"));
  picture.Set(CParamValue(desc::key_depend_id, std::wstring()));  // no bytes: not shown
  CParamBag children;
  children.Set(CParamValue(1, picture.Serialize()));
  CParamBag window(desc::code_window);
  window.Set(CParamValue(desc::key_flags, int32_t{0x40A}));
  window.Set(CParamValue(desc::key_window_children, children.Serialize()));
  window.Set(CParamValue(desc::key_window_min_size, point32{3, 4}));
  EXPECT_EQ(DumpDescription(window),
            "window (code 31)\n"
            "  4 flags: 0x40A\n"
            "  16 children: list (1)\n"
            "    [1] img (code 2)\n"
            "      1 name: \"logo\"\n"
            "      16 path: \"skin:a.png\"\n"
            "  22 min_size: (3, 4)\n");
}

// The name is set last but expected first, since lines follow key numbers.
TEST(DescriptionDump, ShowsBytesOutsideTheFormatAsTheyAre) {
  CParamBag node(desc::code_img_animation);
  node.Set(CParamValue(desc::key_frames, L"skin:spin.png"));  // a path where a list is expected
  node.Set(CParamValue(40, int32_t{7}));
  // The explicit length 2 fixes the value at two bytes, 01 and FF.
  node.Set(CParamValue(41, std::string("\x01\xFF", 2)));
  node.Set(CParamValue(desc::key_name, L"tab\t\u00e9"));
  EXPECT_EQ(DumpDescription(node),
            "img_animation (code 26)\n"
            "  1 name: \"tab\\t\\u{E9}\"\n"
            "  16 frames: \"skin:spin.png\"\n"
            "  40: 7\n"
            "  41: bytes 01 FF\n");
}

}  // namespace
}  // namespace pls

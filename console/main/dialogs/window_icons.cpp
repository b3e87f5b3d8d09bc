/*
 * Finds each picture's path through the skin, asks the image engine for the image and sends its
 * icon to the window.
 */
#include "console/main/dialogs/window_icons.h"

#include "console/shell/engine.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/image_engine.h"

namespace pls {

void SetSkinWindowIcons(HWND window, IPLSEngine* engine) {
  ISkinEngine* skin = engine ? engine->GetSkinEngine() : nullptr;
  IImageEngine* images = engine ? engine->GetImageEngine() : nullptr;
  if (!skin || !images || !window) return;
  const struct {
    const wchar_t* picture;
    WPARAM kind;
  } icons[] = {{L"default_icon_32", ICON_BIG}, {L"default_icon_16", ICON_SMALL}};
  // WM_SETICON passes a handle, not a copy, so the icon must outlive its use by the window.
  for (const auto& icon : icons)
    if (IImageTS* image = images->GetImage(skin->GetPicturePath(icon.picture)))
      if (HICON handle = image->GetIcon())
        ::SendMessageW(window, WM_SETICON, icon.kind, reinterpret_cast<LPARAM>(handle));
}

}  // namespace pls

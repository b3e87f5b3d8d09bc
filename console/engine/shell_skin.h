#pragma once
// What the GUI engine needs of the console's skin engine facade: its folders, language texts, picture
// paths and the skin's bindings. The skin engine facade implements it; tests hand in skins of their own.
// Made by the engine's Run, used on the GUI thread.
#include <memory>
#include <string>

#include "console/gui/base/resources.h"

namespace pls {

class CParamBag;
class IPLSEngine;
class ISkinEngine;

class shell_skin {
 public:
  virtual ~shell_skin() = default;
  // The facade itself, for the modules (null while none exists).
  virtual ISkinEngine* engine() = 0;
  virtual void Initialise(const std::wstring& skin_folder, const std::wstring& language_folder) = 0;
  // The language text of a key, empty when the language has none.
  virtual std::wstring GetText(const std::wstring& key) = 0;
  // The picture path of a skin picture name, empty when the skin has none.
  virtual std::wstring GetPicturePath(const std::wstring& name) = 0;
  virtual void GetBindings(CParamBag& out) = 0;
};

// The skin engine facade, with the built-in skin and language from `module`'s resources.
std::unique_ptr<shell_skin> CreateFacadeShellSkin(IPLSEngine* engine, HMODULE module);

}  // namespace pls

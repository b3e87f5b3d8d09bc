// skin_dump SKIN.xml NAME [LANGUAGE.xml]: reads a skin document (after the language, when one is given) and
// prints the window description of that name, or else the shared tooltip or menu of that name, as text.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "console/gui/base/text_codec.h"
#include "console/skin/description_dump.h"
#include "console/skin/skin_manager.h"

namespace {

bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: skin_dump SKIN.xml NAME [LANGUAGE.xml]\n");
    return 2;
  }
  // Reading documents asks the shell for nothing: no engine behind the manager.
  pls::CSkinManager skin(nullptr);
  std::string bytes;
  if (argc == 4) {
    if (!read_file(argv[3], bytes) || !skin.LoadLanguageFromBuffer(bytes)) {
      std::fprintf(stderr, "skin_dump: %s is no language document\n", argv[3]);
      return 1;
    }
  }
  if (!read_file(argv[1], bytes) || !skin.LoadSkinFromBuffer(bytes)) {
    std::fprintf(stderr, "skin_dump: %s is no skin document\n", argv[1]);
    return 1;
  }
  const std::wstring name = pls::wide_from_utf8_or_cp1252(argv[2]);
  pls::CParamBag description = skin.GetWindowDescriptionByName(name);
  if (description.GetCode() == -1 && description.GetCount() == 0) description = skin.GetNamedDescription(name);
  if (description.GetCode() == -1 && description.GetCount() == 0) {
    std::fprintf(stderr, "skin_dump: the skin has no description named %s\n", argv[2]);
    return 1;
  }
  std::fputs(pls::DumpDescription(description).c_str(), stdout);
  return 0;
}

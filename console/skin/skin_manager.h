#pragma once
// CSkinManager: everything the console knows of its skin and language: the language's texts, the skin's
// pictures, bindings and root attributes, the vocabularies that turn the documents' words into numbers,
// the control-identifier and style tables, and the window descriptions read from the skin. Every operation
// is virtual and the manager calls its own operations through them, so that the console's subclass
// replaces single steps. Created, used and destroyed on the GUI thread; no locks.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "console/shell/param_bag.h"
#include "console/skin/skin_case.h"
#include "console/skin/skin_description_registry.h"
#include "console/skin/skin_item_desc.h"

class TiXmlDocument;
class TiXmlNode;
class TiXmlElement;
class TiXmlAttribute;

namespace pls {

class IPLSEngine;

// The root attributes of a skin or language document.
struct CSkinInfo {
  std::wstring language = L"Default";
  int32_t skin_version = 100;
  std::wstring client_version = L"1.1.100";
  int32_t leng_id = -1;
  std::wstring default_font = L"Tahoma";
};

// One entry of a folder listing.
struct folder_entry {
  std::wstring name;
  bool is_folder = false;
  bool is_file = false;  // a regular file
};
// Lists a folder's entries; false when the folder cannot be listed.
using folder_lister = std::function<bool(const std::wstring& folder, std::vector<folder_entry>& out)>;
// The file system's listing, in the order the file system gives; never throws.
bool list_folder(const std::wstring& folder, std::vector<folder_entry>& out);

// A registered skin or language file: the path it was found at, and its root attributes.
struct registered_file {
  std::wstring path;
  CSkinInfo info;
};

// The layout-state lists of one document may take this many bytes: far above the built-in skin's (about
// 94 KB), far below the half gigabyte that 2,000 positions under 2,000 states ask for.
inline constexpr uint64_t skin_state_bytes_max = 16ull << 20;

// A name-to-number table of the documents' words: lower-case keys, matched exactly. Hashed: every
// attribute and element of a document is looked up in one.
using skin_vocabulary = std::unordered_map<std::string, int32_t>;

class CSkinManager {
 public:
  explicit CSkinManager(IPLSEngine* owner);
  virtual ~CSkinManager() = default;
  CSkinManager(const CSkinManager&) = delete;
  CSkinManager& operator=(const CSkinManager&) = delete;

  // Skin and language files: folder scans, registration and reading. Registered paths are keys in lower
  // case; files are opened at the path they were found at.
  virtual bool ScanSkinFolder(const std::wstring& folder);
  virtual bool ScanLanguageFolder(const std::wstring& folder);
  // Reads a skin file to load it: its folder or archive becomes the user source of pictures.
  virtual bool ReadSkinFile(const std::wstring& path, std::string& buffer);
  virtual bool ReadLanguageFile(const std::wstring& path, std::string& buffer);
  // False for a file that cannot be read, is empty or larger than skin_file_max_bytes.
  virtual bool ReadWholeFile(const std::wstring& path, std::string& buffer);
  virtual bool ReadSkinInfo(const std::wstring& path, const std::string& buffer);
  virtual bool ReadLanguageInfo(const std::wstring& path, const std::string& buffer);
  virtual bool AddSkin(const std::wstring& path, const CSkinInfo& info);
  virtual bool AddLanguage(const std::wstring& path, const CSkinInfo& info);
  virtual bool FindSkin(const std::wstring& path, const std::wstring& language);
  virtual bool FindLanguage(const std::wstring& path, const std::wstring& language);
  virtual bool IsSameSkinInfo(const std::wstring& path, const std::wstring& language, const std::wstring& other_path,
                              const std::wstring& other_language);
  virtual bool AddSkinFile(const std::wstring& path);
  virtual bool AddLanguageFile(const std::wstring& path);
  virtual void RemoveSkin(const std::wstring& path);
  virtual void RemoveLanguage(const std::wstring& path);
  // (file path, language) of every registered file, in the order of the lower-cased paths.
  virtual std::vector<std::pair<std::wstring, std::wstring>> GetSkinList();
  virtual std::vector<std::pair<std::wstring, std::wstring>> GetLanguageList();

  // Tests hand in a listing that fails where the file system would not.
  void set_folder_lister(folder_lister lister) { lister_ = std::move(lister); }
  bool is_file_open(const std::wstring& path) const { return open_files_.count(ascii_lower(path)) != 0; }

  // Acceptance of a language text that would replace a held one, with its search operations.
  virtual void FindTag(const std::wstring& text, const wchar_t* tag, size_t& best_position, int& best_kind, int kind);
  virtual void FindFirstMarkupTag(const std::wstring& text, size_t& position, int& kind);
  virtual void FindFirstPlaceholder(const std::wstring& text, size_t& position, int& kind);
  virtual void CountMarkupTags(const std::wstring& text, size_t& position, int& bold, int& italic, int& link);
  virtual void NextPlaceholder(const std::wstring& text, size_t& position, int& kind);
  virtual bool IsCompatibleText(const std::wstring& current, const std::wstring& candidate);

  // Texts, pictures and root attributes.
  virtual const std::wstring* FindString(const std::wstring& id);
  virtual bool ExpandEscapes(std::wstring& text);
  virtual std::wstring GetText(const std::wstring& id);
  virtual std::wstring GetPicturePath(const std::wstring& id);
  virtual std::wstring GetSkinLanguage();
  virtual std::wstring GetDefaultFont();
  virtual int32_t GetSkinVersion();
  virtual std::wstring GetClientVersion();
  virtual int32_t GetLanguageId();

  // Descriptions, each a copy the caller owns; an empty bag of code -1 when none is registered.
  virtual CParamBag GetNamedDescription(const std::wstring& name);
  virtual CParamBag GetBindings();
  virtual CParamBag GetWindowDescription(int32_t control_id);
  virtual CParamBag GetWindowDescriptionByName(const std::wstring& name);

  virtual void LoadBuiltinSkin();
  virtual void LoadBuiltinLanguage();
  // A skin document: false for a root other than "skin" and for a buffer that does not parse or has no
  // root element (nothing changes then).
  virtual bool LoadSkinFromBuffer(const std::string& buffer);
  // A language document (root "lang"), added to the texts held.
  virtual bool LoadLanguageFromBuffer(const std::string& buffer);
  // The same for the program's own compiled-in documents (read without the scans outside bytes get).
  bool LoadBuiltinSkinDocument(std::string& document);
  bool LoadBuiltinLanguageDocument(std::string& document);

  // The document readers.
  virtual void RegisterVocabulary();
  virtual bool ParseInfoAttribute(const TiXmlAttribute* attribute, CSkinInfo& info);
  virtual bool ParseSharedElement(const TiXmlNode* node);
  virtual bool ParseTopElement(const TiXmlNode* node);
  virtual bool ParseAttribute(const TiXmlAttribute* attribute, CSkinItemDesc& item);
  virtual bool ParseStatesElement(const TiXmlNode* node, CParamBag& items, int& item_counter, CParamBag& states,
                                  int& state_counter);
  virtual bool ParseControlElement(const TiXmlNode* node, CParamBag& parent, int& counter);
  virtual bool ParseSubStateElement(const TiXmlNode* node, CParamBag& normal, CParamBag& disable, CParamBag& edit,
                                    CParamBag& button, CParamBag& items, int& item_counter);
  virtual bool ParseMenuNode(const TiXmlNode* node, CParamBag& entries, int& next_key);
  virtual bool ParseSmile(const TiXmlNode* node, CParamBag& entries, int& next_key);
  virtual bool ParseStateImages(const TiXmlNode* node, CParamBag& caption, CParamBag& normal, CParamBag& over,
                                CParamBag& pressed, CParamBag& disabled);
  virtual bool ParseStringSet(const TiXmlNode* node);
  virtual bool ParseStringEntry(const TiXmlNode* node);
  virtual bool ParsePictureSet(const TiXmlNode* node);
  virtual bool ParsePictureEntry(const TiXmlNode* node);
  virtual bool ParseWindow(const TiXmlNode* element);
  virtual bool ParseChildren(const TiXmlNode* node, CParamBag& items, int& item_counter, CParamBag& states,
                             int& state_counter);
  virtual bool ParseDialog(const TiXmlNode* element);
  virtual bool ParseAttributes(const TiXmlNode* node, CSkinItemDesc& item);
  virtual bool ParseButtonSide(const TiXmlNode* node, CParamBag& caption, CParamBag& tooltip, CParamBag& normal,
                               CParamBag& over, CParamBag& pressed, CParamBag& disabled, bool& checked);
  virtual bool ParseStateImageList(const TiXmlNode* node, CParamBag& caption, CParamBag& normal, CParamBag& over,
                                   CParamBag& pressed, CParamBag& disabled);
  virtual bool ParseControlList(const TiXmlNode* node, CParamBag& parent);
  virtual bool ParseMenu(const TiXmlNode* element);
  virtual bool ParseSmileSet(const TiXmlNode* element);
  virtual bool ParseBindingSet(const TiXmlNode* node);
  virtual bool ParseBindingEntry(const TiXmlNode* node);
  virtual bool ParseBool(const std::string& word, bool default_value);
  virtual uint32_t ParseFlags(std::string list);
  virtual uint32_t ParseMenuFlags(std::string list);
  virtual uint32_t ParseFontFlags(std::string list);
  virtual uint32_t ParseTextFlags(std::string list);

  // Names to numbers: tables filled at their first lookup.
  virtual void RegisterControlIds();
  virtual int32_t GetControlId(const std::wstring& name);
  virtual void RegisterStyles();
  virtual uint32_t GetStyle(const std::wstring& name);

  // The templates built in code after every skin load: the question and message dialog and the popup.
  virtual bool BuildSimpleDialogTemplate();
  virtual bool BuildPopupDialogTemplate();
  virtual void ClearDescriptions();

  // Read access for tests and tools.
  const CSkinDescriptionRegistry& windows() const { return windows_; }
  const CSkinDescriptionRegistry& shared_elements() const { return shared_; }
  const CSkinInfo& skin_info() const { return skin_info_; }
  const CSkinInfo& language_info() const { return language_info_; }
  const std::map<std::wstring, std::wstring>& strings() const { return strings_; }
  const std::map<std::wstring, std::wstring>& pictures() const { return pictures_; }
  const std::map<std::wstring, std::wstring>& bindings_table() const { return bindings_; }

 protected:
  // The element's attributes over the record's defaults.
  CSkinItemDesc ReadItem(const TiXmlNode* node);
  // Every child element of the node, in order, to ParseControlElement with a fresh list.
  CParamBag ParseChildList(const TiXmlNode* node);
  // The children of a container: each to ParseControlElement and to ParseStatesElement.
  void ParseChildrenWithStates(const TiXmlNode* node, CParamBag& children, CParamBag& states);
  // Keys 1 to 6 and 8 of a node from the record.
  static void WriteCommonKeys(CParamBag& node, const CSkinItemDesc& item);
  // Key 7 from the name and the name's style bits into key 4.
  void FinishNamedNode(CParamBag& node);
  // The tooltip built for a control: tip text from the record's tooltiptext_id.
  CParamBag MakeControlTooltip(const CSkinItemDesc& item);
  // One button's sides, animation picture and keys 16 to 29 (the menu only when `with_menu`).
  void WriteButton(const TiXmlNode* node, const CSkinItemDesc& item, CParamBag& button, bool with_menu);
  // A menu or smile set's entries into the registry given.
  void RegisterMenu(const TiXmlNode* element, CSkinDescriptionRegistry& registry);
  void ParseWindowOrDialog(const TiXmlNode* element, bool with_states);
  void ParseTooltip(const TiXmlNode* element);
  void RebuildBindingsBag();
  void ParseSplitter(const TiXmlNode* node, const CSkinItemDesc& item, CParamBag& out);
  void ParseItemListEx(const TiXmlNode* node, const CSkinItemDesc& item, int type, CParamBag& out);
  void ParseListEx(const TiXmlNode* node, const CSkinItemDesc& item, CParamBag& out);
  void ParseComboSpec(const TiXmlNode* node, const CSkinItemDesc& item, CParamBag& out);
  void ParseProgressBarEx(const TiXmlNode* node, const CSkinItemDesc& item, CParamBag& out);
  void ParseSlider(const TiXmlNode* node, const CSkinItemDesc& item, CParamBag& out);
  // The geometry of the popup template; the rest of it is fixed.
  struct popup_layout {
    rect32 frame[9];  // the nine frame pieces, row by row
    uint32_t frame_flags[9];
    uint32_t header_align;
    rect32 header;
    rect32 caption;
    rect32 message;
    uint32_t message_txtflags;
    rect32 close_button;
    rect32 close_picture;
    // The over, pressed and disabled pictures derived from the close picture rather than named apart.
    bool derived_close_states;
    point32 size;  // the popup's width and height
  };
  static const popup_layout& base_popup_layout();
  bool BuildPopupTemplate(const popup_layout& layout);
  bool LoadDocument(const std::string& buffer, const char* root_name, CSkinInfo& info, bool is_skin);
  bool LoadParsedDocument(const TiXmlDocument& document, const char* root_name, CSkinInfo& info, bool is_skin);
  // Reads a skin file's document; only a load (`set_sources`) makes it the user source of pictures.
  bool ReadSkinDocument(const std::wstring& path, std::string& buffer, bool set_sources);
  bool ReadInfo(const std::wstring& path, const std::string& buffer, const char* root_name, bool is_skin);
  bool ScanFolder(const std::wstring& folder, bool is_skin);
  bool RegisterFound(const std::wstring& path, bool is_skin);
  // The start of a file's document (skin_xml_start_bytes at most), an archive's taken from scan_budget_.
  bool ReadDocumentStart(const std::wstring& path, bool is_skin, std::string& start);
  bool AddFile(const std::wstring& path, bool is_skin);
  void RemoveFile(const std::wstring& path, bool is_skin);
  void OpenRegistered(const std::wstring& key, const std::wstring& path);
  std::map<std::wstring, registered_file>& file_list(bool is_skin) { return is_skin ? skin_list_ : language_list_; }

  struct file_closer {
    void operator()(FILE* file) const {
      if (file) fclose(file);
    }
  };
  std::map<std::wstring, registered_file> skin_list_;
  std::map<std::wstring, registered_file> language_list_;
  // Registered files stay open while they are registered (null when the open failed).
  std::map<std::wstring, std::unique_ptr<FILE, file_closer>> open_files_;
  folder_lister lister_ = list_folder;
  // The bytes the running scan may still inflate.
  uint64_t scan_budget_ = 0;
  // The bytes of layout-state lists the document being loaded may still produce, and whether it ran out.
  uint64_t state_bytes_left_ = 0;
  bool states_too_large_ = false;
  // What a document changes, kept to put back when it is refused half-way.
  struct loaded_state {
    CSkinDescriptionRegistry windows;
    CSkinDescriptionRegistry shared;
    std::map<std::wstring, std::wstring> strings;
    std::map<std::wstring, std::wstring> pictures;
    std::map<std::wstring, std::wstring> bindings;
    CParamBag bindings_bag;
    CSkinInfo info;
  };
  std::wstring start_folder_;

  std::map<std::wstring, std::wstring> strings_;
  std::map<std::wstring, std::wstring> bindings_;
  std::map<std::wstring, std::wstring> pictures_;
  std::map<std::wstring, int32_t> control_ids_;
  std::map<std::wstring, uint32_t> styles_;

  skin_vocabulary StateSectionKinds;
  skin_vocabulary InfoAttributeKinds;
  skin_vocabulary ElementTypes;
  skin_vocabulary TopLevelTypes;
  skin_vocabulary AttributeKinds;
  skin_vocabulary BooleanWords;
  skin_vocabulary FlagWords;
  skin_vocabulary MenuFlagWords;
  skin_vocabulary FontFlagWords;
  skin_vocabulary TextFlagWords;
  skin_vocabulary MenuNodeTypes;
  skin_vocabulary StateImageKinds;
  skin_vocabulary SubElementKinds;

  CParamBag bindings_bag_;
  CSkinDescriptionRegistry windows_;
  CSkinDescriptionRegistry shared_;
  CSkinInfo skin_info_;
  CSkinInfo language_info_;
  int32_t unlisted_counter_ = 10000;
  IPLSEngine* owner_;

 private:
  static uint32_t ParseFlagList(const std::string& list, const skin_vocabulary& words);
};

// True with the word's number when the vocabulary holds the word exactly as given.
bool find_word(const skin_vocabulary& words, const std::string& word, int32_t& number);

}  // namespace pls

// The area tables and the main window's geographic combo on the create-new-room page.
#include "console/main/window/geo_areas.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "console/main/window/main_dlg.h"
#include "console/shell/engine.h"
#include "console/skin/console/skin_engine.h"
#include "console/toolkit/controls/combo_box.h"

namespace pls {

namespace {

// Alphabetical by the areas' English names, "< Not specified >" first.
constexpr const wchar_t* country_codes[] = {
    L"00", L"AF", L"AL", L"DZ", L"AS", L"AD", L"AO", L"AI", L"AQ", L"AG", L"AR", L"AM", L"AW", L"AU", L"AT", L"AZ",
    L"BS", L"BH", L"BD", L"BB", L"BY", L"BE", L"BZ", L"BJ", L"BM", L"BT", L"BO", L"BA", L"BW", L"BV", L"BR", L"IO",
    L"BN", L"BG", L"BF", L"BI", L"KH", L"CM", L"CA", L"CV", L"KY", L"CF", L"TD", L"CL", L"CN", L"CX", L"CC", L"CO",
    L"KM", L"CG", L"CD", L"CK", L"CR", L"CI", L"HR", L"CU", L"CY", L"CZ", L"DK", L"DJ", L"DM", L"DO", L"TP", L"EC",
    L"EG", L"SV", L"GQ", L"ER", L"EE", L"ET", L"FK", L"FO", L"FJ", L"FI", L"FR", L"FX", L"GF", L"PF", L"TF", L"GA",
    L"GM", L"GE", L"DE", L"GH", L"GI", L"GR", L"GL", L"GD", L"GP", L"GU", L"GT", L"GN", L"GW", L"GY", L"HT", L"HM",
    L"VA", L"HN", L"HK", L"HU", L"IS", L"IN", L"ID", L"IR", L"IQ", L"IE", L"IL", L"IT", L"JM", L"JP", L"JO", L"KZ",
    L"KE", L"KI", L"KP", L"KR", L"KW", L"KG", L"LA", L"LV", L"LB", L"LS", L"LR", L"LY", L"LI", L"LT", L"LU", L"MO",
    L"MK", L"MG", L"MW", L"MY", L"MV", L"ML", L"MT", L"MH", L"MQ", L"MR", L"MU", L"YT", L"MX", L"FM", L"MD", L"MC",
    L"MN", L"MS", L"MA", L"MZ", L"MM", L"NA", L"NR", L"NP", L"NL", L"AN", L"NC", L"NZ", L"NI", L"NE", L"NG", L"NU",
    L"NF", L"MP", L"NO", L"OM", L"PK", L"PW", L"PS", L"PA", L"PG", L"PY", L"PE", L"PH", L"PN", L"PL", L"PT", L"PR",
    L"QA", L"RE", L"RO", L"RU", L"RW", L"SH", L"KN", L"LC", L"PM", L"VC", L"WS", L"SM", L"ST", L"SA", L"SN", L"SC",
    L"SL", L"SG", L"SK", L"SI", L"SB", L"SO", L"ZA", L"GS", L"ES", L"LK", L"SD", L"SR", L"SJ", L"SZ", L"SE", L"CH",
    L"SY", L"TW", L"TJ", L"TZ", L"TH", L"TG", L"TK", L"TO", L"TT", L"TN", L"TR", L"TM", L"TC", L"TV", L"UG", L"UA",
    L"AE", L"GB", L"US", L"UM", L"UY", L"UZ", L"VU", L"VE", L"VN", L"VG", L"VI", L"WF", L"EH", L"YE", L"YU", L"ZR",
    L"ZM", L"ZW",
};
// The header and the tests state 242 as well, so adding or removing a code means changing those
// too.
static_assert(std::size(country_codes) == 242);

// These tags stand for broad regions, not countries: in the built-in language CN is Asia. Their
// order matches the items the skin first puts in the combo, so item i there has code i here.
constexpr const wchar_t* region_codes[] = {L"00", L"AR", L"US", L"CF", L"TR", L"CN", L"FR", L"IN", L"TH"};

// The control is found by this exact string, spelling included; with another one the combo would
// not be found, and filling it or reading its code would quietly do nothing.
constexpr const wchar_t* geo_combo = L"create_new_room_fill_data_georaphic_area_most_of_your_users_combo";

// For kind "country_" and code AF, the text of country_AF becomes the key and the text of
// aliase_country_AF the value.
AreaTable build(std::span<const wchar_t* const> codes, const std::wstring& kind, const AreaTextLookup& text) {
  AreaTable table;
  for (const wchar_t* code : codes) {
    const std::wstring name_id = kind + code;
    const std::wstring code_id = L"aliase_" + kind + code;
    // Calling an empty std::function throws, so a lookup that holds nothing is treated as a
    // language without texts.
    std::optional<std::wstring> name = text ? text(name_id) : std::nullopt;
    std::optional<std::wstring> value = text ? text(code_id) : std::nullopt;
    // try_emplace leaves an existing key alone, which is what lets the first built area win: if AS
    // and AD share a name, AS stays because it is earlier in the list, and the table ends one
    // entry short.
    table.try_emplace(name ? std::move(*name) : name_id, value ? std::move(*value) : std::wstring());
  }
  return table;
}

std::wstring combo_text(HWND combo, int index) {
  const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};
  // One character more than the length, for the terminator CB_GETLBTEXT writes.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT copied =
      ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  // Cuts the terminator off again, since it would make the lookup by name miss; a failed copy
  // gives an empty text.
  text.resize(copied < 0 ? 0 : std::min(static_cast<size_t>(copied), static_cast<size_t>(length)));
  return text;
}

}  // namespace

std::span<const wchar_t* const> CountryCodes() { return country_codes; }
std::span<const wchar_t* const> RegionCodes() { return region_codes; }

AreaTable BuildCountryTable(const AreaTextLookup& text) { return build(country_codes, L"country_", text); }
AreaTable BuildRegionTable(const AreaTextLookup& text) { return build(region_codes, L"region_", text); }

// A known area whose code text is missing or empty also gives empty, so callers cannot tell it
// from an unknown name.
std::wstring LookupAreaCode(const AreaTable& table, const std::wstring& name) {
  auto found = table.find(name);
  return found == table.end() ? std::wstring() : found->second;
}

namespace {

// Every id the tables read, in the order they are built: a name id then a code id per area.
const std::vector<std::wstring>& area_text_ids() {
  // Built once and shared by all threads: 2 * (242 + 9) = 502 ids. Their positions stay fixed,
  // which lets the kept texts be matched to them by index.
  static const std::vector<std::wstring> ids = [] {
    std::vector<std::wstring> out;
    for (const auto& [codes, kind] : {std::pair{CountryCodes(), L"country_"}, std::pair{RegionCodes(), L"region_"}})
      for (const wchar_t* code : codes) {
        out.push_back(kind + std::wstring(code));
        out.push_back(L"aliase_" + std::wstring(kind) + code);
      }
    return out;
  }();
  return ids;
}

struct kept_area_tables {
  // While this is false AreaTablesOf skips its comparison, so the still empty texts are not
  // indexed.
  bool built = false;
  // The stored text of each id of area_text_ids(), nothing where the language has none.
  std::vector<std::optional<std::wstring>> texts;
  AreaTables tables;
};

}  // namespace

AreaTables::AreaTables() {
  // One empty table serves every default-made object, so the combo code can dereference either
  // pointer before any language was read.
  static const auto empty = std::make_shared<const AreaTable>();
  countries = regions = empty;
}

AreaTables AreaTablesOf(ISkinEngine* skin) {
  // One per thread, so comparing and rebuilding need no lock.
  thread_local kept_area_tables kept;
  const std::vector<std::wstring>& ids = area_text_ids();
  bool same = kept.built;
  for (size_t i = 0; same && i < ids.size(); ++i) {
    const std::wstring* text = skin ? skin->FindString(ids[i]) : nullptr;
    // Equal means absent on both sides, or present on both with the same text. A stored empty text
    // differs from an absent one: it makes an empty name, not the id.
    same = text ? kept.texts[i] && *kept.texts[i] == *text : !kept.texts[i];
  }
  if (same) return kept.tables;
  kept.texts.clear();
  for (const std::wstring& id : ids) {
    const std::wstring* text = skin ? skin->FindString(id) : nullptr;
    // A copy, so that a later edit in the skin shows as a difference.
    kept.texts.push_back(text ? std::optional<std::wstring>(*text) : std::nullopt);
  }
  const AreaTextLookup text = [skin](const std::wstring& id) -> std::optional<std::wstring> {
    if (!skin || !skin->FindString(id)) return std::nullopt;
    return skin->GetText(id);
  };
  // New tables replace the pointers and the old ones are not edited, so windows holding those
  // still see them unchanged.
  kept.tables.countries = std::make_shared<const AreaTable>(BuildCountryTable(text));
  kept.tables.regions = std::make_shared<const AreaTable>(BuildRegionTable(text));
  kept.built = true;
  return kept.tables;
}

// Despite its name this builds the tables only; the combo is filled by FillGeoAreaCombo.
void CMainDlg::FillCountryCombo() { areas_ = AreaTablesOf(engine_ ? engine_->GetSkinEngine() : nullptr); }

// Lists what areas_ holds, so after a language change FillCountryCombo has to run first.
void CMainDlg::FillGeoAreaCombo(bool detailed) {
  auto* combo = Find<CComboBoxTS>(geo_combo);
  if (!combo || !combo->GetHwnd()) return;
  ::SendMessageW(combo->GetHwnd(), CB_RESETCONTENT, 0, 0);
  // Map order is by character value, which puts "< Not specified >" before names that start with a
  // letter.
  for (const auto& [name, code] : detailed ? *areas_.countries : *areas_.regions) combo->AddString(name.c_str());
  ::SendMessageW(combo->GetHwnd(), CB_SETCURSEL, 0, 0);
}

// Goes by the selected item's text, not its index, because the skin's first items are not in table
// order. The flag must match the list being shown, or the name is looked up in the wrong table.
std::wstring CMainDlg::SelectedAreaCode(bool detailed) {
  auto* combo = Find<CComboBoxTS>(geo_combo);
  if (!combo || !combo->GetHwnd()) return {};
  const int index = static_cast<int>(::SendMessageW(combo->GetHwnd(), CB_GETCURSEL, 0, 0));
  if (index < 0) return {};
  return LookupAreaCode(detailed ? *areas_.countries : *areas_.regions, combo_text(combo->GetHwnd(), index));
}

}  // namespace pls

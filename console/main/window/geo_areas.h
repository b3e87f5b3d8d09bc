#pragma once
// The create-new-room page's area tables: 242 countries and 9 regions, each an ordered map from the
// area's name in the current language to its two-letter code. A name is the text of "country_XX" or
// "region_XX", its code the text of "aliase_country_XX" or "aliase_region_XX". Keys compare by character
// value; of two areas with the same name the first built keeps the entry. Pure functions.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pls {

using AreaTable = std::map<std::wstring, std::wstring>;
// The language's text of an id, or nothing when the language has none.
using AreaTextLookup = std::function<std::optional<std::wstring>(const std::wstring& id)>;

// The codes in the order the tables are built.
std::span<const wchar_t* const> CountryCodes();
std::span<const wchar_t* const> RegionCodes();

// A name the language lacks is its id, so that missing names stay apart; a code the language lacks is
// empty.
AreaTable BuildCountryTable(const AreaTextLookup& text);
AreaTable BuildRegionTable(const AreaTextLookup& text);

// The code of a name, or empty when the table has no such name.
std::wstring LookupAreaCode(const AreaTable& table, const std::wstring& name);

class ISkinEngine;

// Both tables as a window holds them. Never null; shared and never changed once built.
struct AreaTables {
  AreaTables();
  std::shared_ptr<const AreaTable> countries;
  std::shared_ptr<const AreaTable> regions;
};

// The tables of the skin's current language (a missing skin has no texts). Windows are made far more often
// than the language changes: the tables last built on this thread are kept with the stored texts they were
// read from and handed out again while every one of those texts is the same. The language's text of an id
// is its stored text (FindString) as GetText gives it.
AreaTables AreaTablesOf(ISkinEngine* skin);

}  // namespace pls

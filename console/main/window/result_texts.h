#pragma once
// The tables that turn the control client's result codes and finish reasons into language text ids. An
// entry of nullptr empties the message; a code the table does not hold keeps the caller's literal. GUI
// thread; the tables never change.
#include <string>
#include <unordered_map>

namespace pls {

using text_table = std::unordered_map<int, const wchar_t*>;

const text_table& OpResultTexts();
const text_table& SdkResultTexts();
const text_table& StopReasonTexts();
// Finish reasons are matched whole and with their case.
const std::unordered_map<std::string, const wchar_t*>& FinishReasonTexts();

}  // namespace pls

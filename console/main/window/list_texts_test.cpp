/*
 * Checks the address conversions in both directions and the local-time formatter, including
 * refused input and concurrent use. Time texts depend on the machine's locale and zone, so they
 * are tested for emptiness or against each other, not against fixed wording.
 */
#include "console/main/window/list_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace pls {
namespace {

TEST(list_texts, addresses_round_trip_and_anything_else_reads_as_zero) {
  // Leading zeros stay decimal, so "010" gives 0x0A, but a fourth digit is refused even in "0004".
  // Scanning stops there, so the eleven-digit number cannot overflow.
  const struct {
    const wchar_t* text;
    uint32_t value;
  } cases[] = {
      {L"10.0.0.1", 0x0A000001u},
      {L"255.255.255.255", 0xFFFFFFFFu},
      {L"0.0.0.0", 0u},
      {L"192.168.001.010", 0xC0A8010Au},
      {L"", 0u},
      {L"1.2.3", 0u},
      {L"1.2.3.4.5", 0u},
      {L"256.0.0.1", 0u},
      {L"1.2.3.-4", 0u},
      {L"1..2.3", 0u},
      {L" 1.2.3.4", 0u},
      {L"1.2.3.4 ", 0u},
      {L"1.2.3.0004", 0u},
      {L"a.b.c.d", 0u},
      {L"99999999999.1.1.1", 0u},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIPv4Text(c.text), c.value) << std::wstring(c.text).size();
  for (uint32_t v : {0u, 1u, 0x0A000001u, 0x7F000001u, 0xFFFFFFFFu, 0x80808080u})
    EXPECT_EQ(ParseIPv4Text(FormatIPv4Text(v)), v);
  EXPECT_EQ(FormatIPv4Text(0xC0A80001u), L"192.168.0.1");
}

TEST(list_texts, a_time_that_cannot_be_shown_gives_an_empty_text) {
  // The year of this time does not fit the int in struct tm, so localtime_r fails.
  EXPECT_TRUE(FormatLocalTime(0x7FFFFFFFFFFFFFFFll, L"%x %X").empty());
  EXPECT_TRUE(FormatLocalTime(0, nullptr).empty());
  EXPECT_TRUE(FormatLocalTime(0, L"").empty());
  EXPECT_FALSE(FormatLocalTime(-1, L"%Y").empty()) << "before 1970 is still a time";
  // 4102444800 is the start of 2100 in UTC, past the signed 32-bit limit of 2147483647.
  EXPECT_FALSE(FormatLocalTime(4'102'444'800ll, L"%Y").empty()) << "after 2038 too";
}

// The user's conventions are loaded once and shared: threads formatting at the same time each get the
// text one thread alone gets.
TEST(list_texts, threads_formatting_at_once_get_the_same_text) {
  const std::wstring alone = FormatLocalTime(1'800'000'000, L"%x %X %A %B");
  ASSERT_FALSE(alone.empty());
  // Sized before the threads start: each writes only its own element, and the references must stay
  // valid until the joins.
  std::vector<std::wstring> got(4);
  std::vector<std::thread> threads;
  for (auto& text : got)
    threads.emplace_back([&text] {
      for (int i = 0; i < 200; ++i) text = FormatLocalTime(1'800'000'000, L"%x %X %A %B");
    });
  for (auto& t : threads) t.join();
  for (const auto& text : got) EXPECT_EQ(text, alone);
}

}  // namespace
}  // namespace pls

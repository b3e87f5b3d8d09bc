// The shipped list pages (web-templates/) over real TLS through web_admin_host: a list of any length is
// shown a page at a time, each page well under what a connection may have waiting, and every record is
// reached by paging on from the first page.
#include <openssl/ssl.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/tcp_connection_proto.h"
#include "engine/utils.h"
#include "platform/testutil.h"
#include "server/rooms/config_bounds.h"
#include "server/web/http_message.h"
#include "server/web_admin/web_admin_testutil.h"
#include "tools/web_admin_host/web_admin_host.h"
#include "tools/web_host/web_host.h"
#include "tools/web_host/web_host_testutil.h"

namespace pls {
namespace {

// What one connection may have waiting to be sent: a page must stay well under it.
constexpr size_t send_bound = tcp_connection_proto::default_send_queue_limit;

std::string shipped_pages() {
  const char* source = std::getenv("PLS_SOURCE_DIR");
  return std::string(source ? source : ".") + "/server/web_admin/web-templates";
}

// The texts between `open` and `close` after each `marker`, joined by "|" per marker, in page order.
std::vector<std::string> rows_of(const std::string& page, const std::string& marker,
                                 const std::vector<std::string>& cells) {
  std::vector<std::string> rows;
  for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + marker.size())) {
    std::string row;
    size_t from = at;
    for (const std::string& cell : cells) {
      size_t begin = page.find(cell, from);
      size_t end = begin == std::string::npos ? begin : page.find("</td>", begin);
      if (end == std::string::npos) return {};
      begin += cell.size();
      row += (row.empty() ? "" : "|") + page.substr(begin, end - begin);
      from = end;
    }
    rows.push_back(row);
  }
  return rows;
}

// The paging form of a page: its action, its start field, and its size menu's field and preselected
// and largest choices.
struct paging_form {
  std::string action;
  std::string start_name;
  std::string size_name;
  std::string chosen_size;
  int largest_size = 0;
  int smallest_size = 0;
};

std::string attribute(const std::string& tag, const std::string& name) {
  size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return std::string();
  at += name.size() + 3;
  return tag.substr(at, tag.find('"', at) - at);
}

std::optional<paging_form> paging_form_of(const std::string& page) {
  size_t form = page.find("<form method=\"get\"");
  if (form == std::string::npos) return std::nullopt;
  size_t end = page.find("</form>", form);
  const std::string text = page.substr(form, end - form);
  paging_form out;
  out.action = attribute(text.substr(0, text.find('>')), "action");
  size_t input = text.find("<input type=\"number\"");
  size_t select = text.find("<select");
  if (input == std::string::npos || select == std::string::npos) return std::nullopt;
  out.start_name = attribute(text.substr(input, text.find('>', input) - input), "name");
  out.size_name = attribute(text.substr(select, text.find('>', select) - select), "name");
  for (size_t option = text.find("<option", select); option != std::string::npos;
       option = text.find("<option", option + 1)) {
    const std::string tag = text.substr(option, text.find('>', option) - option);
    const std::string value = attribute(tag, "value");
    const int size = std::atoi(value.c_str());
    out.largest_size = std::max(out.largest_size, size);
    out.smallest_size = out.smallest_size == 0 ? size : std::min(out.smallest_size, size);
    if (tag.find(" selected") != std::string::npos) out.chosen_size = value;
  }
  if (out.action.empty() || out.start_name.empty() || out.size_name.empty() || out.chosen_size.empty())
    return std::nullopt;
  return out;
}

std::string query_name(const std::string& name) { return name[0] == '$' ? "%24" + name.substr(1) : name; }

class admin_pages_test : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::signal(SIGPIPE, SIG_IGN);
    tls_ = new test_tls_contexts();
  }
  static void TearDownTestSuite() { delete tls_; }

  void SetUp() override { write_fixture_room(profile_.path()); }

  std::string room_file(const std::string& name) { return profile_.file(std::string(test_room) + "/" + name); }

  bool open_host() {
    host_ = std::make_unique<web_admin_host>(profile_.path(), shipped_pages(), tls_->host);
    return host_->open();
  }

  // GET on the kept connection (a new one when the server ended the last): the answer, or none.
  std::optional<http_response> get(const std::string& target) {
    if (!client_ || !client_->connected()) client_ = std::make_unique<http_test_client>(host_->port(), tls_->client);
    const std::string credentials = base64_encode(std::string(test_room) + ":" + test_room_password);
    if (!client_->send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + credentials +
                       "\r\n\r\n"))
      return std::nullopt;
    auto answer = client_->response(false, 30000);
    if (!answer || to_lower_ascii(answer->headers.get("Connection")) == "close") client_.reset();
    return answer;
  }

  // POST of a form's fields on the kept connection, as the page's own form sends it.
  std::optional<http_response> post(const std::string& target, const std::string& fields) {
    if (!client_ || !client_->connected()) client_ = std::make_unique<http_test_client>(host_->port(), tls_->client);
    const std::string credentials = base64_encode(std::string(test_room) + ":" + test_room_password);
    if (!client_->send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + credentials +
                       "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                       std::to_string(fields.size()) + "\r\n\r\n" + fields))
      return std::nullopt;
    auto answer = client_->response(false, 30000);
    if (!answer || to_lower_ascii(answer->headers.get("Connection")) == "close") client_.reset();
    return answer;
  }

  static test_tls_contexts* tls_;
  temp_folder profile_;
  std::unique_ptr<web_admin_host> host_;
  std::unique_ptr<http_test_client> client_;
};

test_tls_contexts* admin_pages_test::tls_ = nullptr;

struct list_page {
  const char* name;
  const char* page;
  const char* file;
  const char* row_marker;
  std::vector<std::string> cells;
  // The file's line for record i, and the row the page shows for it.
  std::string (*line)(int i);
  std::string (*row)(int i);
};

std::string number(int i) {
  std::string digits = std::to_string(i);
  return std::string(6 - digits.size(), '0') + digits;
}

std::string address(int i) {
  return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
}

// Every third rule names a nick, every third an address, the rest both; allow and deny alternate.
std::string ban_line(int i) {
  const char* action = i % 2 ? "allow" : "deny";
  switch (i % 3) {
    case 0: return std::string(action) + " nick spammer" + number(i) + " no-expire";
    case 1: return std::string(action) + " ip " + address(i) + " 255.255.255.0 no-expire";
    default: return std::string(action) + " nick_ip flooder" + number(i) + " " + address(i) + " 255.255.0.0 no-expire";
  }
}

std::string ban_row(int i) {
  const char* action = i % 2 ? "allow" : "deny";
  switch (i % 3) {
    case 0: return std::string(action) + "|spammer" + number(i) + "||";
    case 1: return std::string(action) + "||" + address(i) + "|255.255.255.0";
    default: return std::string(action) + "|flooder" + number(i) + "|" + address(i) + "|255.255.0.0";
  }
}

std::string op_line(int i) { return std::string(i % 2 ? "OPERATOR" : "FRIEND") + " member" + number(i); }
std::string op_row(int i) { return "MEMBER" + number(i) + "|" + (i % 2 ? "OPERATOR" : "FRIEND"); }

const list_page list_pages[] = {
    {"ban list",
     "/banlist.shtml",
     "banlist.adv",
     "<tr class=\"rule\"",
     {"<td class=\"action\">", "<td class=\"nick\">", "<td class=\"address\">", "<td class=\"optional\">"},
     ban_line,
     ban_row},
    {"op list",
     "/oplist.shtml",
     "oplist.adv",
     "<tr class=\"entry\"",
     {"<td class=\"nick\">", "<td class=\"role\">"},
     op_line,
     op_row},
};

// 100,000 records (the most the Central Server hands a room's op list; the ban list has no count of its
// own): the page answers 200, and its paging form, followed from the first page on, reaches every record
// in the list's order; the whole list on one page is refused with its reason.
TEST_F(admin_pages_test, a_list_of_100000_records_is_shown_page_by_page_and_every_record_is_reached) {
  constexpr int records = 100000;
  std::vector<std::vector<std::string>> expected(std::size(list_pages));
  for (size_t k = 0; k < std::size(list_pages); ++k) {
    std::string text;
    for (int i = 0; i < records; ++i) {
      text += list_pages[k].line(i) + "\n";
      expected[k].push_back(list_pages[k].row(i));
    }
    ASSERT_TRUE(write_text_file(room_file(list_pages[k].file), text));
  }
  ASSERT_TRUE(open_host());

  for (size_t k = 0; k < std::size(list_pages); ++k) {
    const list_page& list = list_pages[k];
    auto first = get(list.page);
    ASSERT_TRUE(first) << list.name << ": no answer";
    ASSERT_EQ(first->status(), 200) << list.name;
    EXPECT_NE(first->body.find(">" + std::to_string(records) + "</span>"), std::string::npos) << list.name;
    auto form = paging_form_of(first->body);
    ASSERT_TRUE(form) << list.name << ": no paging form";
    std::vector<std::string> seen = rows_of(first->body, list.row_marker, list.cells);
    ASSERT_EQ(seen.size(), static_cast<size_t>(std::atoi(form->chosen_size.c_str()))) << list.name;
    size_t largest = first->body.size();
    int pages = 1;
    while (seen.size() < static_cast<size_t>(records)) {
      auto next = get(form->action + "?" + query_name(form->start_name) + "=" + std::to_string(seen.size()) + "&" +
                      query_name(form->size_name) + "=" + form->chosen_size);
      ASSERT_TRUE(next) << list.name << ": no answer at " << seen.size();
      ASSERT_EQ(next->status(), 200) << list.name;
      auto rows = rows_of(next->body, list.row_marker, list.cells);
      ASSERT_FALSE(rows.empty()) << list.name << ": nothing from " << seen.size() << " on";
      seen.insert(seen.end(), rows.begin(), rows.end());
      largest = std::max(largest, next->body.size());
      ++pages;
    }
    EXPECT_EQ(seen, expected[k]) << list.name << " in " << pages << " pages";
    EXPECT_LT(largest, send_bound / 8) << list.name;

    // A hand-made address asking for the whole list on one page is told it is too long, instead of a
    // page built and then dropped with the connection, unanswered.
    auto whole = get(form->action + "?" + query_name(form->size_name) + "=-1");
    ASSERT_TRUE(whole) << list.name << ": the whole list";
    EXPECT_EQ(whole->status(), 500) << list.name;
    EXPECT_NE(whole->body.find("show the list a page at a time"), std::string::npos) << list.name;
    auto after = get(list.page);
    ASSERT_TRUE(after) << list.name;
    EXPECT_EQ(after->status(), 200) << list.name;
  }
}

// The page size is chosen so that the largest page a menu offers, of the longest records a list file
// can hold (a line of 1,022 bytes, a nick whose every letter HTML makes six), stays well under the bound.
TEST_F(admin_pages_test, the_largest_page_of_the_longest_records_stays_well_under_the_send_bound) {
  constexpr size_t line_max = 1022;
  const std::string rule_frame = "deny nick_ip  255.255.255.255 255.255.255.255 no-expire";
  const std::string ban_nick(line_max - rule_frame.size(), '"');
  const std::string op_nick(39, '"');  // the op list file takes nicks of up to 39 letters
  constexpr int records = 400;
  std::string bans;
  std::string ops;
  for (int i = 0; i < records; ++i) {
    bans += "deny nick_ip " + ban_nick + " 255.255.255.255 255.255.255.255 no-expire\n";
    ops += "OWNER " + op_nick.substr(0, 33) + number(i) + "\n";
  }
  ASSERT_TRUE(write_text_file(room_file("banlist.adv"), bans));
  ASSERT_TRUE(write_text_file(room_file("oplist.adv"), ops));
  ASSERT_TRUE(open_host());
  const std::string kept_nicks[] = {ban_nick, op_nick.substr(0, 33) + number(0)};
  for (size_t k = 0; k < std::size(list_pages); ++k) {
    const list_page& list = list_pages[k];
    auto first = get(list.page);
    ASSERT_TRUE(first) << list.name;
    ASSERT_NE(first->body.find(">" + html_escape(kept_nicks[k]) + "<"), std::string::npos)
        << list.name << ": the longest nick is shown whole";
    ASSERT_EQ(first->status(), 200) << list.name;
    auto form = paging_form_of(first->body);
    ASSERT_TRUE(form) << list.name;
    EXPECT_GT(form->smallest_size, 0) << list.name << ": no menu choice asks for the whole list";
    auto largest = get(form->action + "?" + query_name(form->size_name) + "=" + std::to_string(form->largest_size));
    ASSERT_TRUE(largest) << list.name;
    ASSERT_EQ(largest->status(), 200) << list.name;
    EXPECT_EQ(rows_of(largest->body, list.row_marker, list.cells).size(), static_cast<size_t>(form->largest_size))
        << list.name;
    EXPECT_LT(largest->body.size(), send_bound / 4) << list.name;
  }
}

// The start a list page is asked for comes back in its paging form: with NUL and ESC bytes in it, the page
// still carries none raw.
TEST_F(admin_pages_test, a_start_with_control_bytes_comes_back_in_the_page_without_them) {
  ASSERT_TRUE(write_text_file(room_file("oplist.adv"), op_line(0) + "\n"));
  ASSERT_TRUE(write_text_file(room_file("banlist.adv"), ban_line(0) + "\n"));
  ASSERT_TRUE(open_host());
  for (const list_page& list : list_pages) {
    auto first = get(list.page);
    ASSERT_TRUE(first) << list.name;
    auto form = paging_form_of(first->body);
    ASSERT_TRUE(form) << list.name;
    auto page = get(form->action + "?" + query_name(form->start_name) + "=0%00%1B%5B2J%07");
    ASSERT_TRUE(page) << list.name;
    ASSERT_EQ(page->status(), 200) << list.name;
    for (char c : page->body)
      ASSERT_FALSE(is_escaped_control(c)) << list.name << ": byte " << static_cast<int>(c) << " raw in the page";
    EXPECT_NE(page->body.find("0&#xFFFD;&#27;[2J&#7;"), std::string::npos) << list.name;
  }
}

}  // namespace
}  // namespace pls

namespace pls {
namespace {

// The settings form through the real server: a value out of range or a field that is no setting of the
// page is named on the page the form returns to, and the file keeps what it held for them, while the
// rest of the form is stored. Answered as a stored change, the refused values were lost without a word.
TEST_F(admin_pages_test, the_settings_form_names_each_refused_value_on_the_page_it_returns_to) {
  ASSERT_TRUE(open_host());
  const std::string form =
      "PLS_HANDLER=config_handler&PLS_HANDLER_ACTION=Update&UpdatedParams=motd+talk_time_limit+block_mic_time+"
      "line_breaks_count+talk_tme_limit&motd=Welcome&talk_time_limit=99999999&block_mic_time=-1&"
      "line_breaks_count=7&talk_tme_limit=40";
  auto answer = post("/settings.shtml", form);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status(), 303);
  const std::string location = answer->headers.get("Location");
  ASSERT_EQ(location.rfind("/settings.shtml?", 0), 0u) << location;
  auto page = get(location);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status(), 200);
  for (const char* text :
       {"The talk time limit was not changed: it is 0 (no limit) or a number of seconds from 10 to 120.",
        "The time a microphone stays blocked was not changed: it is a number of seconds from 60 to 86400.",
        "The form named a setting that the room's web administration does not change; it was left out: "
        "talk_tme_limit."})
    EXPECT_NE(page->body.find(text), std::string::npos) << text << "\n" << page->body.substr(0, 3000);
  const std::string file = file_bytes(room_file("pl_room.conf"));
  EXPECT_EQ(file.find("99999999"), std::string::npos) << file;
  EXPECT_EQ(file.find("block_mic_time=-1"), std::string::npos) << file;
  EXPECT_NE(file.find("motd=Welcome"), std::string::npos) << file;
  EXPECT_NE(file.find("line_breaks_count=7"), std::string::npos) << file;
}

// The page's number fields carry the bounds of their rule, so a browser refuses a value out of range
// before it is sent.
TEST_F(admin_pages_test, the_settings_pages_number_fields_carry_the_rules_bounds) {
  ASSERT_TRUE(open_host());
  auto page = get("/settings.shtml");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status(), 200);
  const struct {
    const char* name;
    uint32_t least;
    uint32_t most;
  } fields[] = {
      {"talk_time_limit", 0, talk_time_limit_bounds.most},
      {"block_mic_time", block_mic_time_bounds.least, block_mic_time_bounds.most},
      {"punish_expire_time", punish_expire_time_bounds.least, punish_expire_time_bounds.most},
      {"line_breaks_count", line_breaks_count_bounds.least, line_breaks_count_bounds.most},
  };
  for (const auto& f : fields) {
    const size_t at = page->body.find(std::string("name=\"") + f.name + "\"");
    ASSERT_NE(at, std::string::npos) << f.name;
    const size_t start = page->body.rfind('<', at);
    const std::string tag = page->body.substr(start, page->body.find('>', at) - start);
    EXPECT_EQ(attribute(tag, "type"), "number") << tag;
    EXPECT_EQ(attribute(tag, "min"), std::to_string(f.least)) << tag;
    EXPECT_EQ(attribute(tag, "max"), std::to_string(f.most)) << tag;
  }
  const size_t motd = page->body.find("name=\"motd\"");
  ASSERT_NE(motd, std::string::npos);
  const size_t start = page->body.rfind('<', motd);
  EXPECT_EQ(attribute(page->body.substr(start, page->body.find('>', motd) - start), "maxlength"),
            std::to_string(max_motd_bytes));
}

}  // namespace
}  // namespace pls

// pl10_client: a chat client for trying the room server by hand or from scripts.
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/option_names.h"
#include "engine/option_number.h"
#include "tools/pl10_client/pl10_client.h"

using namespace pls;

namespace {

// Parses the options, connects to the server, logs in unless told not to, then runs a
// single-threaded loop that takes at most one line of stdin per pass and then waits for server
// traffic. Each input line is offered first to media_command, which sends UDP datagrams, and what
// that does not recognise goes to parse_message, which builds a packet from the catalogue's field
// list. Message lines are not printed where they are sent or received: the client adds them to its
// transcript and print_new prints what is new there. The exit code is settled after the loop, from
// the ids received and from who closed the connection.
const char* const help_text =
    "usage: pl10_client --port N [options]\n"
    "Connects to a room server, logs in (LOGIN, the server's key, CLIENT_INFO enciphered with it) and\n"
    "prints every message as a transcript line (\"> \" sent, \"< \" received). Keep-alives are answered.\n"
    "Then reads commands from stdin:\n"
    "  ID [VALUE ...]        send catalogue message ID, values in the catalogue's field order\n"
    "                        (numbers for numeric fields, one word per text field; a text with spaces\n"
    "                        goes in double quotes, \\\" and \\\\ inside them; \"\" = empty).\n"
    "                        A chat line: 6 \"hello bob, how are you\"   (6 hello alone sends \"hello\";\n"
    "                        6 hello bob is not sent: its text goes in quotes)\n"
    "  probe PORT | connect PORT | audio PORT SEQ TEXT | video PORT TEXT\n"
    "                        media datagrams to a relay port from this client's UDP socket\n"
    "  quit                  close and exit\n"
    "options:\n"
    "  --host A.B.C.D        server address (default 127.0.0.1)\n"
    "  --port N              server port (required)\n"
    "  --room NAME           room to join (default: none named)\n"
    "  --nick NAME           nick (default guest)\n"
    "  --age N               age (default 20)\n"
    "  --audio 0|1           wants audio (default 1)\n"
    "  --video 0|1           wants video (default 0)\n"
    "  --caps N              capability bits (default 2)\n"
    "  --pro                 claim the paid client (\"PRO\"; default \"FREE\")\n"
    "  --bot                 claim a bot client (\"BOT\"; default \"PLAIN\")\n"
    "  --version N           client version byte (default 160)\n"
    "  --cookie TEXT         the 16-byte sign-on cookie (default 16 backslashes)\n"
    "  --server-key FILE     the room server's public key (DER; default: the built-in one)\n"
    "  --login-only          send LOGIN alone, without the key exchange\n"
    "  --no-login            connect without sending LOGIN\n"
    "  --seconds N           exit after N seconds (default: when stdin ends)\n"
    "  --help                this text\n"
    "Exit codes: 0 done, 1 no connection, 2 bad command line, 3 the login was refused (the server ended\n"
    "the connection before the room was joined).\n";

// The options in the order of the help text: those before a value, then the flags.
const char* const value_options[] = {"--host",  "--port", "--room",    "--nick",   "--age",        "--audio",
                                     "--video", "--caps", "--version", "--cookie", "--server-key", "--seconds"};
// A flag listed here also needs its own test in main. Without one it falls through to the search
// of value_options and is refused as unknown, although known_options() names it.
const char* const flag_options[] = {"--pro", "--bot", "--login-only", "--no-login", "--help"};

// Joins both tables on the first call and returns the same vector afterwards, so the reference
// stays valid for the whole run.
const std::vector<std::string>& known_options() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all(std::begin(value_options), std::end(value_options));
    all.insert(all.end(), std::begin(flag_options), std::end(flag_options));
    return all;
  }();
  return names;
}

// `shown` belongs to the caller and counts the lines already printed, so each line comes out once.
// With shown at 3 and five lines in the transcript, indexes 3 and 4 are printed and shown becomes
// 5. This relies on the transcript growing at its end.
void print_new(const pl10_client& client, size_t& shown) {
  const auto& lines = client.transcript();
  for (; shown < lines.size(); ++shown) std::printf("%s\n", lines[shown].c_str());
  // Into a pipe stdout is buffered in blocks; without the flush a script reading the output would
  // wait for lines that have already been produced.
  std::fflush(stdout);
}

// The words of a command line: blanks separate them; a word in double quotes keeps its blanks, with \"
// and \\ standing for a quote and a backslash. `quoted` says which words were written in quotes. False for
// an unclosed quote.
bool split_words(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted) {
  words.clear();
  quoted.clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    // Recorded before the word is read, so after an unclosed quote `quoted` is one entry longer
    // than `words`. The two match index for index only when the function returns true.
    quoted.push_back(line[i] == '"');
    // A quote opens a quoted word just at the word's start. Inside an unquoted word it is an
    // ordinary character: ab"c d" gives the two words ab"c and d".
    if (line[i] != '"') {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    } else {
      ++i;
      bool closed = false;
      while (i < line.size() && !closed) {
        char c = line[i++];
        if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
          word += line[i++];
        } else if (c == '"') {
          // The closing quote ends the word even with no blank after it: "a"b gives a (quoted) and
          // b (not quoted).
          closed = true;
        } else {
          word += c;
        }
      }
      if (!closed) return false;
    }
    // Reached for "" as well, which adds an empty word; that is how an empty value is typed.
    words.push_back(word);
  }
  return true;
}

// `text` as one value of a command line: in double quotes, with its quotes and backslashes escaped.
std::string quoted_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // The reverse of the unescaping in split_words, so a line suggested in an error can be typed
    // back and gives the same text: say "hi" becomes "say \"hi\"".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// What a chat line looks like, with `text` as its text.
std::string chat_line_shape(const std::string& text) {
  return "a chat line is message 6 with its text in double quotes: 6 " + quoted_text(text);
}

// A message from a command line, values typed along the catalogue's description. False with `error` set
// when nothing is to be sent: a line that is no message of the catalogue, an unclosed quote, or a chat line
// whose text of several words is not in quotes (its second word would go out as the line's format, the
// rest not at all) or that has more values than the message has fields.
bool parse_message(const std::string& line, packet& out, std::string& error) {
  std::vector<std::string> words;
  std::vector<bool> quoted;
  if (!split_words(line, words, quoted)) {
    error = "not sent, a double quote is not closed: " + line +
            "\n  (a text with spaces goes in double quotes, with \\\" and \\\\ inside them)";
    return false;
  }
  // A line of blanks alone is dropped without a message: `error` stays empty, and main prints it
  // only when it holds something.
  if (words.empty()) return false;
  char* end = nullptr;
  const unsigned long id = std::strtoul(words[0].c_str(), &end, 10);
  // The whole word has to be a decimal number: for 6x strtoul stops at the x and the line is
  // refused. The test for an empty word is needed because "" leaves end at the terminating zero
  // too, and would pass as message 0.
  const pl10_message* d = words[0].empty() || *end != '\0' ? nullptr : pl10_find(static_cast<uint32_t>(id), true);
  if (!d) {
    // The whole typed line is offered as the text: hello bob is answered with 6 "hello bob", ready
    // to be typed.
    error = "unknown command: " + line + "\n  " + chat_line_shape(line) + "; pl10_client --help lists the commands";
    return false;
  }
  // words[0] is the id, so the values number words.size() - 1. 6 hello has two words and passes; 6
  // hello bob has three with the first value unquoted and is refused; 6 "hello bob" x passes as
  // text and format if the message has at least two fields.
  if (id == PACKET_TYPE_TEXT && words.size() > 2 && (!quoted[1] || words.size() > d->fields.size() + 1)) {
    std::string text;
    // Puts the text together again with one blank between words, so a run of blanks in the typed
    // line appears as one in the suggestion.
    for (size_t i = 1; i < words.size(); ++i) text += (i > 1 ? " " : "") + words[i];
    error = "not sent: the text of a chat line is one value, in double quotes when it has spaces: 6 " +
            quoted_text(text) + "\n  (a second value is the line's format; pl10_client --help)";
    return false;
  }
  std::vector<pl10_value> values;
  size_t next = 1;
  for (const pl10_field& f : d->fields) {
    // Values may be left off at the end: the loop stops at the last word typed and pl10_write gets
    // fewer values than the message has fields.
    if (next >= words.size()) break;
    std::string word = words[next++];
    pl10_value v;
    v.type = f.type;
    switch (f.type) {
      case pl10_type::byte:
      case pl10_type::u16:
      case pl10_type::u32:
      // Base 0 lets the prefix choose the base: 0x1F is 31 and 010 is 8, unlike the message id,
      // which is read as decimal.
      case pl10_type::u64: v.number = std::strtoull(word.c_str(), nullptr, 0); break;
      case pl10_type::text_tail:
      // A list or tail field takes one word from the command line and so becomes a list with a
      // single entry.
      case pl10_type::text_list: v.texts.push_back(word); break;
      default: v.text = word; break;
    }
    values.push_back(v);
  }
  out = pl10_write(*d, values);
  return true;
}

// True means the line was a media command and has been dealt with; false sends nothing and leaves
// the line to parse_message. The verbs cannot be mistaken for messages, since those begin with a
// number.
bool media_command(const std::string& line, pl10_media_socket& media, uint32_t host) {
  std::istringstream in(line);
  std::string verb;
  unsigned port = 0;
  in >> verb >> port;
  std::string datagram;
  if (verb == "probe") {
    datagram = pl10_media_socket::probe();
  } else if (verb == "connect") {
    datagram = pl10_media_socket::connect_request();
  } else if (verb == "audio") {
    uint64_t seq = 0;
    std::string text;
    in >> seq >> text;
    // The stream cuts the text at the next blank. The double quotes of chat lines have no meaning
    // here and would be sent as part of the text.
    datagram = pl10_media_socket::audio(seq, text);
  } else if (verb == "video") {
    std::string text;
    in >> text;
    datagram = pl10_media_socket::video(text);
  } else {
    return false;
  }
  // `host` is the s_addr value from inet_pton, already in network byte order, and is passed on
  // unchanged.
  media.send_to(static_cast<uint16_t>(port), datagram, host);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  pl10_login_options login;
  std::string host = "127.0.0.1";
  // Zero stands for "not given": --port accepts 1 to 65535, so a port still 0 after the options is
  // caught by the check before connecting.
  int port = 0;
  // Negative means no time limit. --seconds 0 is a real limit: the loop prints what the login
  // produced and ends on its first pass.
  int seconds = -1;
  // The two switches give three ways to start: the full log_in, LOGIN alone when key_exchange is
  // false, and nothing when send_login is false, whatever key_exchange says.
  bool send_login = true;
  bool key_exchange = true;
  pl10_client_claims claims;
  std::string server_key;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Acts where it stands: a bad option before it has already ended the program with 2, while
    // options after it are not looked at.
    if (flag == "--help") {
      std::fputs(help_text, stdout);
      return 0;
    }
    if (flag == "--no-login" || flag == "--login-only" || flag == "--pro" || flag == "--bot") {
      if (flag == "--no-login") send_login = false;
      if (flag == "--login-only") key_exchange = false;
      if (flag == "--pro") claims.paid = true;
      if (flag == "--bot") claims.bot = true;
      continue;
    }
    // An option the program does not take is named before anything is sent; a mistyped flag is no option
    // that takes the next word as its value.
    if (std::find(std::begin(value_options), std::end(value_options), flag) == std::end(value_options)) {
      std::fprintf(stderr, "Error: %s\n", unknown_option_text(flag, known_options()).c_str());
      std::fputs(help_text, stderr);
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "Error: %s needs a value\n", flag.c_str());
      std::fputs(help_text, stderr);
      return 2;
    }
    // Stepping i past the value keeps the loop from reading it as an option, so a nick or room
    // that starts with two dashes can be given.
    std::string value = argv[++i];
    // Every number is taken whole or refused with the usage: a value cut to its field would be another one.
    std::string error;
    // Uses the current flag and value by reference. `out` is auto so that the same check stores
    // into whatever integer type the option's variable has; the limits must fit that type, as 0 to
    // 255 does for the version byte.
    auto number = [&](int64_t low, int64_t high, auto& out, bool hex = false) {
      if (read_option_number(flag, value, low, high, out, error, hex)) return true;
      std::fprintf(stderr, "Error: %s\n", error.c_str());
      std::fputs(help_text, stderr);
      return false;
    };
    if (flag == "--host")
      host = value;
    else if (flag == "--port") {
      if (!number(1, 65535, port)) return 2;
    } else if (flag == "--room")
      login.room = value;
    else if (flag == "--nick")
      login.nick = value;
    else if (flag == "--age") {
      if (!number(0, 255, login.age)) return 2;
    } else if (flag == "--audio") {
      if (!number(0, 1, login.wants_audio)) return 2;
    } else if (flag == "--video") {
      if (!number(0, 1, login.wants_video)) return 2;
    } else if (flag == "--caps") {
      if (!number(0, UINT32_MAX, login.capabilities, true)) return 2;
    } else if (flag == "--seconds") {
      if (!number(0, INT32_MAX, seconds)) return 2;
    } else if (flag == "--version") {
      if (!number(0, 255, claims.client_version)) return 2;
    } else if (flag == "--cookie")
      claims.cookie = value;
    else if (flag == "--server-key") {
      std::ifstream in(value, std::ios::binary);
      server_key.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      // A file that cannot be opened and an empty one both end up here. Neither may go on, because
      // an empty server_key is also what log_in gets when the option is absent, and the built-in
      // key would be used unnoticed.
      if (server_key.empty()) {
        std::fprintf(stderr, "Error: cannot read the key file %s\n", value.c_str());
        return 2;
      }
    }
  }
  in_addr address{};
  // inet_pton takes dotted IPv4 addresses and no host names, so --host localhost is refused here.
  if (port <= 0 || port > 65535 || inet_pton(AF_INET, host.c_str(), &address) != 1) {
    std::fprintf(stderr, "Error: a valid --host and --port are needed (see --help)\n");
    return 2;
  }
  pl10_client client;
  if (!client.connect(static_cast<uint16_t>(port), address.s_addr)) {
    std::fprintf(stderr, "Error: cannot connect to %s:%d\n", host.c_str(), port);
    return 1;
  }
  pl10_media_socket media;
  media.open();
  if (send_login && key_exchange) {
    // A failed key exchange does not end the program: the loop below still prints the transcript,
    // and the code after it decides whether this was a refusal.
    if (!client.log_in(login, claims, server_key)) std::fprintf(stderr, "the key exchange did not complete\n");
  } else if (send_login) {
    client.send(make_login(login));
  }
  size_t shown = 0;
  bool input_open = true;
  // In milliseconds and 64 bits wide, because --seconds may be as large as INT32_MAX and a
  // thousand times that does not fit 32 bits.
  auto deadline = seconds >= 0 ? static_cast<int64_t>(seconds) * 1000 : -1;
  int64_t elapsed = 0;
  while (!client.closed_by_server()) {
    print_new(client, shown);
    if (deadline >= 0 && elapsed >= deadline) break;
    // Without a limit the end of stdin ends the run. With --seconds the loop goes on receiving
    // until the limit, so a script can pipe in its commands and still see the answers.
    if (!input_open && deadline < 0) break;
    if (input_open) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      // A zero timeout only asks whether there is input, so an idle keyboard never holds up
      // receiving and the answers to keep-alives. End of input also counts as ready, and the
      // failing getline then closes the input side.
      if (::poll(&p, 1, 0) > 0) {
        std::string line;
        if (!std::getline(std::cin, line)) {
          input_open = false;
        } else if (line == "quit") {
          break;
        } else if (!line.empty() && !media_command(line, media, address.s_addr)) {
          packet message;
          std::string error;
          if (parse_message(line, message, error)) {
            client.send(message);
          } else if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
          }
        }
      }
    }
    // This wait sets the pace of the loop; the UDP socket is then emptied without waiting.
    client.receive(50);
    while (auto datagram = media.receive(0)) std::printf("< udp %zu bytes\n", datagram->size());
    // Time is counted as 50 per pass rather than read from a clock: --seconds 5 gives a deadline
    // of 5000, reached after 100 passes.
    elapsed += 50;
  }
  // When the server closes, the loop condition fails before print_new runs again, so the lines of
  // the last pass are printed here.
  print_new(client, shown);
  if (client.closed_by_server()) std::printf("closed by server\n");
  // A server that ends the connection before the room is joined has refused the login.
  const std::vector<uint32_t> ids = client.received_ids();
  const bool joined = std::find(ids.begin(), ids.end(), MESSAGE_JOINED) != ids.end();
  // Only a full login can end with 3. After --login-only or --no-login a closed connection is an
  // ordinary end and gives 0.
  if (send_login && key_exchange && client.closed_by_server() && !joined) {
    // Puts the transcript ahead of the error line when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "the login was refused\n");
    return 3;
  }
  return 0;
}

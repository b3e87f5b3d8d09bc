/*
 * Checks how link holders are written down, found and named, first on plain note text and then
 * through real markers and ipc_interface objects. The server tests start two servers inside one
 * process, so both would report the same pid, and the port and profile in the note serve to
 * recognise the first. They compare whole log sentences, so a change of wording in the server's
 * messages has to be made here too. Namespaces, environment values and log folders are set up
 * through scoped helpers in each test that needs them.
 */
#include "server/console_link/link_holder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "platform/named_marker.h"
#include "platform/testutil.h"
#include "server/console_link/ipc_interface.h"
#include "server/console_link/link_testutil.h"
#include "server/console_link/shared_memory.h"

namespace pls {

namespace {

// Each row gives a note, the fields it must parse to and the sentence made from them, so parser
// and wording are checked together. In the row with pid=-3 and port=70000 both values are refused:
// the sign is not a digit, and 70000 is above 65535. The last row keeps port 6005 but does not
// show it, because the description ends early when the pid is 0.
TEST(LinkHolder, notes_read_back_and_what_a_note_lacks_or_garbles_stays_unknown) {
  struct row {
    std::string note;
    int64_t pid;
    uint32_t port;
    std::string profile;
    std::string described;
  };
  const std::vector<row> rows = {
      {link_holder_note(4321, 6005, "/home/a b/Pelorin Server/"), 4321, 6005, "/home/a b/Pelorin Server/",
       "the server with pid 4321 (port 6005, profile /home/a b/Pelorin Server/)"},
      {link_holder_note(12, 0, "/p/"), 12, 0, "/p/", "the server with pid 12 (port none yet, profile /p/)"},
      // A profile folder may hold "=": only the first one splits the line.
      {"profile=/x=y/\npid=7\n", 7, 0, "/x=y/", "the server with pid 7 (port none yet, profile /x=y/)"},
      {"", 0, 0, "", "the server (it does not say which)"},
      {"pid=-3\nport=70000\nlater=1\nno line\n", 0, 0, "", "the server (it does not say which)"},
      {"pid=12x\nport=6005\n", 0, 6005, "", "the server (it does not say which)"},
  };
  for (const row& r : rows) {
    link_holder h = parse_link_holder_note(r.note);
    EXPECT_EQ(h.pid, r.pid) << r.note;
    EXPECT_EQ(h.port, r.port) << r.note;
    EXPECT_EQ(h.profile, r.profile) << r.note;
    EXPECT_EQ(describe_link_holder(h), r.described) << r.note;
  }
}

TEST(LinkHolder, a_second_server_logs_once_which_server_holds_the_link_and_a_console_finds_the_holder) {
  scoped_ipc_namespace ns;
  temp_folder logs;
  log_to_folder(logs.path(), LOG_ERRORS);
  link_holder found;
  // Nobody holds the link yet, so the holder found further down can only come from the server
  // started in between.
  EXPECT_FALSE(find_link_holder(found));

  recording_link_peer control;
  ipc_interface first(false);
  first.attach_control_server(&control);
  ASSERT_EQ(first.init(), 0);
  ASSERT_TRUE(first.describe_holder(link_holder_note(::getpid(), 6123, "/srv/one/Pelorin Server/")));
  ASSERT_TRUE(find_link_holder(found));
  EXPECT_FALSE(found.service);
  EXPECT_EQ(found.pid, ::getpid());
  EXPECT_EQ(found.port, 6123u);
  EXPECT_EQ(found.profile, "/srv/one/Pelorin Server/");

  // The main server tries again every few seconds; the holder is named the first time only.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A new object is made on each attempt, so logging the holder only once cannot depend on a
    // member of ipc_interface; what remembers it must outlive the object.
    ipc_interface second(false);
    second.attach_control_server(&control);
    EXPECT_EQ(second.init(), 2);
    // A server without the link is refused, and the log line expected below still carries this
    // process's pid, not 1.
    EXPECT_FALSE(second.describe_holder("pid=1\n"));
  }
  const std::string log = logged_text(logs.path());
  const std::string line = "IPC: no local console link: the link (PLS_IPC_NAMESPACE=" + ns.tag() +
                           ") is held by the server with pid " + std::to_string(::getpid()) +
                           " (port 6123, profile /srv/one/Pelorin Server/); this server takes it when that one "
                           "stops, or gets a link of its own when started with another PLS_IPC_NAMESPACE (plctl "
                           "and the console then need the same value)";
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  // Searching again from one character further on finds a repeat of the line. If the first search
  // failed, npos + 1 wraps to 0 and this search simply covers the whole log again.
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("shared_memory::initialize() error"), std::string::npos) << log;

  // Another namespace is another link: free, and the server there names nobody.
  {
    // The first server is still running here, so finding nobody shows that the lookup depends on
    // the namespace and not just on whether some server is up.
    scoped_env other("PLS_IPC_NAMESPACE", ns.tag() + "-other");
    EXPECT_FALSE(find_link_holder(found));
  }
  first.stop();
  stop_logging_to_files();
}

// The service's link and a console-mode server's have names of their own: both servers get a link, and a
// console opens the service's. Whichever starts second names the other in its log.
TEST(LinkHolder, a_service_and_a_console_mode_server_on_one_namespace_each_name_the_other_when_second) {
  // Both starting orders are run, since the expected message depends on which server came first.
  // Each pass has its own namespace and log folder, so lines from the first pass cannot satisfy
  // the second.
  for (const bool service_first : {true, false}) {
    SCOPED_TRACE(service_first ? "service first" : "console-mode server first");
    scoped_ipc_namespace ns;
    temp_folder logs;
    log_to_folder(logs.path(), LOG_ERRORS);
    recording_link_peer control;
    ipc_interface first(service_first);
    first.attach_control_server(&control);
    ASSERT_EQ(first.init(), 0);
    ASSERT_TRUE(first.describe_holder(link_holder_note(::getpid(), 6123, "/srv/one/Pelorin Server/")));
    // Both messages expected below begin with this prefix, as the holder's description starts with
    // "the ".
    EXPECT_EQ(logged_text(logs.path()).find("IPC: the "), std::string::npos) << "the first one names nobody";

    ipc_interface second(!service_first);
    second.attach_control_server(&control);
    // Unlike two servers of the same kind, where the second init gives 2, both succeed here
    // because the kinds differ.
    ASSERT_EQ(second.init(), 0);
    const std::string first_named = std::string(service_first ? "the service's server" : "the server") + " with pid " +
                                    std::to_string(::getpid()) + " (port 6123, profile /srv/one/Pelorin Server/)";
    const std::string line =
        service_first
            ? "IPC: " + first_named + " holds the service's local console link (PLS_IPC_NAMESPACE=" + ns.tag() +
                  "); while it runs, the console and plctl --local reach that server, not this one: start "
                  "this one with another PLS_IPC_NAMESPACE (plctl and the console then need the same value)"
            : "IPC: " + first_named + " also offers a local console link (PLS_IPC_NAMESPACE=" + ns.tag() +
                  "); while both run, the console and plctl --local reach this service's link, not that "
                  "server's";
    EXPECT_NE(logged_text(logs.path()).find(line), std::string::npos) << logged_text(logs.path());
    // And a console finds the service's.
    link_holder found;
    // Only the service flag is checked. In the second pass the service is the server started last,
    // which was never given a note through describe_holder in this test.
    ASSERT_TRUE(find_link_holder(found));
    EXPECT_TRUE(found.service);
    second.stop();
    first.stop();
    stop_logging_to_files();
  }
}

// The console's end of the link names its holder, so that the next console or plctl is told which program
// to close: nobody, a holder without a note, one with its pid and program.
TEST(LinkHolder, the_holder_of_the_consoles_end_is_named_by_its_note) {
  // One marker is taken through its states in order: not held, held without a note, held with a
  // full note, held with only a pid, and closed again. The order matters, because each expectation
  // rests on what the step before left in the marker.
  scoped_ipc_namespace names;
  EXPECT_EQ(describe_console_holder(), "");
  named_marker marker;
  ASSERT_EQ(marker.create(shared_memory::console_marker_name), named_marker::result::created);
  EXPECT_EQ(describe_console_holder(), "another console (it does not say which)");
  ASSERT_TRUE(marker.write_note(console_holder_note(4321, "/opt/pls/console")));
  EXPECT_EQ(describe_console_holder(), "the program /opt/pls/console (pid 4321)");
  // This note replaces the earlier one as a whole: the program is gone from the description, not
  // carried over.
  ASSERT_TRUE(marker.write_note("pid=4321\n"));
  EXPECT_EQ(describe_console_holder(), "the console with pid 4321");
  // Closing the marker ends the hold, and the description goes back to empty although notes had
  // been written.
  marker.close();
  EXPECT_EQ(describe_console_holder(), "");
}

TEST(LinkHolder, the_namespace_text_says_when_the_link_is_the_default_one) {
  {
    scoped_env tag("PLS_IPC_NAMESPACE", "demo7");
    EXPECT_EQ(link_namespace_text(), "PLS_IPC_NAMESPACE=demo7");
  }
  // An empty string and an absent optional must give the same text as each other, with the default
  // link spelled out so that the reader is not left with a bare "=".
  for (const std::optional<std::string>& empty : {std::optional<std::string>(""), std::optional<std::string>()}) {
    scoped_env tag("PLS_IPC_NAMESPACE", empty);
    EXPECT_EQ(link_namespace_text(), "PLS_IPC_NAMESPACE= (the default link)");
  }
}

}  // namespace

}  // namespace pls

/*
 * Exercises both ends of the shared-memory channel over real named objects, mostly with server and
 * console in one process. Every test sets up a scoped_ipc_namespace before it opens an object, and
 * declares it first so that it outlives the channel. Records go in through one end and come out as
 * joined payloads at the other; where a state cannot be reached that way, a test maps the buffer
 * by name and writes raw bytes, or forks a child that dies holding a mutex. The later tests plant
 * or alter objects as another account could and check who refuses what.
 */
#include "server/console_link/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "platform/ipc_name.h"
#include "platform/testutil.h"
#include "server/console_link/channel_records.h"

namespace pls {

namespace {

// Small enough to fill by hand: a write must stay below 256 bytes and a header takes 8, so the
// longest payload is 247.
constexpr uint32_t small = 256;

std::string record(const std::string& payload) { return make_channel_record(payload); }

// Reads what `side` receives, as one string of payloads; the result code when it is not a count.
struct read_result {
  int32_t rc;
  std::string bytes;
};
read_result read_all(shared_memory& side) {
  // As large as the largest buffer these tests create, so the capacity never cuts a payload short.
  std::vector<unsigned char> dest(shared_memory::link_buffer_size);
  int32_t rc = side.read_records(dest.data(), dest.size());
  return {rc, rc > 0 ? std::string(reinterpret_cast<char*>(dest.data()), static_cast<size_t>(rc)) : ""};
}

int32_t write(shared_memory& side, const std::string& bytes) { return side.write_records(bytes.data(), bytes.size()); }

// A server and a console with their channel open, in this process.
struct channel_pair {
  explicit channel_pair(uint32_t size = shared_memory::link_buffer_size, bool service = false)
      : server(true, service), console(false, false) {
    // The order matters: a console only opens objects, so the server must have created them. Both
    // ends get the same size because each finds the wake-up word at that offset behind the
    // records.
    ok = server.initialize() && server.create(size) == 0 && console.initialize() && console.create(size) == 0;
  }
  // Declared before the console, so it is destroyed after it: the console lets go first, then the
  // server removes the objects.
  shared_memory server;
  shared_memory console;
  bool ok;
};

TEST(SharedMemory, records_written_between_reads_arrive_as_one_block_and_a_read_empties_the_buffer) {
  scoped_ipc_namespace ns;
  channel_pair ch;
  ASSERT_TRUE(ch.ok);
  EXPECT_EQ(read_all(ch.server).rc, 0);
  ASSERT_EQ(write(ch.console, record("first record")), 20);
  // One write may carry several whole records: 6 + 8 and 5 + 8 bytes make 27.
  ASSERT_EQ(write(ch.console, record("second") + record("third")), 27);
  read_result got = read_all(ch.server);
  // Headers are dropped on the way: 12 + 6 + 5 payload bytes.
  EXPECT_EQ(got.rc, 23);
  EXPECT_EQ(got.bytes, "first recordsecondthird");
  EXPECT_EQ(read_all(ch.server).rc, 0);
  // A shorter batch after a read is not followed by what the longer one left.
  ASSERT_EQ(write(ch.console, record("x")), 9);
  EXPECT_EQ(read_all(ch.server).bytes, "x");
  // The other direction is its own buffer.
  ASSERT_EQ(write(ch.server, record("to console")), 18);
  // A server reads only CS, so what it has just written to SC does not come back to it.
  EXPECT_EQ(read_all(ch.server).rc, 0);
  EXPECT_EQ(read_all(ch.console).bytes, "to console");
}

TEST(SharedMemory, a_write_must_leave_a_free_byte_and_a_buffer_sized_write_is_too_big) {
  scoped_ipc_namespace ns;
  channel_pair ch(small);
  ASSERT_TRUE(ch.ok);
  // Reported even though the buffer is empty: waiting for the reader would never make room, unlike
  // `busy`, which is worth another try.
  EXPECT_EQ(write(ch.console, std::string(small, 'a')), shared_memory::too_big);
  EXPECT_EQ(write(ch.console, std::string(small + 10, 'a')), shared_memory::too_big);
  // The payload is 232 bytes and the record 240.
  std::string big = record(std::string(small - 8 - 16, 'b'));  // leaves 16 bytes
  ASSERT_EQ(write(ch.console, big), static_cast<int32_t>(big.size()));
  EXPECT_EQ(write(ch.console, record(std::string(8, 'c'))), shared_memory::busy);  // exactly fills: refused
  // Needs 15 of the 16 free bytes, so one stays free behind the last record.
  EXPECT_EQ(write(ch.console, record(std::string(7, 'c'))), 15);
  EXPECT_EQ(read_all(ch.server).rc, static_cast<int32_t>(small - 8 - 16 + 7));
  // Kept records can go now.
  EXPECT_EQ(write(ch.console, record(std::string(8, 'c'))), 16);
}

TEST(SharedMemory, corrupt_headers_end_the_walk_inside_the_buffer_and_are_cleared) {
  struct corrupt_case {
    const char* name;
    uint32_t bad_length;
  };
  // A length counts its own header, so values below 8 cannot be real, and 0 would keep a walk on
  // the spot. From offset 12, a length of 256 ends at 268, past the buffer, and 0xFFFFFFFF added
  // in 32 bits would wrap to 11 and look as if it fitted.
  const corrupt_case cases[] = {
      {"length_zero", 0}, {"length_below_header", 7}, {"length_past_end", small}, {"length_huge", 0xFFFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scoped_ipc_namespace ns;
    channel_pair ch(small);
    ASSERT_TRUE(ch.ok);
    ASSERT_GT(write(ch.console, record("good")), 0);
    // Another process scribbles a bad header behind the good record, and a stale record after it.
    shm_region raw;
    // A second mapping of the buffer the console writes and the server reads. It goes round the
    // mutex, which is harmless here because nothing else runs at the same time.
    ASSERT_EQ(raw.open("PlsLocalCS"), shm_region::result::ok);
    uint32_t header[2] = {channel_record_marker, c.bad_length};
    // The good record takes 8 + 4 bytes, so offset 12 is where the walk looks for the next header.
    std::memcpy(raw.data() + 12, header, 8);
    std::string stale = record("stale");
    std::memcpy(raw.data() + 40, stale.data(), stale.size());
    EXPECT_EQ(read_all(ch.server).bytes, "good");
    // Stops at the end of the records: the wake-up word behind them is no longer zero, as the
    // write raised it.
    for (uint32_t i = 0; i < small; ++i) ASSERT_EQ(raw.data()[i], 0) << i;
    // The writer also stops at a bad header and drops what follows it.
    ASSERT_GT(write(ch.console, record("good")), 0);
    std::memcpy(raw.data() + 12, header, 8);
    std::memcpy(raw.data() + 40, stale.data(), stale.size());
    // The new record takes 28 bytes from offset 12 and so ends at 40, exactly where the stale one
    // starts. Had the writer not cleared the rest first, the reader would go straight on into
    // "stale".
    ASSERT_GT(write(ch.console, record(std::string(20, 'n'))), 0);
    EXPECT_EQ(read_all(ch.server).bytes, "good" + std::string(20, 'n'));
  }
}

TEST(SharedMemory, a_record_that_ends_at_the_last_bytes_is_read_without_looking_past_them) {
  scoped_ipc_namespace ns;
  channel_pair ch(small);
  ASSERT_TRUE(ch.ok);
  shm_region raw;
  ASSERT_EQ(raw.open("PlsLocalCS"), shm_region::result::ok);
  // A record of all 256 bytes, which write_records turns down as too big, so it is copied in
  // directly. What follows it is the wake-up word, which must not be taken for a header.
  std::string full = record(std::string(small - 8, 'f'));
  std::memcpy(raw.data(), full.data(), full.size());
  EXPECT_EQ(read_all(ch.server).rc, static_cast<int32_t>(small - 8));
}

TEST(SharedMemory, a_busy_mutex_defers_and_an_abandoned_one_fails_once) {
  scoped_ipc_namespace ns;
  channel_pair ch;
  ASSERT_TRUE(ch.ok);
  named_mutex other;
  // A separate handle on the CS mutex, which the console's writes and the server's reads both
  // take; holding it therefore stops both.
  ASSERT_TRUE(other.open("PlsLocalCSmut"));
  ASSERT_EQ(other.try_lock(), named_mutex::lock_result::acquired);
  EXPECT_EQ(write(ch.console, record("waits")), shared_memory::busy);
  EXPECT_EQ(read_all(ch.server).rc, shared_memory::busy);
  ASSERT_TRUE(other.unlock());

  pid_t child = hold_in_child([] {
    // Static, so the mutex object outlives the lambda and the child still holds the lock
    // afterwards.
    static named_mutex m;
    return m.open("PlsLocalCSmut") && m.try_lock() == named_mutex::lock_result::acquired;
  });
  ASSERT_GT(child, 0);
  // While the holder lives, its lock is merely busy; only its death makes the mutex abandoned.
  EXPECT_EQ(read_all(ch.server).rc, shared_memory::busy);
  ::kill(child, SIGKILL);
  // The child must be gone before the next read, or that read would still find the mutex busy.
  ASSERT_TRUE(wait_child(child, 5000));
  // The failing call also releases the abandoned mutex, which is why the very next write goes
  // through.
  EXPECT_EQ(read_all(ch.server).rc, shared_memory::failed);
  EXPECT_EQ(write(ch.console, record("after")), 13);
  EXPECT_EQ(read_all(ch.server).bytes, "after");
}

TEST(SharedMemory, markers_admit_one_server_and_one_console_and_nothing_opens_without_a_server) {
  scoped_ipc_namespace ns;
  shared_memory lone_console(false, false);
  ASSERT_TRUE(lone_console.initialize());
  // The console marker can be taken without a server, but create needs the server's objects and
  // finds none.
  EXPECT_EQ(lone_console.create(shared_memory::link_buffer_size), -1);
  // The null destination is never touched: with no buffer open the call returns before it copies.
  EXPECT_EQ(lone_console.read_records(nullptr, 0), shared_memory::failed);
  EXPECT_EQ(write(lone_console, record("x")), shared_memory::failed);

  // A console has no service mode, so initialize fails before it tries a marker; the console
  // marker held above plays no part.
  shared_memory service_console(false, true);
  EXPECT_FALSE(service_console.initialize());
  shared_memory second_console(false, false);
  EXPECT_FALSE(second_console.initialize());
  lone_console.close_marker();
  EXPECT_TRUE(second_console.initialize());

  shared_memory first(true, false), second(true, false), service(true, true);
  ASSERT_TRUE(first.initialize());
  EXPECT_FALSE(second.initialize());
  EXPECT_TRUE(service.initialize());  // the service's objects have names of their own
}

// A console that looks before any server runs has nothing failed to report: the control client says that
// no server holds the link, and which link it was.
TEST(SharedMemory, a_console_that_finds_no_server_logs_no_failure) {
  scoped_ipc_namespace ns;
  temp_folder logs;
  log_to_folder(logs.path(), LOG_ERRORS);
  shared_memory console(false, false);
  ASSERT_TRUE(console.initialize());
  EXPECT_EQ(console.create(shared_memory::link_buffer_size), -1);
  stop_logging_to_files();
  // The text looked for is the end of "shared_memory::create() error", which open_pair leaves out
  // when the buffer is missing.
  EXPECT_EQ(logged_text(logs.path()).find("error"), std::string::npos) << logged_text(logs.path());
}

TEST(SharedMemory, console_finds_the_service_link_first_and_a_console_mode_server_otherwise) {
  for (bool service : {true, false}) {
    SCOPED_TRACE(service ? "service" : "console mode");
    scoped_ipc_namespace ns;
    channel_pair ch(shared_memory::link_buffer_size, service);
    // The console is built the same way in both rounds. It tries the "Global\" names first and
    // falls back to the plain ones, so it finds whichever server is there.
    ASSERT_TRUE(ch.ok);
    ASSERT_GT(write(ch.console, record("hi")), 0);
    EXPECT_EQ(read_all(ch.server).bytes, "hi");
    ASSERT_GT(write(ch.server, record("back")), 0);
    EXPECT_EQ(read_all(ch.console).bytes, "back");
  }
}

TEST(SharedMemory, every_object_is_private_to_the_user_and_a_stopped_server_removes_its_own) {
  scoped_ipc_namespace ns;
  {
    // The inner block ends the pair while the namespace still exists, so what the destructors
    // leave behind can be counted.
    channel_pair ch;
    ASSERT_TRUE(ch.ok);
    auto objects = ns.objects();
    EXPECT_EQ(objects.size(), 6u);  // two markers, two buffers, two mutexes
    for (const auto& name : objects) {
      struct stat st = {};
      ASSERT_EQ(::stat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
  }
  EXPECT_TRUE(ns.objects().empty());
}

TEST(SharedMemory, a_server_starts_from_fresh_objects_whatever_a_dead_one_left) {
  scoped_ipc_namespace ns;
  // What a killed server leaves: the buffers with unread records and a mutex held by a dead process.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    shared_memory dead(true, false);
    // Each exit code tells which step of the setup failed. _exit keeps the child from running the
    // test program's own cleanup.
    if (!dead.initialize() || dead.create(small) != 0) ::_exit(2);
    std::string r = record("stale");
    // Goes to SC, the only buffer a server writes; the unread record in CS is copied in by hand
    // further down.
    dead.write_records(r.data(), r.size());
    named_mutex m;
    if (!m.open("PlsLocalCSmut") || m.try_lock() != named_mutex::lock_result::acquired) ::_exit(3);
    shm_region cs;
    if (cs.open("PlsLocalCS") != shm_region::result::ok) ::_exit(4);
    std::memcpy(cs.data(), r.data(), r.size());
    ::raise(SIGKILL);
  }
  ASSERT_TRUE(wait_child(child, 5000));
  // SIGKILL runs no destructors, so the objects are still there for the next server to meet.
  EXPECT_FALSE(ns.objects().empty());

  channel_pair ch(small);
  ASSERT_TRUE(ch.ok);
  // Zero shows that the buffer and the mutex are both new: an old buffer would yield "stale", and
  // the old mutex, abandoned by the child, would yield `failed`.
  EXPECT_EQ(read_all(ch.server).rc, 0);
  EXPECT_EQ(read_all(ch.console).rc, 0);
  EXPECT_EQ(write(ch.console, record("new")), 11);
  EXPECT_EQ(read_all(ch.server).bytes, "new");
}

// --- objects another account made first ---

// An account that is not the test's own (tests run as root can hand objects to it).
constexpr uid_t other_uid = 4242;

// How a planted object differs from one of our own.
struct planting {
  const char* name;
  mode_t mode;
  bool other_owner;
};
const planting plantings[] = {
    {"open to everyone", 0666, false},
    {"readable by the group", 0640, false},
    {"another account's, private", 0600, true},
};

// Whether this process may make objects that belong to other accounts.
bool can_give_away() { return ::geteuid() == 0; }

// Makes an object under `name` the way another local account could before a server starts.
void plant(const std::string& name, const planting& how) {
  // A failed ASSERT leaves only this function; the test that called it carries on.
  ASSERT_TRUE(plant_ipc_object(name, how.mode, shared_memory::link_buffer_size,
                               how.other_owner ? std::optional<uid_t>(other_uid) : std::nullopt))
      << name;
}

// Gives an existing object of ours away, or opens it up, as `how` says.
void spoil(const std::string& name, const planting& how) {
  const std::string path = ipc_object_path(name);
  ASSERT_EQ(::chmod(path.c_str(), how.mode), 0) << path;
  if (how.other_owner) {
    // A group of -1 leaves the group as it is; only the owner changes.
    ASSERT_EQ(::chown(path.c_str(), other_uid, static_cast<gid_t>(-1)), 0) << path;
  }
}

std::string with_prefix(bool global, const char* name) { return global ? std::string("Global\\") + name : name; }

TEST(SharedMemory, a_server_refuses_the_link_over_objects_another_account_made_and_leaves_them_alone) {
  temp_folder logs;
  log_to_folder(logs.path(), LOG_ERRORS);
  for (bool service : {false, true}) {
    // The marker is met in initialize and the other four in create, so the check below accepts a
    // refusal from either step.
    for (const char* object : {"PlsLocalServerStarted", "PlsLocalSC", "PlsLocalCS", "PlsLocalSCmut", "PlsLocalCSmut"}) {
      for (const planting& how : plantings) {
        // Changing an object's owner takes root, so without it only the two cases with loose modes
        // run.
        if (how.other_owner && !can_give_away()) continue;
        SCOPED_TRACE(std::string(service ? "service " : "") + object + ", " + how.name);
        scoped_ipc_namespace ns;
        const std::string name = with_prefix(service, object);
        plant(name, how);
        struct stat planted = {};
        ASSERT_EQ(::stat(ipc_object_path(name).c_str(), &planted), 0);

        shared_memory server(true, service);
        EXPECT_FALSE(server.initialize() && server.create(shared_memory::link_buffer_size) == 0);
        EXPECT_TRUE(server.refused());
        EXPECT_NE(logged_text(logs.path()).find(ipc_object_name(name)), std::string::npos);
        struct stat after = {};
        ASSERT_EQ(::stat(ipc_object_path(name).c_str(), &after), 0);
        // The same inode means the object was not removed and made again; the owner and mode below
        // show that it was not altered in place.
        EXPECT_EQ(after.st_ino, planted.st_ino);
        EXPECT_EQ(after.st_uid, planted.st_uid);
        EXPECT_EQ(after.st_mode, planted.st_mode);
        // Nothing of the server's own is left behind either.
        server.close();
        // close leaves the marker held, so it has to be given up separately before the objects are
        // counted.
        server.close_marker();
        // Only the planted object remains. When CS is refused after SC was made, create closes the
        // SC pair again, and that removes its objects.
        EXPECT_EQ(ns.objects().size(), 1u);
      }
    }
  }
  stop_logging_to_files();
}

TEST(SharedMemory, a_console_refuses_objects_another_account_owns_or_others_may_open) {
  temp_folder logs;
  log_to_folder(logs.path(), LOG_ERRORS);
  for (bool service : {false, true}) {
    for (const char* object : {"PlsLocalSC", "PlsLocalCS", "PlsLocalSCmut", "PlsLocalCSmut"}) {
      for (const planting& how : plantings) {
        if (how.other_owner && !can_give_away()) continue;
        SCOPED_TRACE(std::string(service ? "service " : "") + object + ", " + how.name);
        scoped_ipc_namespace ns;
        shared_memory server(true, service);
        ASSERT_TRUE(server.initialize());
        ASSERT_EQ(server.create(shared_memory::link_buffer_size), 0);
        const std::string name = with_prefix(service, object);
        // Done after the server has built a complete link, so this one object is all that can make
        // the console fail.
        spoil(name, how);
        shared_memory console(false, false);
        ASSERT_TRUE(console.initialize());
        // With a service, the console may pass over the refused SC pair and try the plain names,
        // but no server made those, so the result is still -1.
        EXPECT_EQ(console.create(shared_memory::link_buffer_size), -1);
        // Shows that a failed create leaves no half of the channel open.
        EXPECT_EQ(console.write_records("x", 1), shared_memory::failed);
        // The log is checked rather than refused(), because falling back from a refused "Global\"
        // SC pair clears that flag.
        EXPECT_NE(logged_text(logs.path()).find(ipc_object_name(name)), std::string::npos);
      }
    }
  }
  // The console's own marker.
  for (const planting& how : plantings) {
    if (how.other_owner && !can_give_away()) continue;
    SCOPED_TRACE(how.name);
    scoped_ipc_namespace ns;
    // No server is needed here: the console meets its own marker in initialize, before it looks
    // for a link.
    plant(shared_memory::console_marker_name, how);
    shared_memory console(false, false);
    EXPECT_FALSE(console.initialize());
    EXPECT_TRUE(console.refused());
  }
  stop_logging_to_files();
}

TEST(SharedMemory, another_account_cannot_make_the_link_objects_of_a_user_first) {
  if (!can_give_away()) GTEST_SKIP() << "needs root to act as another account";
  scoped_ipc_namespace ns;
  for (const char* name : {"PlsLocalServerStarted", "PlsLocalClientStarted", "PlsLocalSC", "PlsLocalCS",
                           "PlsLocalSCmut", "PlsLocalCSmut"}) {
    const std::string path = ipc_object_path(name);
    EXPECT_NE(run_as_account(other_account,
                             [&] {
                               // O_EXCL makes the open succeed only if it created the file, so
                               // exit code 0 would mean that the other account got the name first.
                               int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                               return fd >= 0 ? 0 : 1;
                             }),
              0)
        << name;
  }
  // The failed attempts must not have left anything that stops the rightful user's link.
  channel_pair ch;
  ASSERT_TRUE(ch.ok);
  ASSERT_GT(write(ch.console, record("still mine")), 0);
  EXPECT_EQ(read_all(ch.server).bytes, "still mine");
}

TEST(SharedMemory, service_objects_another_account_made_do_not_keep_a_console_from_its_users_server) {
  for (const planting& how : plantings) {
    if (how.other_owner && !can_give_away()) continue;
    SCOPED_TRACE(how.name);
    scoped_ipc_namespace ns;
    // Only the SC names are planted, because the kind of link is settled by whether the SC pair
    // opens; CS then follows the same kind.
    plant("Global\\PlsLocalSC", how);
    plant("Global\\PlsLocalSCmut", how);
    // The server runs in console mode and uses plain names, so only the console meets the planted
    // objects. It is refused there, goes on to the plain SC pair and then opens the plain CS pair.
    channel_pair ch;
    ASSERT_TRUE(ch.ok);
    ASSERT_GT(write(ch.console, record("to my server")), 0);
    EXPECT_EQ(read_all(ch.server).bytes, "to my server");
  }
}

}  // namespace

}  // namespace pls

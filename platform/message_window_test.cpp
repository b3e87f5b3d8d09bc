/*
 * Exercises message_window and window_ref over real sockets, with forked processes and real
 * signals. Where a separate owner is needed, a child creates the window, tells the parent through
 * a ready_pipe and turns the quit message into a known exit code. Other tests hold both ends in
 * one thread, which works because a connection and its packets wait in the kernel until
 * wait_message accepts and reads them. Children leave through _exit, so no destructor runs for
 * objects still in scope and a window open at that point leaves its socket file behind.
 */
#include "platform/message_window.h"

#include "platform/testutil.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <thread>

namespace pls {

namespace {

// Differs from the 2 a child returns when it cannot create its window, so the parent can tell a
// proper quit from a failed start.
constexpr int exit_after_quit = 7;
constexpr int child_wait_ms = 5000;

// Each test gets its own names: concurrent runs of the same user share the folder.
std::string unique_class(const char* what) { return std::string("test-") + what + "-" + std::to_string(::getpid()); }

// A connection made by hand, to send packets that window_ref never sends.
int raw_connect(const std::string& cls, const std::string& title) {
  std::string path = window_socket_path(cls, title);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave one byte free: addr was zeroed, and that last zero ends the name.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A child that owns the window until it quits, then exits with exit_after_quit.
pid_t spawn_owner(const std::string& cls, const std::string& title, ready_pipe& ready) {
  // A failed fork gives -1 here as well, which is why callers check for a pid above 0.
  pid_t pid = ::fork();
  if (pid == 0) {
    message_window w;
    if (w.create(cls, title) != message_window::create_result::created) ::_exit(2);
    // Signalled only once the window is listening, so a parent that has waited for it can connect
    // at once.
    ready.signal();
    w.run_until_quit();
    ::_exit(exit_after_quit);
  }
  return pid;
}

TEST(MessageWindow, another_process_finds_the_owner_and_posts_quit) {
  std::string cls = unique_class("quit");
  ready_pipe ready;
  pid_t child = spawn_owner(cls, "xplsServerWn", ready);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(ready.wait(child_wait_ms));

  window_ref w = find_window(cls, "xplsServerWn");
  ASSERT_TRUE(w.valid());
  // The kernel supplies these credentials for the listening side of the connection; the owner
  // sends nothing about itself.
  EXPECT_EQ(w.owner_pid(), child);
  EXPECT_EQ(w.owner_uid(), ::geteuid());
  EXPECT_FALSE(window_exists(cls, "other title"));
  EXPECT_FALSE(window_exists(cls + "x", "xplsServerWn"));

  ASSERT_TRUE(post_quit(cls, "xplsServerWn"));
  auto status = wait_child(child, child_wait_ms);
  // Kills a child that outlived the wait before the assertion below leaves the test, so it is not
  // left running.
  if (!status) kill_child(child);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), exit_after_quit);
  // The name went with its owner.
  EXPECT_FALSE(window_exists(cls, "xplsServerWn"));
  // The old connection ended with the child, so the send fails, and MSG_NOSIGNAL in post() turns
  // the broken pipe into an error instead of a SIGPIPE that would kill the test.
  EXPECT_FALSE(w.post(message_window::quit_message));
}

TEST(MessageWindow, sigterm_sigint_and_sighup_act_as_the_quit_message) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // A name per signal keeps the rounds apart, as each child leaves its socket file behind.
    std::string cls = unique_class("signal") + "-" + std::to_string(sig);
    ready_pipe ready;
    pid_t child = spawn_owner(cls, "t", ready);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(ready.wait(child_wait_ms));
    ASSERT_EQ(::kill(child, sig), 0);
    auto status = wait_child(child, child_wait_ms);
    if (!status) kill_child(child);
    ASSERT_TRUE(status) << "signal " << sig;
    // A normal exit shows that the signal was caught and went through wait_message; its default
    // action would have ended the child by signal.
    ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << sig << " instead of quitting";
    EXPECT_EQ(WEXITSTATUS(*status), exit_after_quit);
  }
}

TEST(MessageWindow, second_owner_of_a_name_is_refused_until_the_first_goes) {
  std::string cls = unique_class("twice");
  ready_pipe ready;
  pid_t child = spawn_owner(cls, "t", ready);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(ready.wait(child_wait_ms));
  {
    message_window second;
    // Passing false keeps the test process's own signal handling as it was. The create stops at
    // window_exists, because the child's socket still takes connections.
    EXPECT_EQ(second.create(cls, "t", false), message_window::create_result::exists);
    EXPECT_FALSE(second.is_open());
  }
  ASSERT_TRUE(post_quit(cls, "t"));
  // The child has to be gone first: as long as its listening socket is open, the next create would
  // find a live owner.
  ASSERT_TRUE(wait_child(child, child_wait_ms));
  message_window third;
  // The child left its file, so this create meets EADDRINUSE, has its probe refused, removes the
  // file and binds again.
  EXPECT_EQ(third.create(cls, "t", false), message_window::create_result::created);
  third.destroy();
  // Here destroy() has already removed the file, so the first bind succeeds.
  message_window fourth;
  EXPECT_EQ(fourth.create(cls, "t", false), message_window::create_result::created);
}

TEST(MessageWindow, messages_arrive_in_order_and_malformed_packets_are_ignored) {
  std::string cls = unique_class("order");
  message_window w;
  ASSERT_EQ(w.create(cls, "t", false), message_window::create_result::created);
  window_ref ref = find_window(cls, "t");
  ASSERT_TRUE(ref.valid());
  EXPECT_EQ(ref.owner_pid(), ::getpid());
  // Succeeds before the window has accepted anything: the connection sits in the backlog and the
  // packet in the socket's buffer.
  ASSERT_TRUE(ref.post(5));
  // Packets of the wrong size carry no message.
  int raw = raw_connect(cls, "t");
  ASSERT_GE(raw, 0);
  EXPECT_EQ(::send(raw, "\x06\x00\x00", 3, 0), 3);
  // The first four of these eight bytes would decode to 6. MSG_TRUNC makes recv return the full
  // length of 8, so the packet is dropped whole and no extra 6 shows up below.
  EXPECT_EQ(::send(raw, "\x06\x00\x00\x00\x00\x00\x00\x00", 8, 0), 8);
  ::close(raw);
  ASSERT_TRUE(ref.post(6));
  ASSERT_TRUE(ref.post(message_window::quit_message));
  // This call accepts both connections and then reads all three valid packets in one go; the next
  // two calls are served from the queue.
  EXPECT_EQ(w.wait_message(1000).value_or(0), 5u);
  EXPECT_EQ(w.wait_message(1000).value_or(0), 6u);
  EXPECT_EQ(w.wait_message(1000).value_or(0), message_window::quit_message);
  EXPECT_FALSE(w.wait_message(20).has_value());
}

// Each answer goes back on the connection its message came on, whatever came between; a signal and a sender
// that has gone get none, and a sender that was never answered hears nothing within its wait.
TEST(MessageWindow, a_reply_reaches_the_sender_of_the_message_returned_last) {
  std::string cls = unique_class("reply");
  message_window w;
  ASSERT_EQ(w.create(cls, "t", false), message_window::create_result::created);
  EXPECT_FALSE(w.reply(1)) << "nothing returned yet";
  window_ref first = find_window(cls, "t");
  window_ref second = find_window(cls, "t");
  ASSERT_TRUE(first.valid() && second.valid());
  ASSERT_TRUE(first.post(10));
  ASSERT_EQ(w.wait_message(1000).value_or(0), 10u);
  ASSERT_TRUE(second.post(20));
  ASSERT_EQ(w.wait_message(1000).value_or(0), 20u);
  // Only the latest sender is remembered. Once 20 has been returned, the 10 from first can no
  // longer be answered.
  EXPECT_TRUE(w.reply(21));
  EXPECT_EQ(second.wait_reply(1000), std::optional<uint32_t>(21));
  EXPECT_EQ(first.wait_reply(30), std::nullopt) << "its message was not answered";

  {
    window_ref gone = find_window(cls, "t");
    ASSERT_TRUE(gone.post(30));
  }
  // The packet outlives its sender. read_client queues 30, then meets the end of the connection
  // and drops the client, which changes the queued sender to -1, so the message arrives with
  // nobody to answer.
  ASSERT_EQ(w.wait_message(1000).value_or(0), 30u);
  EXPECT_FALSE(w.wait_message(30).has_value());  // sees the connection close
  EXPECT_FALSE(w.reply(31)) << "the sender has gone";
  // Dropping one client leaves the others alone: first is still connected and can be answered.
  ASSERT_TRUE(first.post(40));
  ASSERT_EQ(w.wait_message(1000).value_or(0), 40u);
  EXPECT_TRUE(w.reply(41));
  EXPECT_EQ(first.wait_reply(1000), std::optional<uint32_t>(41));

  // An owner that goes without answering ends the wait at once.
  ASSERT_TRUE(first.post(50));
  // The 50 is never read. Closing the accepted connection wakes the poll in wait_reply, whose recv
  // then yields no data, so the 5000 ms are not waited out.
  w.destroy();
  EXPECT_EQ(first.wait_reply(5000), std::nullopt);
}

TEST(MessageWindow, an_interrupt_from_another_thread_ends_a_wait_without_a_limit_and_loses_no_message) {
  std::string cls = unique_class("interrupt");
  message_window w;
  ASSERT_EQ(w.create(cls, "t", false), message_window::create_result::created);
  // It does not matter which thread gets there first: the eventfd keeps its count, so an interrupt
  // sent before the wait begins still ends it.
  std::thread other([&] { w.interrupt(); });
  EXPECT_FALSE(w.wait_message(-1).has_value());
  other.join();
  // One interrupt ends one wait; messages posted meanwhile still come, in order.
  window_ref ref = find_window(cls, "t");
  ASSERT_TRUE(ref.post(7));
  // Would return nothing if the earlier interrupt were still pending; wait_message read the
  // eventfd, which set it back to zero.
  EXPECT_EQ(w.wait_message(-1).value_or(0), 7u);
  EXPECT_FALSE(w.wait_message(20).has_value());
}

TEST(MessageWindow, names_do_not_run_together_and_overlong_names_fail) {
  message_window a, b;
  ASSERT_EQ(a.create(unique_class("ab"), "c", false), message_window::create_result::created);
  EXPECT_EQ(b.create(unique_class("a"), "bc", false), message_window::create_result::created);
  message_window c;
  // Too long for sun_path, so make_address refuses it before any socket is made. The failed create
  // leaves c closed, and it can be used again on the next line.
  EXPECT_EQ(c.create(std::string(200, 'x'), "t", false), message_window::create_result::failed);
  EXPECT_EQ(c.create("", "t", false), message_window::create_result::failed);
  EXPECT_FALSE(window_exists(std::string(200, 'x'), "t"));
}

// A window space too long for a socket name is named with its length and the bound, before a window
// fails for it without a word.
TEST(MessageWindow, a_window_space_too_long_for_a_socket_name_is_refused_with_its_bound) {
  const std::string cls = unique_class("space");
  const size_t longest = sizeof(sockaddr_un{}.sun_path) - 1;
  size_t room = 0;  // what a one-letter space may still grow by
  {
    // Starts from one letter, not from an empty space, because a non-empty space also adds a "#".
    // From here each further "s" costs exactly one byte, as it needs no escaping.
    scoped_env one(window_namespace_variable, "s");
    const std::string path = window_socket_path(cls, "t");
    ASSERT_FALSE(path.empty());
    ASSERT_LT(path.size(), longest);
    // With a bound of 107 and a path of 50 bytes, room is 57: a space of 58 letters makes a path
    // of exactly 107 and fits, while 59 letters make 108 and are refused.
    room = longest - path.size();
  }
  {
    scoped_env fits(window_namespace_variable, std::string(1 + room, 's'));
    EXPECT_EQ(window_name_refusal(cls, "t"), "");
    message_window w;
    EXPECT_EQ(w.create(cls, "t", false), message_window::create_result::created);
  }
  scoped_env too_long(window_namespace_variable, std::string(2 + room, 's'));
  const std::string refusal = window_name_refusal(cls, "t");
  EXPECT_NE(refusal.find("PLS_WINDOW_NAMESPACE is " + std::to_string(2 + room) + " characters long"), std::string::npos)
      << refusal;
  EXPECT_NE(refusal.find("at most " + std::to_string(longest)), std::string::npos) << refusal;
  message_window w;
  EXPECT_EQ(w.create(cls, "t", false), message_window::create_result::failed);
}

TEST(MessageWindow, idle_connections_do_not_shut_out_the_quit_message) {
  std::string cls = unique_class("idle");
  message_window w;
  ASSERT_EQ(w.create(cls, "t", false), message_window::create_result::created);
  std::vector<window_ref> idle;
  // Sixty is more than the listen backlog of 16 and the 32 clients a window keeps. From the 33rd
  // on, each accept drops the oldest, so the 29th to 60th remain, and the connection that brings
  // the quit message pushes out the 29th.
  for (int i = 0; i < 60; ++i) {
    idle.push_back(find_window(cls, "t"));
    // Let the window accept them as they come (the backlog is short).
    EXPECT_FALSE(w.wait_message(0).has_value());
  }
  ASSERT_TRUE(post_quit(cls, "t"));
  EXPECT_EQ(w.wait_message(1000).value_or(0), message_window::quit_message);
}

TEST(MessageWindow, a_name_left_by_an_owner_that_died_is_taken_again) {
  std::string cls = unique_class("died");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    message_window w;
    ::_exit(w.create(cls, "t", false) == message_window::create_result::created ? 0 : 2);  // no destroy()
  }
  auto status = wait_child(child, child_wait_ms);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  struct stat st {};
  ASSERT_EQ(::lstat(window_socket_path(cls, "t").c_str(), &st), 0) << "the socket file stays behind";
  // The file alone does not count as a window: connecting to it is refused because nothing listens
  // there.
  EXPECT_FALSE(window_exists(cls, "t"));
  message_window again;
  EXPECT_EQ(again.create(cls, "t", false), message_window::create_result::created);
  EXPECT_TRUE(window_exists(cls, "t"));
  again.destroy();
  EXPECT_NE(::lstat(window_socket_path(cls, "t").c_str(), &st), 0) << "destroy() leaves no file";
}

TEST(MessageWindow, names_are_per_user_and_private_to_the_user) {
  std::string path = window_socket_path(unique_class("private"), "t");
  ASSERT_FALSE(path.empty());
  struct stat st {};
  // The last slash ends the folder, since a "/" in a class or title is escaped in the file name.
  // The folder exists by now, as window_socket_path makes it when missing.
  std::string folder = path.substr(0, path.rfind('/'));
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  // The mask picks the group and other bits: 0700 gives 0, while 0750 would give 050 and fail.
  EXPECT_EQ(st.st_mode & 077, 0u) << "others could take or reach names in " << folder;
  if (::geteuid() != 0) GTEST_SKIP() << "another user's side needs root to play";

  // Another user's program of the same name neither finds ours nor is refused because of it.
  std::string cls = unique_class("per-user");
  message_window ours;
  ASSERT_EQ(ours.create(cls, "t", false), message_window::create_result::created);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid the process is no longer root and may not change
    // it. Exit codes 10, 11 and 12 tell which step failed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    if (window_exists(cls, "t")) ::_exit(11);
    message_window theirs;
    ::_exit(theirs.create(cls, "t", false) == message_window::create_result::created ? 0 : 12);
  }
  auto status = wait_child(child, child_wait_ms);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  // The child's exit closed only its inherited copy of the listening socket, so ours still
  // answers.
  EXPECT_TRUE(window_exists(cls, "t"));
}

TEST(MessageWindow, signal_handlers_are_given_back_when_the_window_goes) {
  // Done in a child because the expected outcome is death by signal, which would take the whole
  // test program with it.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    {
      // The inner block matters: w has to be destroyed, and its signal watch with it, before the
      // raise below.
      message_window w;
      if (w.create(unique_class("restore"), "t") != message_window::create_result::created) ::_exit(2);
    }
    ::raise(SIGTERM);  // default action again: the child dies by the signal
    ::_exit(3);
  }
  auto status = wait_child(child, child_wait_ms);
  if (!status) kill_child(child);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
}

}  // namespace

}  // namespace pls

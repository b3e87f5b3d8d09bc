/*
 * Exercises the SQLite wrappers against real files in temporary folders. Tests built on the
 * fixture start with an open, empty database, while the others open their own to control the
 * umask, links, file content or locks. Expected failures go through raised(), which hands the
 * exception back so that its code and text can be compared. The cases cover error texts, row
 * walking, ownership after moves, reuse of statements and the ways an open can fail.
 */
#include "server/rooms/cppsqlite3.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/atomic_file.h"
#include "platform/testutil.h"

namespace pls {

namespace {

// Runs `f` and returns the exception it raised; fails the test when it raised none.
CppSQLite3Exception raised(const std::function<void()>& f) {
  // Only CppSQLite3Exception is caught; any other type passes through and fails the test in the
  // framework.
  try {
    f();
  } catch (const CppSQLite3Exception& e) {
    return e;
  }
  ADD_FAILURE() << "no exception raised";
  // ADD_FAILURE does not leave the function, so a value must still be returned; -12345 equals no
  // code the tests expect.
  return CppSQLite3Exception(-12345, "none");
}

// The folder is declared before the database, so it is destroyed after it and the file is closed
// by then. The ASSERT in SetUp skips the test body when the open fails.
class sqlite_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db.open(dir.file("t.db")), SQLITE_OK); }
  temp_folder dir;
  CppSQLite3DB db;
};

}  // namespace

// The cases sit on the edges of the name table: 25 is its last entry, 26 the first code past it,
// -1 lies below it, and 999 is next to the wrappers' own 1000.
TEST(sqlite_exception, message_names_the_code) {
  struct row {
    int code;
    const char* text;
  } cases[] = {
      {0, "SQLITE_OK[0]: d"},       {5, "SQLITE_BUSY[5]: d"},       {11, "SQLITE_CORRUPT[11]: d"},
      {23, "SQLITE_AUTH[23]: d"},   {25, "SQLITE_RANGE[25]: d"},    {26, "UNKNOWN_ERROR[26]: d"},
      {100, "SQLITE_ROW[100]: d"},  {101, "SQLITE_DONE[101]: d"},   {1000, "CPPSQLITE_ERROR[1000]: d"},
      {-1, "UNKNOWN_ERROR[-1]: d"}, {999, "UNKNOWN_ERROR[999]: d"},
  };
  for (const auto& c : cases) {
    CppSQLite3Exception e(c.code, "d");
    EXPECT_EQ(e.error_message(), c.text);
    EXPECT_EQ(e.error_code(), c.code);
  }
  EXPECT_EQ(CppSQLite3Exception(1, nullptr).error_message(), "SQLITE_ERROR[1]: ");
  CppSQLite3Exception original(7, "copied");
  // The copy must hold its own text, since raised() also returns exceptions by value.
  CppSQLite3Exception copy = original;
  EXPECT_STREQ(copy.what(), "SQLITE_NOMEM[7]: copied");
}

TEST(sqlite_db, unopened_database_refuses_every_operation) {
  CppSQLite3DB db;
  const std::function<void()> ops[] = {
      [&] { db.execute("create table t(a);"); }, [&] { db.query("select 1;"); }, [&] { db.prepare("select 1;"); },
      [&] { db.scalar("select 1;"); },           [&] { db.has_table("t"); },
  };
  for (const auto& op : ops) {
    CppSQLite3Exception e = raised(op);
    EXPECT_EQ(e.error_code(), 1000);
    EXPECT_EQ(e.error_message(), "CPPSQLITE_ERROR[1000]: Database not open");
  }
  // Closing is the exception to the rule above: without a connection it does nothing.
  EXPECT_NO_THROW(db.close());
}

// The cache file and the journals SQLite makes beside it are for the server's account alone.
TEST(sqlite_db, a_new_database_file_is_for_its_account_alone_whatever_the_umask) {
  // With a umask of 0 the system removes no permission bits, so 0600 can only come from the mode
  // the file was created with.
  scoped_umask open_umask(0);
  temp_folder dir;
  {
    CppSQLite3DB db;
    ASSERT_EQ(db.open(dir.file("cache.db")), SQLITE_OK);
    EXPECT_EQ(file_mode(dir.file("cache.db")), 0600);
    // In PERSIST mode SQLite keeps the journal file after a commit instead of deleting it, so its
    // mode can still be read at the end.
    db.execute("PRAGMA journal_mode=PERSIST");
    db.execute("CREATE TABLE t (x)");
    db.execute("INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(file_mode(dir.file("cache.db")), 0600);
  EXPECT_EQ(file_mode(dir.file("cache.db-journal")), 0600);
}

// Another account that may write the profile could put a link in place of a cache file: the database is
// not opened through it, and the file it points at stays as it was (or is not made).
TEST(sqlite_db, a_link_in_place_of_the_database_is_not_opened_through) {
  temp_folder dir;
  temp_folder elsewhere;
  for (bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "a file" : "a file still to be made");
    const std::string target = elsewhere.file(target_exists ? "precious" : "missing");
    if (target_exists) {
      // An empty file counts as a new database to SQLite, so a write through the link would
      // succeed and show up as added bytes.
      ASSERT_TRUE(write_text_file(target, ""));
    }
    // Removes the link left by the first pass, not the file it points at; in the first pass there
    // is nothing to remove.
    std::filesystem::remove(dir.file("cache.db"));
    ASSERT_EQ(::symlink(target.c_str(), dir.file("cache.db").c_str()), 0);
    CppSQLite3DB db;
    const int opened = db.open(dir.file("cache.db"));
    // A refusal at open or at the first write are both accepted; what counts is the state of the
    // target, checked below.
    if (opened == SQLITE_OK) {
      EXPECT_ANY_THROW(db.execute("CREATE TABLE t (x)"));
    }
    if (target_exists) {
      EXPECT_EQ(file_bytes(target), "");
    } else {
      EXPECT_FALSE(path_exists(target));
    }
  }
}

TEST(sqlite_db, busy_timeout_defaults_to_a_minute) {
  CppSQLite3DB db;
  EXPECT_EQ(db.busy_timeout(), 60000);
}

TEST_F(sqlite_test, has_table_follows_create_and_binds_the_name) {
  EXPECT_FALSE(db.has_table("pcxdata"));
  db.execute("CREATE TABLE pcxdata(id INT PRIMARY KEY, xtime INT, xdata BLOB);");
  EXPECT_TRUE(db.has_table("pcxdata"));
  EXPECT_FALSE(db.has_table("other"));
  // Spliced into the SQL, this name would turn the condition true for every table.
  EXPECT_FALSE(db.has_table("x' or '1'='1"));
  EXPECT_FALSE(db.has_table("x'; drop table pcxdata; --"));
  // Shows that the "drop table" in the previous name was compared as text and not run.
  EXPECT_TRUE(db.has_table("pcxdata"));
}

TEST_F(sqlite_test, execute_counts_changed_rows_and_reports_sqlite_errors) {
  db.execute("create table t(a INT);");
  // Two rows are inserted but the result is 1, because only the last statement counts; the update
  // below touches both rows and gives 2.
  EXPECT_EQ(db.execute("insert into t values(1); insert into t values(2);"), 1);
  EXPECT_EQ(db.execute("update t set a = a + 10;"), 2);
  CppSQLite3Exception e = raised([&] { db.execute("this is not sql;"); });
  EXPECT_EQ(e.error_code(), SQLITE_ERROR);
  // rfind from position 0 can match only at the start, so this is a prefix check; the rest of the
  // text is SQLite's own.
  EXPECT_EQ(e.error_message().rfind("SQLITE_ERROR[1]: ", 0), 0u) << e.error_message();
  EXPECT_NE(e.error_message().find("syntax error"), std::string::npos) << e.error_message();
}

TEST_F(sqlite_test, query_walks_rows_and_ends) {
  db.execute("create table t(a INT, b BLOB);");
  // The blob starts with a zero byte, so reading it as a terminated string would give length 0
  // instead of 3.
  db.execute("insert into t values(1, x'00ff01'); insert into t values(NULL, NULL);");
  CppSQLite3Query q = db.query("select a, b from t order by rowid;");
  ASSERT_FALSE(q.at_end());
  EXPECT_EQ(q.num_fields(), 2);
  // The fallback -7 must be ignored for a stored 1 and, in the second row, returned for NULL.
  EXPECT_EQ(q.int_field(0, -7), 1);
  int len = 0;
  const unsigned char* blob = q.blob_field(1, len);
  ASSERT_EQ(len, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob), 3), std::string("\x00\xff\x01", 3));
  q.next_row();
  ASSERT_FALSE(q.at_end());
  EXPECT_EQ(q.field_type(0), SQLITE_NULL);
  EXPECT_EQ(q.int_field(0, -7), -7);
  // len still holds 3 from the first row, so the 0 below proves that a NULL column writes the
  // length too.
  q.blob_field(1, len);
  EXPECT_EQ(len, 0);
  q.next_row();
  EXPECT_TRUE(q.at_end());
}

TEST_F(sqlite_test, query_without_rows_is_at_end_and_is_no_scalar) {
  db.execute("create table t(a INT);");
  CppSQLite3Query q = db.query("select a from t;");
  EXPECT_TRUE(q.at_end());
  CppSQLite3Exception e = raised([&] { db.scalar("select a from t;"); });
  EXPECT_EQ(e.error_message(), "CPPSQLITE_ERROR[1000]: Invalid scalar query");
  // count(*) over an empty table still has a row, holding 0, whereas the plain select above has
  // none and raises. A row holding NULL is the third case and gives the fallback 42.
  EXPECT_EQ(db.scalar("select count(*) from t;"), 0);
  EXPECT_EQ(db.scalar("select NULL;", 42), 42);
}

TEST_F(sqlite_test, column_index_outside_the_row_is_refused) {
  CppSQLite3Query q = db.query("select 5;");
  int len = 0;
  // The query has one column, so 1 is the first index past the end.
  for (int column : {1, -1, 100}) {
    EXPECT_EQ(raised([&] { q.blob_field(column, len); }).error_message(),
              "CPPSQLITE_ERROR[1000]: Invalid field index requested");
    EXPECT_EQ(raised([&] { q.field_type(column); }).error_code(), 1000);
  }
  EXPECT_EQ(q.int_field(0), 5);
}

TEST_F(sqlite_test, moved_query_leaves_the_source_without_statement) {
  CppSQLite3Query a = db.query("select 1;");
  CppSQLite3Query b = std::move(a);
  EXPECT_FALSE(b.at_end());
  EXPECT_EQ(raised([&] { (void)a.at_end(); }).error_message(), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
  EXPECT_EQ(raised([&] { a.next_row(); }).error_code(), 1000);
  // Assigning over a live query finalizes the target's own statement first.
  CppSQLite3Query c = db.query("select 2;");
  // The statement of "select 1" has now gone from a to b to c, so c reads 1 and no longer 2.
  c = std::move(b);
  EXPECT_EQ(c.int_field(0), 1);
  c.finalize();
  EXPECT_EQ(raised([&] { (void)c.at_end(); }).error_code(), 1000);
}

TEST_F(sqlite_test, statement_is_reset_after_each_execute) {
  db.execute("CREATE TABLE pcxdata(id INT PRIMARY KEY, xtime INT, xdata BLOB);");
  CppSQLite3Statement st = db.prepare("INSERT INTO pcxdata(id, xtime, xdata) VALUES (?, ?, ?);");
  const std::string bytes("\x01\x00\x02", 3);
  st.bind_int(1, 1);
  st.bind_int(2, 100);
  st.bind_blob(3, bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(st.execute(), 1);
  // 0xFFFFFFFE as a signed 32-bit value is -2, the id looked up below; ids with the top bit set
  // are stored as negative numbers.
  st.bind_int(1, static_cast<int32_t>(0xFFFFFFFEu));
  st.bind_int(2, 200);
  st.bind_blob(3, "z", 1);
  EXPECT_EQ(st.execute(), 1);
  st.finalize();
  EXPECT_EQ(db.scalar("select count(*) from pcxdata;"), 2);
  EXPECT_EQ(db.scalar("select xtime from pcxdata where id = -2;"), 200);
  CppSQLite3Query q = db.query("select xdata from pcxdata where id = 1;");
  int len = 0;
  const unsigned char* p = q.blob_field(0, len);
  // The string is built with the returned length because the bytes hold a zero in the middle.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), len), bytes);
}

TEST_F(sqlite_test, failed_execute_raises_and_statement_stays_usable) {
  db.execute("create table t(id INT PRIMARY KEY);");
  CppSQLite3Statement st = db.prepare("insert into t values(?);");
  st.bind_int(1, 7);
  st.execute();
  // The 7 is still bound after the first run, so running again inserts the same key and breaks the
  // primary key.
  CppSQLite3Exception e = raised([&] { st.execute(); });
  EXPECT_EQ(e.error_code(), SQLITE_CONSTRAINT);
  EXPECT_NE(e.error_message().find("UNIQUE"), std::string::npos) << e.error_message();
  // Binding works only on a statement that was reset, so this shows that the failed run reset it
  // as well.
  st.bind_int(1, 8);
  EXPECT_EQ(st.execute(), 1);
}

TEST_F(sqlite_test, bind_out_of_range_and_missing_statement) {
  CppSQLite3Statement st = db.prepare("select ?;");
  // The SQL has a single parameter, numbered 1, so 5 lies above the range and 0, tried next, below
  // it.
  CppSQLite3Exception e = raised([&] { st.bind_int(5, 1); });
  EXPECT_EQ(e.error_message(), "SQLITE_RANGE[25]: Error binding int param");
  e = raised([&] { st.bind_blob(0, "a", 1); });
  EXPECT_EQ(e.error_message(), "SQLITE_RANGE[25]: Error binding blob param");
  CppSQLite3Statement moved = std::move(st);
  EXPECT_EQ(raised([&] { st.execute(); }).error_code(), 1000);
  EXPECT_EQ(raised([&] { st.bind_int(1, 1); }).error_message(), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
}

TEST_F(sqlite_test, prepare_of_bad_sql_raises_with_sqlite_message) {
  CppSQLite3Exception e = raised([&] { db.prepare("select from nowhere where;"); });
  EXPECT_EQ(e.error_code(), SQLITE_ERROR);
  // A missing table is found while compiling, so the error comes before any step.
  e = raised([&] { db.query("select * from missing_table;"); });
  EXPECT_NE(e.error_message().find("no such table"), std::string::npos) << e.error_message();
}

TEST(sqlite_db, file_that_is_not_a_database_opens_but_fails_on_use) {
  temp_folder dir;
  write_text_file(dir.file("junk.db"), std::string(4096, 'J'));
  CppSQLite3DB db;
  // SQLite does not read the file's header when opening, so junk is noticed only by the first
  // statement that needs the file.
  ASSERT_EQ(db.open(dir.file("junk.db")), SQLITE_OK);
  CppSQLite3Exception e = raised([&] { db.has_table("pcxdata"); });
  EXPECT_EQ(e.error_code(), SQLITE_NOTADB);
  // Code 26 is one past the last name in the table, hence the unknown name with the right number.
  EXPECT_EQ(e.error_message().rfind("UNKNOWN_ERROR[26]: ", 0), 0u) << e.error_message();
}

TEST(sqlite_db, open_in_missing_folder_reports_without_raising) {
  temp_folder dir;
  CppSQLite3DB db;
  EXPECT_EQ(db.open(dir.file("no/such/folder/x.db")), SQLITE_CANTOPEN);
  EXPECT_FALSE(db.is_open());
}

TEST(sqlite_db, locked_database_reports_busy_after_the_timeout) {
  temp_folder dir;
  CppSQLite3DB holder, waiter;
  ASSERT_EQ(holder.open(dir.file("l.db")), SQLITE_OK);
  holder.execute("create table t(a);");
  holder.execute("begin exclusive;");
  // Set before the open, so this also shows that open() applies the remembered value; with the
  // default the insert would wait a minute.
  waiter.set_busy_timeout(20);
  ASSERT_EQ(waiter.open(dir.file("l.db")), SQLITE_OK);
  CppSQLite3Exception e = raised([&] { waiter.execute("insert into t values(1);"); });
  EXPECT_EQ(e.error_code(), SQLITE_BUSY);
  holder.execute("commit;");
  // The same connection succeeds once the lock is gone, so a busy error does not spoil it.
  EXPECT_EQ(waiter.execute("insert into t values(1);"), 1);
}

}  // namespace pls

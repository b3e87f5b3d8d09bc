/*
 * Wraps SQLite's C interface in owning classes that turn failing result codes into
 * CppSQLite3Exception, except open(), which returns the code. A CppSQLite3DB compiles SQL on its
 * connection and hands the statement either to a CppSQLite3Query, already stepped once, or to a
 * CppSQLite3Statement, still to be bound and executed. Both keep a plain pointer to the connection
 * for error texts, and finalize the statement they own on destruction or through finalize(). A
 * connection must be opened before any SQL runs, and close() fails while statements on it are
 * still alive.
 */
#include "server/rooms/cppsqlite3.h"

#include "platform/atomic_file.h"

#include <sqlite3.h>

#include <utility>

namespace pls {

namespace {

const char* const kNotOpen = "Database not open";
const char* const kNoStatement = "Null Virtual Machine pointer";
const char* const kBadIndex = "Invalid field index requested";
const char* const kBadScalar = "Invalid scalar query";
const char* const kCloseFailed = "Unable to close database";

// The text belongs to SQLite and a later call on the connection may overwrite it, so callers pass
// it straight to the exception, which copies it. A null connection gives an empty text.
const char* db_message(sqlite3* db) {
  const char* m = db ? sqlite3_errmsg(db) : nullptr;
  return m ? m : "";
}

}  // namespace

// ---------------------------------------------------------------- exception

CppSQLite3Exception::CppSQLite3Exception(int code, const char* detail) : code_(code) {
  message_ = code_name(code);
  message_ += '[';
  message_ += std::to_string(code);
  message_ += "]: ";
  // Appending a null pointer to a std::string is undefined, so a null detail becomes an empty
  // tail: code 1 gives "SQLITE_ERROR[1]: ".
  message_ += detail ? detail : "";
}

const char* CppSQLite3Exception::code_name(int code) {
  // Indexed by the code itself, so the order must follow SQLite's numbers 0 to 25: code 5 picks
  // SQLITE_BUSY. Code 26 lies past the end, matches none of the single cases below and becomes
  // UNKNOWN_ERROR.
  static const char* const names[] = {
      "SQLITE_OK",       "SQLITE_ERROR",      "SQLITE_INTERNAL", "SQLITE_PERM",      "SQLITE_ABORT", "SQLITE_BUSY",
      "SQLITE_LOCKED",   "SQLITE_NOMEM",      "SQLITE_READONLY", "SQLITE_INTERRUPT", "SQLITE_IOERR", "SQLITE_CORRUPT",
      "SQLITE_NOTFOUND", "SQLITE_FULL",       "SQLITE_CANTOPEN", "SQLITE_PROTOCOL",  "SQLITE_EMPTY", "SQLITE_SCHEMA",
      "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT", "SQLITE_MISMATCH", "SQLITE_MISUSE",    "SQLITE_NOLFS", "SQLITE_AUTH",
      "SQLITE_FORMAT",   "SQLITE_RANGE"};
  if (code >= 0 && code < static_cast<int>(sizeof(names) / sizeof(names[0]))) return names[code];
  if (code == SQLITE_ROW) return "SQLITE_ROW";
  if (code == SQLITE_DONE) return "SQLITE_DONE";
  if (code == CPPSQLITE_ERROR) return "CPPSQLITE_ERROR";
  return "UNKNOWN_ERROR";
}

// ---------------------------------------------------------------- query

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool at_end, bool owns_statement)
    : db_(db),
      stmt_(stmt),
      at_end_(at_end),
      columns_(stmt ? sqlite3_column_count(stmt) : 0),
      owns_statement_(owns_statement) {}

// Nulling the source's statement leaves one owner to finalize it; the source then raises
// kNoStatement on use.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      at_end_(other.at_end_),
      columns_(other.columns_),
      owns_statement_(other.owns_statement_) {}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept {
  // Without this test a self-assignment would finalize the statement and leave the query empty.
  if (this != &other) {
    release();
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    at_end_ = other.at_end_;
    columns_ = other.columns_;
    owns_statement_ = other.owns_statement_;
  }
  return *this;
}

CppSQLite3Query::~CppSQLite3Query() { release(); }

// Used by the destructor and by move assignment, where raising is not possible, so SQLite's result
// is dropped; finalize() is the variant that reports it.
void CppSQLite3Query::release() noexcept {
  if (stmt_ && owns_statement_) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

void CppSQLite3Query::check_statement() const {
  if (!stmt_) throw CppSQLite3Exception(CPPSQLITE_ERROR, kNoStatement);
}

// Valid columns run from 0 to columns_ - 1. The statement is checked first, so a moved-from query
// reports the missing statement even though its old column count remains.
void CppSQLite3Query::check_column(int column) const {
  check_statement();
  if (column < 0 || column >= columns_) throw CppSQLite3Exception(CPPSQLITE_ERROR, kBadIndex);
}

int CppSQLite3Query::num_fields() const {
  check_statement();
  return columns_;
}

bool CppSQLite3Query::at_end() const {
  check_statement();
  return at_end_;
}

void CppSQLite3Query::next_row() {
  check_statement();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_DONE) {
    // Running out of rows is no error: callers watch at_end(). The statement stays open until it
    // is finalized.
    at_end_ = true;
  } else if (rc != SQLITE_ROW) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw CppSQLite3Exception(rc, db_message(db_));
  }
}

int CppSQLite3Query::field_type(int column) const {
  check_column(column);
  return sqlite3_column_type(stmt_, column);
}

int32_t CppSQLite3Query::int_field(int column, int32_t null_value) const {
  // The type is read before the value because sqlite3_column_int turns NULL into 0, which could
  // not be told from a stored 0. field_type also checks the index.
  if (field_type(column) == SQLITE_NULL) return null_value;
  return sqlite3_column_int(stmt_, column);
}

const unsigned char* CppSQLite3Query::blob_field(int column, int& length) const {
  check_column(column);
  const void* data = sqlite3_column_blob(stmt_, column);
  // The length is asked for after the pointer, since fetching the blob may convert the value and
  // change its size. NULL gives a null pointer and length 0.
  length = sqlite3_column_bytes(stmt_, column);
  return static_cast<const unsigned char*>(data);
}

void CppSQLite3Query::finalize() {
  if (stmt_ && owns_statement_) {
    // SQLite returns the error of the statement's last failed run here, yet frees the statement
    // all the same, so the pointer is cleared before anything is raised.
    int rc = sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, db_message(db_));
  }
}

// ---------------------------------------------------------------- statement

CppSQLite3Statement::CppSQLite3Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

CppSQLite3Statement::~CppSQLite3Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

void CppSQLite3Statement::check_db() const {
  if (!db_) throw CppSQLite3Exception(CPPSQLITE_ERROR, kNotOpen);
}

void CppSQLite3Statement::check_statement() const {
  if (!stmt_) throw CppSQLite3Exception(CPPSQLITE_ERROR, kNoStatement);
}

void CppSQLite3Statement::bind_int(int param, int32_t value) {
  check_statement();
  // SQLite refuses to bind while a statement is mid-run; execute() resets it each time, so values
  // can be bound again between runs.
  int rc = sqlite3_bind_int(stmt_, param, value);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, "Error binding int param");
}

void CppSQLite3Statement::bind_blob(int param, const void* data, int length) {
  check_statement();
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller may free or reuse
  // its buffer at once.
  int rc = sqlite3_bind_blob(stmt_, param, data, length, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, "Error binding blob param");
}

// Runs the statement once and resets it on either path. A reset keeps the bound values, so a
// parameter that is not bound again goes into the next run unchanged.
int CppSQLite3Statement::execute() {
  check_db();
  check_statement();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_DONE) {
    int changes = sqlite3_changes(db_);
    rc = sqlite3_reset(stmt_);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, db_message(db_));
    return changes;
  }
  // The reset returns the failed step's own error code and makes the statement ready for new
  // values.
  rc = sqlite3_reset(stmt_);
  throw CppSQLite3Exception(rc, db_message(db_));
}

void CppSQLite3Statement::finalize() {
  if (stmt_) {
    int rc = sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, db_message(db_));
  }
}

// ---------------------------------------------------------------- database

CppSQLite3DB::~CppSQLite3DB() {
  // Unlike sqlite3_close, the v2 call accepts statements that are still alive and puts off the
  // real close until the last one is finalized, so a query may be destroyed after its database
  // object.
  if (db_) sqlite3_close_v2(db_);
}

int CppSQLite3DB::open(const std::string& path) {
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  sqlite3* handle = nullptr;
  // SQLite makes a new file readable by everyone (its journals then copy that mode): the file is made
  // first, for this account alone.
  if (!path.empty() && path != ":memory:") create_private_file(path);
  // Never through a link put in the database's place: it would let another account aim the writes.
  int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  // db_ is set only after success, so a failed open leaves is_open() false, even when another
  // database was open before.
  if (rc != SQLITE_OK) {
    // SQLite hands out a handle even on failure; it must be closed.
    if (handle) sqlite3_close(handle);
    return rc;
  }
  db_ = handle;
  // The timeout belongs to the SQLite connection, so the remembered value is applied to each new
  // handle.
  sqlite3_busy_timeout(db_, busy_timeout_ms_);
  return SQLITE_OK;
}

void CppSQLite3DB::close() {
  if (!db_) return;
  // SQLite refuses while a statement is not finalized. db_ is then kept, so the connection stays
  // usable and close() can be called again.
  if (sqlite3_close(db_) != SQLITE_OK) throw CppSQLite3Exception(CPPSQLITE_ERROR, kCloseFailed);
  db_ = nullptr;
}

void CppSQLite3DB::set_busy_timeout(int ms) {
  busy_timeout_ms_ = ms;
  if (db_) sqlite3_busy_timeout(db_, ms);
}

void CppSQLite3DB::check_db() const {
  if (!db_) throw CppSQLite3Exception(CPPSQLITE_ERROR, kNotOpen);
}

// Compiles the first statement of the text only; the caller owns the result and must finalize it.
// Blank text gives null without an error, which callers taking outside SQL must test for.
sqlite3_stmt* CppSQLite3DB::compile(const std::string& sql) {
  check_db();
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    throw CppSQLite3Exception(rc, db_message(db_));
  }
  return stmt;
}

int CppSQLite3DB::execute(const std::string& sql) {
  check_db();
  char* error = nullptr;
  // Statements run in order up to the first failure; outside a transaction, those before it stay
  // applied.
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    // The exception copies the text, so SQLite's buffer can be freed before the throw.
    CppSQLite3Exception e(rc, error ? error : db_message(db_));
    sqlite3_free(error);
    throw e;
  }
  // Only insert, update and delete set this count; after a "create table" it still holds the count
  // of an earlier change.
  return sqlite3_changes(db_);
}

CppSQLite3Query CppSQLite3DB::query(const std::string& sql) {
  sqlite3_stmt* stmt = compile(sql);
  // A text of only white space or comments compiles to no statement: a query without rows.
  if (!stmt) throw CppSQLite3Exception(CPPSQLITE_ERROR, kNoStatement);
  // The first step happens here, so run-time errors of the first row are raised by query() and the
  // result can answer at_end() at once.
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) return CppSQLite3Query(db_, stmt, true);
  if (rc == SQLITE_ROW) return CppSQLite3Query(db_, stmt, false);
  // Finalizing returns the failed step's code and frees the statement, which no CppSQLite3Query
  // owns yet.
  rc = sqlite3_finalize(stmt);
  throw CppSQLite3Exception(rc, db_message(db_));
}

int32_t CppSQLite3DB::scalar(const std::string& sql, int32_t null_value) {
  CppSQLite3Query q = query(sql);
  if (q.at_end() || q.num_fields() < 1) throw CppSQLite3Exception(CPPSQLITE_ERROR, kBadScalar);
  return q.int_field(0, null_value);
}

bool CppSQLite3DB::has_table(const std::string& table) {
  // The name must be bound between compiling and the first step, which query() leaves no room for,
  // so the steps are done by hand.
  sqlite3_stmt* stmt = compile("select count(*) from sqlite_master where type='table' and name=?;");
  int rc = sqlite3_bind_text(stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    throw CppSQLite3Exception(rc, "Error binding string param");
  }
  rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    rc = sqlite3_finalize(stmt);
    throw CppSQLite3Exception(rc, db_message(db_));
  }
  // From here the query object owns the statement and finalizes it on return or throw. count(*)
  // yields one row even when nothing matches, so an unknown table gives 0 and false.
  CppSQLite3Query q(db_, stmt, rc == SQLITE_DONE);
  if (q.at_end() || q.num_fields() < 1) throw CppSQLite3Exception(CPPSQLITE_ERROR, kBadScalar);
  return q.int_field(0, 0) > 0;
}

CppSQLite3Statement CppSQLite3DB::prepare(const std::string& sql) {
  sqlite3_stmt* stmt = compile(sql);
  if (!stmt) throw CppSQLite3Exception(CPPSQLITE_ERROR, kNoStatement);
  return CppSQLite3Statement(db_, stmt);
}

}  // namespace pls

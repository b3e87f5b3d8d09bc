#pragma once
#include <cstdint>
#include <exception>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace pls {

// The error every SQLite wrapper below raises: a code (SQLite's, or 1000 for the wrappers' own errors)
// and the message "<code name>[<code>]: <detail>". A plain value; copies own their text.
class CppSQLite3Exception : public std::exception {
 public:
  CppSQLite3Exception(int code, const char* detail);

  int error_code() const { return code_; }
  const std::string& error_message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // "SQLITE_BUSY" for 5, "CPPSQLITE_ERROR" for 1000, "UNKNOWN_ERROR" for a code without a name.
  static const char* code_name(int code);

 private:
  int code_;
  std::string message_;
};

// The wrappers' own error code.
inline constexpr int CPPSQLITE_ERROR = 1000;

// The rows of one query; the query sits on its first row, or is at its end when there was none.
// Owns its statement; moving hands the statement over. One thread at a time.
class CppSQLite3Query {
 public:
  CppSQLite3Query() = default;
  CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool at_end, bool owns_statement = true);
  CppSQLite3Query(CppSQLite3Query&& other) noexcept;
  CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
  CppSQLite3Query(const CppSQLite3Query&) = delete;
  CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
  ~CppSQLite3Query();

  int num_fields() const;
  bool at_end() const;
  void next_row();
  // SQLite's column type (SQLITE_INTEGER, SQLITE_NULL, ...).
  int field_type(int column) const;
  int32_t int_field(int column, int32_t null_value = 0) const;
  // The column's bytes, valid until the next step; `length` gets their number.
  const unsigned char* blob_field(int column, int& length) const;
  void finalize();

 private:
  void check_statement() const;
  void check_column(int column) const;
  void release() noexcept;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool at_end_ = true;
  int columns_ = 0;
  bool owns_statement_ = false;
};

// A prepared statement with bound parameters; reset after each successful execute for reuse.
// Owns its statement; moving hands it over. One thread at a time.
class CppSQLite3Statement {
 public:
  CppSQLite3Statement() = default;
  CppSQLite3Statement(sqlite3* db, sqlite3_stmt* stmt);
  CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
  CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
  CppSQLite3Statement(const CppSQLite3Statement&) = delete;
  CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
  ~CppSQLite3Statement();

  // Parameters are numbered from 1.
  void bind_int(int param, int32_t value);
  // SQLite keeps its own copy of the bytes.
  void bind_blob(int param, const void* data, int length);
  // Rows changed.
  int execute();
  void finalize();

 private:
  void check_db() const;
  void check_statement() const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// One SQLite database connection. One thread at a time; waiting for a file locked by another
// connection is bounded by the busy timeout.
class CppSQLite3DB {
 public:
  static constexpr int default_busy_timeout_ms = 60000;

  CppSQLite3DB() = default;
  CppSQLite3DB(const CppSQLite3DB&) = delete;
  CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
  virtual ~CppSQLite3DB();

  // Opens or creates the file; SQLite's result code (0 on success). Never raises.
  int open(const std::string& path);
  void close();
  bool is_open() const { return db_ != nullptr; }

  // Applies at once when open, and to every later open.
  void set_busy_timeout(int ms);
  int busy_timeout() const { return busy_timeout_ms_; }

  // Runs every statement of the text; rows changed by the last one.
  int execute(const std::string& sql);
  CppSQLite3Query query(const std::string& sql);
  // Column 0 of the first row as an integer (null_value for NULL); raises without a row or a column.
  int32_t scalar(const std::string& sql, int32_t null_value = 0);
  // The name is bound as a parameter, so any text is safe to ask about.
  bool has_table(const std::string& table);
  CppSQLite3Statement prepare(const std::string& sql);

 private:
  void check_db() const;
  sqlite3_stmt* compile(const std::string& sql);

  sqlite3* db_ = nullptr;
  int busy_timeout_ms_ = default_busy_timeout_ms;
};

}  // namespace pls

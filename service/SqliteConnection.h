#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace service {

// The result code of the last failed SQLite call on this thread (a step, a run or an exec), SQLITE_OK when none
// failed since the last clear. Lets a caller tell "busy" and "disk full" from other failures.
int lastSqliteFailure();
void setSqliteFailure(int code);
// The system errno behind that failure (ENOSPC for a full disk), 0 when none is known.
int lastSqliteSystemError();

// A prepared statement of one connection: values are bound by position (1-based), never spliced into SQL text.
class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { reset(); }

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, std::int64_t(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bindNull(int index);
    template<class T>
    Statement& bind(int index, const std::optional<T>& value) { return value ? bind(index, *value) : bindNull(index); }

    // True while a row is ready; throws nothing, a failed step reads as the end (the connection keeps the error).
    bool step();
    // Runs a statement that returns no rows; false when it failed.
    bool run();

    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double real(int column) const { return sqlite3_column_double(m_stmt, column); }
    std::string text(int column) const;
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

    int lastResult() const { return m_result; }
    void reset();

private:
    sqlite3_stmt* m_stmt;
    int m_result = SQLITE_OK;
};

// One SQLite connection with its cache of prepared statements. Used by one thread at a time.
class SqliteConnection {
public:
    // How long a statement waits for a lock another process (or connection) holds before it fails as busy.
    static constexpr int lockWaitMilliseconds = 10000;

    static std::unique_ptr<SqliteConnection> open(const std::string& path, std::string* error);
    ~SqliteConnection();

    // The statement for sql, prepared once per connection; sql must be a literal that lives for the program.
    Statement query(const char* sql);
    bool exec(const char* sql);

    // Runs a statement without rows through the statement cache (for the ones a connection runs again and again).
    bool run(const char* sql) { return query(sql).run(); }
    // Calls hook after each commit of this connection with the number of frames in the write-ahead log. This takes
    // the place of SQLite's own checkpoint after commits, which would run on the committing thread.
    void onCommit(int (*hook)(void*, sqlite3*, const char*, int), void* context) { sqlite3_wal_hook(m_db, hook, context); }
    // A checkpoint of the write-ahead log (SQLITE_CHECKPOINT_PASSIVE or another mode); false when it failed.
    // logFrames gets the frames in the log, checkpointed how many of them are in the database now.
    bool checkpoint(int mode, int* logFrames, int* checkpointed);

    bool inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }
    std::int64_t lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
    int changes() const { return sqlite3_changes(m_db); }
    std::string errorMessage() const { return sqlite3_errmsg(m_db); }

    // From now on, a statement of this connection stops (its step fails with SQLITE_INTERRUPT) once this thread has
    // used `budget` of processor time since this call; processor time, so that load on the machine changes nothing
    // of what a query may do. noProcessorLimit() lifts it.
    void limitProcessorTime(std::chrono::nanoseconds budget);
    void noProcessorLimit();
    // True when a statement was stopped for the limit since it was set.
    bool processorTimeSpent() const { return m_processorTimeSpent; }
    // One of SQLite's counters (SQLITE_STMTSTATUS_VM_STEP, ...) summed over every statement of this connection, those
    // SQLite runs for itself included, since the last call for it: what the statements read, counted, not timed.
    std::int64_t takeStatementCount(int counter);
    // The pages of the database this connection's statements and SQLite's own reads for them (those of virtual tables'
    // indexes included) asked of the page cache, found there or read from the file, since the last call: what a
    // query reads, counted, not timed, the same however warm the cache is.
    std::int64_t takePagesRead();

private:
    explicit SqliteConnection(sqlite3* db) : m_db(db) {}
    sqlite3* m_db;
    std::map<const char*, sqlite3_stmt*> m_statements;
    std::int64_t m_processorDeadline = 0;   // of the thread's processor time, in nanoseconds
    bool m_processorTimeSpent = false;
};

}

/*
 * Wraps the SQLite C API for use by one thread at a time. open sets up a connection, and query
 * prepares each SQL text once and caches it for reuse. Statement binds, steps and reads a cached
 * statement, and its destructor resets it for the next user. Failing opens, steps, execs and
 * checkpoints record their result code and system errno in thread-local slots that the free
 * functions read back. limitProcessorTime installs a progress handler that interrupts statements
 * past a deadline in thread processor time, and the take functions read SQLite's counters and
 * reset them.
 */
#include "service/SqliteConnection.h"

#include "service/SqliteTuning.h"

#include <cstdio>
#include <ctime>
#include <memory>

namespace service {

namespace {
// Kept per thread, so a failure on one thread never shows in another's lastSqliteFailure;
// setSqliteFailure changes only the code, not the errno.
thread_local int t_lastFailure = SQLITE_OK;
thread_local int t_lastSystemError = 0;
}

int lastSqliteSystemError()
{
    return t_lastSystemError;
}

int lastSqliteFailure()
{
    return t_lastFailure;
}

void setSqliteFailure(int code)
{
    t_lastFailure = code;
}

Statement& Statement::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    sqlite3_bind_double(m_stmt, index, value);
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the view's storage may go away right after this
// call.
Statement& Statement::bind(int index, std::string_view text)
{
    // A view with no data is an empty text, not NULL: bindNull says NULL.
    sqlite3_bind_text(m_stmt, index, text.data() ? text.data() : "", int(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes)
{
    // The same "" substitution makes an empty view a zero-length blob rather than NULL.
    sqlite3_bind_blob(m_stmt, index, bytes.data() ? bytes.data() : "", int(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
    return *this;
}

bool Statement::step()
{
    m_result = sqlite3_step(m_stmt);
    // Only ROW and DONE are normal; any other result, SQLITE_BUSY or the SQLITE_INTERRUPT of the
    // processor limit included, is recorded.
    if (m_result != SQLITE_ROW && m_result != SQLITE_DONE) {
        t_lastFailure = m_result;
        t_lastSystemError = sqlite3_system_errno(sqlite3_db_handle(m_stmt));
    }
    return m_result == SQLITE_ROW;
}

bool Statement::run()
{
    // Rows are read and dropped; a failed step ends the loop with a result other than DONE, so run
    // returns false.
    while (step()) {
    }
    return m_result == SQLITE_DONE;
}

std::string Statement::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // The length comes from column_bytes, read after column_text, so text with embedded NULs stays
    // whole; a NULL column gives "", which only isNull tells apart.
    return bytes ? std::string(bytes, size_t(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

void Statement::reset()
{
    // Clearing bindings matters because the cached statement is shared: the next query of the same
    // SQL starts with every parameter NULL.
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

std::unique_ptr<SqliteConnection> SqliteConnection::open(const std::string& path, std::string* error)
{
    const char* const fileLayer = tuneSqlite();
    sqlite3* db = nullptr;
    // NOMUTEX leaves off SQLite's per-connection lock, since a connection serves one thread at a
    // time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, fileLayer) != SQLITE_OK) {
        // A null db means SQLite could not even allocate the handle; otherwise the handle exists
        // and must still be closed.
        t_lastFailure = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
        t_lastSystemError = db ? sqlite3_system_errno(db) : 0;
        if (error)
            *error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, lockWaitMilliseconds);
    // The log files stay when the last connection closes, so that opening the database later (on a disk that
    // filled meanwhile) needs no new file.
    int persistent = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistent);
    // Extended codes let callers tell apart the subtypes of, for example, SQLITE_IOERR.
    sqlite3_extended_result_codes(db, 1);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

SqliteConnection::~SqliteConnection()
{
    // Every cached statement must be finalized first, or sqlite3_close fails with SQLITE_BUSY and
    // leaves the connection open.
    for (auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

namespace {

std::int64_t threadProcessorNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // For example, 2 s and 500 ns give 2000000500.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}

void SqliteConnection::limitProcessorTime(std::chrono::nanoseconds budget)
{
    // An absolute deadline on this thread's clock, so steps on another thread would compare
    // against the wrong clock; a new call replaces the handler and the deadline.
    m_processorDeadline = threadProcessorNanoseconds() + budget.count();
    m_processorTimeSpent = false;
    // Looked at every thousand steps of SQLite's machine: a few microseconds of work.
    sqlite3_progress_handler(m_db, 1000, [](void* context) {
        auto* self = static_cast<SqliteConnection*>(context);
        if (threadProcessorNanoseconds() < self->m_processorDeadline)
            return 0;
        self->m_processorTimeSpent = true;
        return 1;
    }, this);
}

void SqliteConnection::noProcessorLimit()
{
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}

std::int64_t SqliteConnection::takeStatementCount(int counter)
{
    std::int64_t sum = 0;
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(m_db, nullptr); stmt; stmt = sqlite3_next_stmt(m_db, stmt))
        sum += sqlite3_stmt_status(stmt, counter, 1);
    return sum;
}

std::int64_t SqliteConnection::takePagesRead()
{
    std::int64_t sum = 0;
    // Hits plus misses count every page request, whether or not the cache is warm; each is reset
    // after reading.
    for (const int counter : {SQLITE_DBSTATUS_CACHE_HIT, SQLITE_DBSTATUS_CACHE_MISS}) {
        int pages = 0, unused = 0;
        sqlite3_db_status(m_db, counter, &pages, &unused, 1);
        sum += pages;
    }
    return sum;
}

Statement SqliteConnection::query(const char* sql)
{
    // The key is the pointer, not the text, so an equal string at another address is prepared
    // again.
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "kelmora-service: cannot prepare a statement: %s\n", sqlite3_errmsg(m_db));
            std::abort();   // a statement of the program itself is wrong: no request could work
        }
        it = m_statements.emplace(sql, stmt).first;
    }
    // The Statement only borrows the handle; the cache keeps it until the connection's destructor.
    return Statement(it->second);
}

bool SqliteConnection::checkpoint(int mode, int* logFrames, int* checkpointed)
{
    const int result = sqlite3_wal_checkpoint_v2(m_db, "main", mode, logFrames, checkpointed);
    if (result != SQLITE_OK) {
        t_lastFailure = result;
        t_lastSystemError = sqlite3_system_errno(m_db);
    }
    return result == SQLITE_OK;
}

bool SqliteConnection::exec(const char* sql)
{
    char* message = nullptr;
    const int result = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
        t_lastFailure = result;
        t_lastSystemError = sqlite3_system_errno(m_db);
    }
    // The message buffer belongs to SQLite and must be released with sqlite3_free.
    if (message) {
        std::fprintf(stderr, "kelmora-service: %s\n", message);
        sqlite3_free(message);
    }
    return result == SQLITE_OK;
}

}

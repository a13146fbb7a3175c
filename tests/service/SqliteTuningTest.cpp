#include "service/SqliteConnection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

namespace {

using service::SqliteConnection;

// A second connection that reads the files with SQLite's own layer: it sees only what was really written to them.
class PlainReader {
public:
    explicit PlainReader(const std::string& path)
    {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~PlainReader() { sqlite3_close(m_db); }

    // The rows' count and a sum over their contents, as one text.
    std::string summary() const { return text(summarySql); }
    static constexpr const char* summarySql =
        "SELECT count(*) || ':' || total(k * length(v)) || ':' || total(unicode(substr(v, k % 50 + 1))) FROM t";
    std::string text(const char* sql) const
    {
        sqlite3_stmt* statement = nullptr;
        std::string result = "(failed)";
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return result;
    }
    bool exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3* m_db = nullptr;
};

// The service's connections gather each transaction's frames of the write-ahead log and keep their own page cache:
// whatever they commit is in the files for any other reader as soon as the commit returns, however large the
// transaction, when it spills pages before the commit (and writes some of them again), after a rollback, and
// after the log starts over; and a database that grew in a rolled-back transaction or shrank is read right.
TEST(SqliteTuning, CommitsAreInTheFilesForOtherReadersWhateverTheTransaction)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/t.db";
    auto db = SqliteConnection::open(path, nullptr);
    ASSERT_TRUE(db);
    // A small cache makes large transactions spill pages into the log before they commit.
    ASSERT_TRUE(db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=20; "
                         "CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT); CREATE INDEX t_v ON t(v)"));
    PlainReader reader(path);

#define ROWS(count) "WITH RECURSIVE n(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM n WHERE n < " #count ") "
    struct Step {
        const char* what;
        const char* sql;
        bool commit;
    };
    const Step steps[] = {
        {"one row", "INSERT INTO t(v) VALUES('a')", true},
        {"a few pages", ROWS(40) "INSERT INTO t(v) SELECT printf('%0*d', 300 + n % 200, n) FROM n", true},
        {"more than one write's worth (spilled)", ROWS(3000) "INSERT INTO t(v) SELECT printf('%0*d', 900, n) FROM n",
         true},
        {"pages spilled, then changed again", "UPDATE t SET v = v || 'x' WHERE k % 3 = 0; "
                                              "UPDATE t SET v = substr(v, 2) WHERE k % 5 = 0", true},
        {"a rolled-back growth", ROWS(2000) "INSERT INTO t(v) SELECT printf('%0*d', 800, -n) FROM n", false},
        {"rows where the rolled-back ones were", ROWS(500) "INSERT INTO t(v) SELECT printf('%0*d', 700, n * 7) FROM n",
         true},
        {"a shrink", "DELETE FROM t WHERE k > 100", true},
        {"one more row", "INSERT INTO t(v) VALUES('last')", true},
    };
#undef ROWS
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(db->exec("BEGIN IMMEDIATE"));
        ASSERT_TRUE(db->exec(step.sql));
        ASSERT_TRUE(db->exec(step.commit ? "COMMIT" : "ROLLBACK"));
        if (std::string(step.what) == "a shrink") {
            ASSERT_TRUE(db->exec("VACUUM"));
        }
        std::string expected;
        {
            auto own = db->query(PlainReader::summarySql);
            ASSERT_TRUE(own.step());
            expected = own.text(0);
        }
        EXPECT_EQ(reader.summary(), expected);
        // Every other step the log starts over, so that the next frames go to its start again.
        if (&step - steps == 2 || &step - steps == 5) {
            EXPECT_TRUE(reader.exec("PRAGMA wal_checkpoint(RESTART)"));
        }
    }
    EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
    {
        auto check = db->query("PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.text(0), "ok");
    }

    // Opened again from the files alone, the database is what was committed.
    const std::string last = reader.summary();
    db.reset();
    PlainReader again(path);
    EXPECT_EQ(again.summary(), last);
    EXPECT_EQ(again.text("PRAGMA integrity_check"), "ok");
}

// An empty text is bound as an empty text whatever the view holding it points at, and NULL only when asked for.
TEST(SqliteStatement, AnEmptyTextOrBlobIsBoundAsItselfNotAsNull)
{
    QTemporaryDir dir;
    auto db = SqliteConnection::open(dir.path().toStdString() + "/t.db", nullptr);
    ASSERT_TRUE(db);
    auto s = db->query("SELECT typeof(?1), typeof(?2), typeof(?3), typeof(?4), ?1 = ''");
    s.bind(1, std::string_view()).bindBlob(2, std::string_view()).bind(3, std::string()).bindNull(4);
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "text");
    EXPECT_EQ(s.text(1), "blob");
    EXPECT_EQ(s.text(2), "text");
    EXPECT_EQ(s.text(3), "null");
    EXPECT_EQ(s.integer(4), 1);
}

}

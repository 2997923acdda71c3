// Statements, their results and rows: failures are statuses, counting leaves
// a query before its first row, stepping past the end ends the result, a
// statement run again for its text leaves earlier results alone, and a table
// name is a value, never part of the statement.

#include <gtest/gtest.h>

#include <QSqlQueryModel>

#include <cstring>
#include <utility>

#include "storage/StoreTestHome.h"
#include "storage/csql_Database.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class ResultsAndRows : public StoreTestHome {
protected:
    void SetUp() override {
        StoreTestHome::SetUp();
        std::filesystem::create_directories(i_library);
        i_dbP = std::make_unique<csql::Database>(SuperString(i_store.c_str()));
        ASSERT_TRUE(i_dbP->IsOk());
        ASSERT_TRUE(i_dbP->Exec("CREATE TABLE t(a integer, b blob)").IsOk());
        ASSERT_TRUE(i_dbP->Exec("INSERT INTO t VALUES(1, NULL), (2, x'0102030405'), (3, NULL)").IsOk());
    }
    void TearDown() override {
        i_dbP.reset();
        StoreTestHome::TearDown();
    }

    std::unique_ptr<csql::Database> i_dbP;
};

TEST_F(ResultsAndRows, AFailedStatementIsAStatusNeverAThrow) {
    csql::Result result = i_dbP->Exec("SELEC nothing");
    EXPECT_EQ(result.GetStatus(), csql::kResult_NotRun);
    EXPECT_FALSE(result.IsOk());
    EXPECT_FALSE(result.GetErrorMsg().empty());
    EXPECT_FALSE(result.Begin());
    EXPECT_FALSE(result.Next());
    EXPECT_EQ(result.CountRows(), 0);
    EXPECT_EQ(csql::Result().GetStatus(), csql::kResult_NotRun);
}

// A step that fails on a damaged page ends the rows as their end does: the
// walks say so (and log it), and the quick check finds the damage.
TEST_F(ResultsAndRows, AWalkEndedByADamagedPageFailsAndIsNeverTakenForAllTheRows) {
    ASSERT_TRUE(i_dbP->Exec("CREATE TABLE big(a integer primary key, b text)").IsOk());
    ASSERT_TRUE(i_dbP->Exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3004) "
                            "INSERT INTO big SELECT x, printf('Song number %d of a library %s', x, "
                            "hex(zeroblob(24))) FROM c")
                    .IsOk());
    EXPECT_TRUE(i_dbP->QuickCheck());
    i_dbP.reset();
    DamageLeafPage(i_store, "big", 10);
    i_dbP = std::make_unique<csql::Database>(SuperString(i_store.c_str()));

    SuperString problem;
    EXPECT_FALSE(i_dbP->QuickCheck(&problem));
    EXPECT_FALSE(problem.empty());
    LogReader log;
    long seen = 0;
    EXPECT_FALSE(i_dbP->ExecEach("SELECT a FROM big", csql::Binds(), [&](const std::vector<QVariant>&) {
        ++seen;
        return true;
    }));
    EXPECT_GT(seen, 0);
    EXPECT_LT(seen, 3004);
    long kept = 0;
    EXPECT_FALSE(i_dbP->ExecKept("SELECT a FROM big WHERE a > ?", csql::Binds{0}, [&](qlonglong) {
        ++kept;
        return true;
    }));
    EXPECT_LT(kept, 3004);
    csql::Result result = i_dbP->Exec("SELECT a FROM big");
    long stepped = 0;
    while (result.Next()) ++stepped;
    EXPECT_LT(stepped, 3004);
    EXPECT_TRUE(result.EndedInError());
    EXPECT_EQ(log.Count("The rows of a statement ended in an error:"), 3u) << log.Text();
    // A walk stopped by its caller, or that ran to the end, is no failure.
    EXPECT_TRUE(i_dbP->ExecEach("SELECT a FROM big", csql::Binds(), [](const std::vector<QVariant>&) { return false; }));
    csql::Result small = i_dbP->Exec("SELECT a FROM t");
    while (small.Next()) {
    }
    EXPECT_FALSE(small.EndedInError());
}

TEST_F(ResultsAndRows, CountingLeavesTheQueryBeforeItsFirstRow) {
    csql::Result result = i_dbP->Exec("SELECT a FROM t ORDER BY a");
    EXPECT_EQ(result.GetStatus(), csql::kResult_Rows);
    EXPECT_EQ(result.CountRows(), 3);
    bool fetched = false;
    csql::Row first = result.GetRow(&fetched);
    EXPECT_TRUE(fetched);
    EXPECT_EQ(first.GetInt(0), 1);
    // From the cache: the cursor stays where it is.
    EXPECT_EQ(result.CountRows(), 3);
    csql::Row again = result.GetRow(&fetched);
    EXPECT_FALSE(fetched);
    EXPECT_EQ(again.GetInt(0), 1);

    EXPECT_TRUE(result.Next());
    EXPECT_TRUE(result.Next());
    EXPECT_EQ(result.GetRow().GetInt("a"), 3);
    EXPECT_FALSE(result.Next());
    EXPECT_EQ(result.GetStatus(), csql::kResult_NoRow);
    EXPECT_FALSE(result.IsOk());

    csql::Result begun = i_dbP->Exec("SELECT a FROM t ORDER BY a DESC");
    ASSERT_TRUE(begun.Begin());
    const csql::Row row = begun.GetRow(&fetched);
    EXPECT_FALSE(fetched);
    EXPECT_EQ(row.GetInt(0), 3);
    EXPECT_EQ(row.RowNumber(), 0);

    EXPECT_EQ(i_dbP->Exec("UPDATE t SET a = a + 10 WHERE a > 1").CountRows(), 2);
    EXPECT_EQ(i_dbP->Exec("SELECT a FROM t WHERE a > 100").CountRows(), 0);
}

TEST_F(ResultsAndRows, RowsAnswerByIndexAndName) {
    csql::Result result = i_dbP->Exec("SELECT a, b FROM t ORDER BY a");
    csql::Row row = result.GetRow();
    EXPECT_TRUE(row.IsOk());
    EXPECT_EQ(row.GetColumnIndex(SuperString("b")), 1);
    EXPECT_EQ(row.GetColumnIndex(SuperString("c")), -1);
    EXPECT_EQ(row.GetColumnName(0).std_str(), "a");
    EXPECT_FALSE(row.HasData(1));
    EXPECT_EQ(row.GetBlob(1), nullptr);
    EXPECT_EQ(row.GetBlobSize(1), 0);
    EXPECT_FALSE(row.HasData(7));

    ASSERT_TRUE(result.Next());
    row = result.GetRow();
    const void* bytes = row.GetBlob("b");
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(row.GetBlobSize("b"), 5);
    EXPECT_EQ(std::memcmp(bytes, "\1\2\3\4\5", 5), 0);

    const csql::Row none;
    EXPECT_FALSE(none.IsOk());
    EXPECT_EQ(none.GetInt(0), 0);
    EXPECT_TRUE(none.GetText(0).empty());
    EXPECT_EQ(none.RowNumber(), 0);
}

// A bound statement is prepared once and run again for the next run of its
// text: the values of each run are its own, and a result still being read
// keeps its rows while the text runs again.
TEST_F(ResultsAndRows, AStatementRunAgainNeverDisturbsAResultStillBeingRead) {
    const SuperString from("SELECT a FROM t WHERE a >= ? ORDER BY a");
    csql::Result first = i_dbP->Exec(from, csql::Binds{1});
    ASSERT_TRUE(first.Next());
    EXPECT_EQ(first.GetRow().GetInt(0), 1);
    {
        csql::Result second = i_dbP->Exec(from, csql::Binds{2});
        EXPECT_EQ(second.CountRows(), 2);
        ASSERT_TRUE(second.Next());
        EXPECT_EQ(second.GetRow().GetInt(0), 2);
    }
    ASSERT_TRUE(first.Next());
    EXPECT_EQ(first.GetRow().GetInt(0), 2);
    ASSERT_TRUE(first.Next());
    EXPECT_EQ(first.GetRow().GetInt(0), 3);
    EXPECT_FALSE(first.Next());
    first.Dec();

    // Both statements are idle now: each later run reads only its own rows.
    for (auto [least, rows] : {std::pair{3, 1}, std::pair{1, 3}, std::pair{4, 0}, std::pair{2, 2}}) {
        csql::Result again = i_dbP->Exec(from, csql::Binds{least});
        EXPECT_EQ(again.CountRows(), rows) << least;
        if (rows > 0) {
            EXPECT_EQ(again.GetRow().GetInt(0), least);
        }
    }

    // Too few values for the text is refused, as the first time, never run
    // with a value left from an earlier run.
    const SuperString either("SELECT a FROM t WHERE a = ? OR a = ?");
    EXPECT_EQ(i_dbP->Exec(either, csql::Binds{1, 2}).CountRows(), 2);
    EXPECT_FALSE(i_dbP->Exec(either, csql::Binds{3}).IsOk());
    EXPECT_EQ(i_dbP->Exec(either, csql::Binds{3, 3}).CountRows(), 1);

    // A refused run leaves the text as usable as before.
    ASSERT_TRUE(i_dbP->Exec("CREATE UNIQUE INDEX t_a ON t(a)").IsOk());
    const SuperString insert("INSERT INTO t(a) VALUES(?)");
    EXPECT_TRUE(i_dbP->Exec(insert, csql::Binds{4}).IsOk());
    EXPECT_FALSE(i_dbP->Exec(insert, csql::Binds{1}).IsOk());
    EXPECT_TRUE(i_dbP->Exec(insert, csql::Binds{5}).IsOk());
    EXPECT_EQ(i_dbP->Exec("SELECT group_concat(a) FROM t").GetRow().GetText(0).std_str(), "1,2,3,4,5");
}

// A result dropped part-way holds nothing of the file: a statement kept for
// its text would otherwise lock the table it stopped in.
TEST_F(ResultsAndRows, AResultLeftHalfReadLeavesTheTableFree) {
    {
        csql::Result partly = i_dbP->Exec("SELECT a FROM t WHERE a > ?", csql::Binds{0});
        ASSERT_TRUE(partly.Next());
    }
    EXPECT_TRUE(i_dbP->Exec("DROP TABLE t").IsOk());
    // The kept statement's table is gone: its next run fails plainly.
    EXPECT_FALSE(i_dbP->Exec("SELECT a FROM t WHERE a > ?", csql::Binds{0}).IsOk());
    ASSERT_TRUE(i_dbP->Exec("CREATE TABLE t(a integer)").IsOk());
    ASSERT_TRUE(i_dbP->Exec("INSERT INTO t VALUES(7)").IsOk());
    EXPECT_EQ(i_dbP->Exec("SELECT a FROM t WHERE a > ?", csql::Binds{0}).GetRow().GetInt(0), 7);
}

TEST_F(ResultsAndRows, ATableNameIsAValue) {
    EXPECT_TRUE(i_dbP->HasTable("t"));
    EXPECT_FALSE(i_dbP->HasTable("u"));
    EXPECT_FALSE(i_dbP->HasTable("t' OR '1'='1"));
    EXPECT_TRUE(i_dbP->Exec("SELECT COUNT(*) FROM t").IsOk());
}

TEST_F(ResultsAndRows, TheModelRunsABoundQuery) {
    ASSERT_NE(i_dbP->GetModel(), nullptr);
    i_dbP->setQuery("SELECT a FROM t WHERE a >= ?", csql::Binds{2});
    EXPECT_EQ(i_dbP->GetModel()->rowCount(), 2);
    i_dbP->setQuery("SELECT nothing FROM nowhere");
    EXPECT_EQ(i_dbP->GetModel()->rowCount(), 0);
}

TEST_F(ResultsAndRows, TheCallersLockIsRecursive) {
    i_dbP->Lock();
    i_dbP->Lock();
    EXPECT_FALSE(i_dbP->IsLocked()); // from the owning thread
    bool lockedElsewhere = false;
    std::thread([&] { lockedElsewhere = i_dbP->IsLocked(); }).join();
    EXPECT_TRUE(lockedElsewhere);
    i_dbP->Unlock();
    i_dbP->Unlock();
    std::thread([&] { lockedElsewhere = i_dbP->IsLocked(); }).join();
    EXPECT_FALSE(lockedElsewhere);
}

} // namespace

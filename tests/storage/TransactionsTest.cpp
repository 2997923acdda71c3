// Transactions nest per handle: only the outermost pair reaches SQLite; a
// long transaction is split every 5 s by checkpoints, on a clock the test
// moves.

#include <gtest/gtest.h>

#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

double s_now = 1000.0;
double TestClock() {
    return s_now;
}

class Transactions : public StoreTestHome {
protected:
    void SetUp() override {
        StoreTestHome::SetUp();
        s_now = 1000.0;
        SVDatabase::SetClock(&TestClock);
        i_sql = OpenStore();
        ASSERT_NE(i_sql, nullptr);
    }
    SVDatabase* i_sql = nullptr;
};

TEST_F(Transactions, OnlyTheOutermostPairIsSent) {
    ScStatementTrace trace(i_sql);
    i_sql->begin();
    i_sql->begin();
    i_sql->AddSong(1);
    EXPECT_EQ(i_sql->GetTransactionLevel(), 2);
    i_sql->commit();
    EXPECT_EQ(trace.Count("COMMIT"), 0u);
    i_sql->commit();
    EXPECT_EQ(trace.Count("BEGIN IMMEDIATE"), 1u);
    EXPECT_EQ(trace.Count("COMMIT"), 1u);
    EXPECT_EQ(i_sql->GetTransactionLevel(), 0);
}

TEST_F(Transactions, CheckpointsCommitAfterFiveSeconds) {
    ScStatementTrace trace(i_sql);
    i_sql->begin();
    i_sql->begin();
    s_now += 5.0; // not more than 5 s since the handle was made
    EXPECT_EQ(i_sql->checkpoint(), 2);
    EXPECT_EQ(trace.Count("COMMIT"), 0u);
    s_now += 0.5;
    EXPECT_EQ(i_sql->checkpoint(), 2);
    EXPECT_EQ(trace.Count("COMMIT"), 1u);
    EXPECT_EQ(trace.Count("BEGIN IMMEDIATE"), 2u);
    EXPECT_EQ(i_sql->GetTransactionLevel(), 2);
    // The clock starts again from the checkpoint.
    s_now += 4.0;
    i_sql->checkpoint();
    EXPECT_EQ(trace.Count("COMMIT"), 1u);
    i_sql->commit();
    i_sql->commit();
    EXPECT_EQ(trace.Count("COMMIT"), 2u);

    // Outside a transaction: nothing, however long it has been.
    s_now += 60;
    EXPECT_EQ(i_sql->checkpoint(), 0);
    EXPECT_EQ(trace.Statements().size(), 4u);
}

TEST_F(Transactions, AnUnmatchedCommitIsReportedAndSendsNothing) {
    RecordingPresenter alerts;
    ScStatementTrace trace(i_sql);
    i_sql->commit();
    EXPECT_TRUE(trace.Statements().empty());
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_NE(alerts.Shown()[0].find("valL >= 0"), std::string::npos);
    // The next pair is whole again.
    i_sql->begin();
    i_sql->commit();
    EXPECT_EQ(trace.Count("BEGIN IMMEDIATE"), 1u);
    EXPECT_EQ(trace.Count("COMMIT"), 1u);
}

TEST_F(Transactions, WritesOfAWorkerStayInItsOwnTransaction) {
    bool seenBeforeCommit = true;
    long before = -1, after = -1;
    OnNamedWorker("writer", [&] {
        SVDatabase* sql = SVDatabase::Get();
        sql->begin();
        sql->AddSong(9);
        // The main connection reads what is not committed yet (shared cache,
        // uncommitted reads); a separate process does not.
        seenBeforeCommit = Sqlite(i_store, "PRAGMA busy_timeout = 1; SELECT COUNT(*) FROM song") == "1";
        before = sql->size();
        sql->commit();
        after = sql->size();
    });
    EXPECT_FALSE(seenBeforeCommit);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(i_sql->size(), 1);
}

} // namespace

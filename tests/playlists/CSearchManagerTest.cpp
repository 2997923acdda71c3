// A playlist's search holding a task record lets go of it when the task
// manager deletes the record.

#include <gtest/gtest.h>

#include "playlists/CPlayList.h"
#include "playlists/CSearchManager.h"
#include "threads/CTaskMgr.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = ::testing::AddGlobalTestEnvironment(new WorkerTestEnv);

class TaskMgrTest : public ::testing::Test {
protected:
    void SetUp() override { CTaskMgr::PreAllocate(); }
    void TearDown() override { CTaskMgr::PostDispose(); }
    CTaskMgr* Mgr() { return CTaskMgr::Get(); }
};

TEST_F(TaskMgrTest, DeletingARecordTellsTheSearchThatHoldsIt) {
    CPlayList playlist;
    CSearchRec search(&playlist);
    playlist.GetSearchManager().AddSearch(&search);
    CPW_TaskRec* task = Mgr()->AddTask(SuperString("Searching").ref(), nullptr);
    search.SetTaskRec(task);
    EXPECT_EQ(task->GetOwnerPlaylist(), &playlist);
    task->Delete();
    EXPECT_EQ(search.GetTaskRec(), nullptr);
    EXPECT_EQ(Mgr()->size(), 0u);
}

} // namespace

/*
 * Tests CObjectTracker by reading what it writes to the log. SetUp notes the log's size, and each
 * test compares only the text added after it. A description piece is inserted at a chosen
 * position. UnTrack of an unknown record logs only its address. Destroying a tracker that still
 * holds records logs a report of them in tracking order.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/Log.h"
#include "support/TempLogFolder.h"
#include "threads/CObjectTracker.h"

namespace {

const std::string& LogPath() {
    static const std::string path = UseTempLogFolder();
    return path;
}
// Sets up the temporary Logs folder during static initialisation, before any test logs.
const bool s_folderReady = !LogPath().empty();

class CObjectTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s_folderReady);
        CFSetLogDuringStartup(true);
        i_start = ReadFileText(LogPath()).size();
    }
    void TearDown() override { CFSetLogDuringStartup(false); }
    std::string NewText() const { return ReadFileText(LogPath()).substr(i_start); }
    size_t i_start = 0;
};

TEST_F(CObjectTrackerTest, DescriptionsGoWhereAskedAndOutOfRangeAppends) {
    CObjectTracker tracker;
    COT_TrackRec* rec = tracker.Track("stream");
    // Position 0 puts the piece first; -1 and any position past the end append it.
    tracker.Track(rec, "[file] ", 0);
    tracker.Track(rec, " (mp3)", -1);
    tracker.Track(rec, "!", 300); // past the end: appended, never out of bounds
    EXPECT_EQ(rec->i_text, "[file] stream (mp3)!");
    tracker.UnTrack(rec);
    EXPECT_EQ(tracker.size(), 0u);
    // Each line is "     0: " followed by the message, and each Adding line names the text as it
    // was before the piece was added.
    EXPECT_EQ(NewText(), "     0: Tracking: stream\n"
                         "     0: Adding Adapter “[file] ” to stream\n"
                         "     0: Adding Adapter “ (mp3)” to [file] stream\n"
                         "     0: Adding Adapter “!” to [file] stream (mp3)\n"
                         "     0: UnTracking: [file] stream (mp3)!\n");
}

TEST_F(CObjectTrackerTest, UnknownRecordIsNamedByAddressOnly) {
    CObjectTracker tracker;
    tracker.Track("kept");
    // A record the tracker does not hold may be gone already: its text is
    // never read.
    COT_TrackRec stranger{"must not be read"};
    tracker.UnTrack(&stranger);
    EXPECT_EQ(tracker.size(), 1u);
    const std::string text = NewText();
    EXPECT_NE(text.find("     0: Could not un-track 0x"), std::string::npos);
    EXPECT_EQ(text.find("must not be read"), std::string::npos);
}

TEST_F(CObjectTrackerTest, ReportListsWhatIsLeftInOrder) {
    {
        CObjectTracker tracker;
        tracker.Track("first");
        COT_TrackRec* gone = tracker.Track("gone");
        tracker.Track("second");
        tracker.UnTrack(gone);
        // The size is taken just before the tracker is destroyed, so NewText holds only the
        // report.
        i_start = ReadFileText(LogPath()).size();
    }
    // The report is framed by two rules of 47 dashes. "gone" is missing because it was untracked.
    const std::string rule(47, '-');
    EXPECT_EQ(NewText(), "     0: " + rule + "\n" +
                             "     0: We lost track of some objects!!  Here's a list:\n"
                             "     0: first\n"
                             "     0: second\n"
                             "     0: " +
                             rule + "\n");
}

TEST_F(CObjectTrackerTest, NothingLeftMeansNoReport) {
    {
        CObjectTracker tracker;
        tracker.UnTrack(tracker.Track("a"));
        i_start = ReadFileText(LogPath()).size();
    }
    // A tracker left empty writes nothing when destroyed.
    EXPECT_EQ(NewText(), "");
}

} // namespace

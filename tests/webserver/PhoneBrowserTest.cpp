// A singer's phone, played by headless Chromium through chromedriver,
// against the real server and the pages the program ships: she signs up,
// signs in, sees the rotation and her lists, and searches the song book.
// SONVI_PHONE_SHOT names where the last screen's picture goes (by default
// the test's temporary home).

#include <gtest/gtest.h>

#include "WebPagesTestEnv.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class PhoneBrowser : public WebPagesTest {};

TEST_F(PhoneBrowser, ASingerSignsUpSignsInAndFindsHerWay) {
    CSinger* ann = Singer("Ann", "pw");
    ASSERT_TRUE(ann);
    CPlayList* rotation = NewList(kSourceDB_ROTATION, "Rotation");
    ASSERT_TRUE(rotation->AddItem1(ann->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kNoneID,
                                   long(SDB_Index_NONE), false));
    Start();
    const char* env = std::getenv("SONVI_PHONE_SHOT");
    const std::string shot = env && *env ? env : i_home + "/phone.png";
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start("/usr/bin/python3", {SONVI_PHONE_SCRIPT, QString::number(i_port), QString::fromStdString(shot),
                                      "Ann", "crazy", "Crazy Train"});
    ASSERT_TRUE(script.waitForStarted(10000));
    ASSERT_TRUE(
        PumpUntil([&] { return script.state() == QProcess::NotRunning || script.waitForFinished(5); }, 180.0));
    const std::string output = script.readAll().toStdString();
    EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(script.exitCode(), 0) << output;
    EXPECT_TRUE(std::filesystem::exists(shot));
    // The sign-up made her, with her password's digest.
    CSinger* zoe = i_db->GetSingerByName("Zoe");
    ASSERT_TRUE(zoe);
    EXPECT_EQ(std::string(zoe->GetMetaString(kSpas).utf8_cstr()), SuperString("s3cret").md5().utf8_cstr());
}

} // namespace

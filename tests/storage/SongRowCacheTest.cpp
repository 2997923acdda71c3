// Songs' values read from their rows a block at a time: the song table a save
// writes is the same as with a statement for each value, with a handful of
// statements; values written meanwhile read back as written.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/cf/CFDate.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "storage/ScSongRowCache.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr UInt32 kName = kKey("name");

class SongRowCache : public LibraryStoreHome {
protected:
    void SetUp() override {
        LibraryStoreHome::SetUp();
        i_sql = OpenStore();
        ASSERT_NE(i_sql, nullptr);
    }

    // A library song; row: whether the store has its row.
    CSong* NewSong(unsigned long id, bool row) {
        if (row) i_sql->AddSong(id);
        auto* song = new CSong(i_dbP.get(), id, kBoolValue_True);
        i_dbP->AddSong(song, id);
        return song;
    }

    // The song table of the songs as a save writes it, its values read with
    // the rows in hand or not; statements: those sent meanwhile.
    std::vector<UInt8> Table(const std::vector<CSong*>& songs, bool inHand, std::vector<std::string>* statements,
                             int* fetches = nullptr) {
        const std::string path = i_library + "/Songs.vtd";
        i_dbP->i_saveFileNum = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(i_dbP->i_saveFileNum, 0);
        i_dbP->i_loadSwapB = true;
        {
            ScStatementTrace trace(i_sql);
            std::optional<ScSongRowCache> rows;
            if (inHand) rows.emplace(i_sql);
            EXPECT_EQ(i_dbP->WriteTableHeader(UInt32(songs.size()), true), 0);
            for (CSong* song : songs) EXPECT_EQ(i_dbP->SaveSong(song, nullptr), 0);
            if (fetches) *fetches = rows ? rows->Fetches() : 0;
            *statements = trace.Statements();
        }
        ::close(i_dbP->i_saveFileNum);
        i_dbP->i_saveFileNum = -1;
        std::ifstream in(path, std::ios::binary);
        return std::vector<UInt8>(std::istreambuf_iterator<char>(in), {});
    }

    static size_t SingleValueReads(const std::vector<std::string>& statements) {
        size_t n = 0;
        for (const std::string& s : statements) n += s.rfind("SELECT `", 0) == 0;
        return n;
    }

    SVDatabase* i_sql = nullptr;
};

TEST_F(SongRowCache, ASaveWritesTheSameTableFromAFewBlocksOfRows) {
    const ustring music = FromUTF8(i_root + "/Music/Band/song.cdg").utf8();
    const ustring other = FromUTF8("/elsewhere/song.mp3").utf8();
    CFDateRef added = CFDateCreate(CFAbsoluteTime(700000000));
    std::vector<CSong*> songs;
    i_sql->begin();
    // Rows at even IDs only; songs between them have none.
    for (unsigned long n = 0; n < 600; ++n) {
        const unsigned long id = 10 + 2 * n;
        CSong* song = NewSong(id, true);
        CSongMeta* meta = song->GetMeta();
        song->SetName(FromUTF8(("Sóng " + std::to_string(n)).c_str()));
        if (n % 3) meta->SetValue(kKey("arts"), FromUTF8(("Ártist " + std::to_string(n % 7)).c_str()));
        if (n % 4) song->SetAlbum(SuperString("Album"));
        if (n % 5 == 0) meta->SetValue(kKey("genr"), SuperString("Rock"));
        if (n % 6 == 0) meta->SetValue(kKey("cmmt"), SuperString("a comment"));
        song->SetTrack(unsigned(n % 20));
        song->SetYear(short(1990 + n % 30));
        song->SetDuration(UInt32(9000 + n));
        meta->SetValue(kKey("tsng"), long(n % 9));
        song->SetRating(SInt32(n % 6));
        song->SetPitch(short(int(n % 5) - 2));
        song->SetTempo(n % 2 ? 0.9f : 1.0f);
        meta->SetValue(kKey("Frmt"), SuperString(".mp3"));
        if (n % 8 == 0) meta->SetValue(kKey("nCDG"), true);
        if (n % 2) meta->SetValue(kKey("DAdd"), added);
        if (n % 3 == 0) song->SetFilePath(SDB_SongFile_VIDEO, &music);
        if (n % 4 == 0) song->SetFilePath(SDB_SongFile_AUDIO, &other);
        if (n % 11 == 0) song->SetMissing(true);
        songs.push_back(song);
        if (n == 100) songs.push_back(NewSong(id + 1, false));
    }
    i_sql->commit();
    CFRelease(added);

    // With the rows in hand first: the save's own writes (a song's format
    // from its files) land among rows already fetched.
    std::vector<std::string> plain, inHand;
    int fetches = 0;
    i_sql->begin();
    const std::vector<UInt8> table = Table(songs, true, &inHand, &fetches);
    const std::vector<UInt8> expected = Table(songs, false, &plain);
    i_sql->commit();
    EXPECT_EQ(table, expected);
    ASSERT_GT(expected.size(), 600u * 100u);
    // A statement for each value before; three blocks of rows now, and each
    // written row read again once.
    EXPECT_GT(SingleValueReads(plain), 10 * songs.size());
    EXPECT_EQ(SingleValueReads(inHand), 0u);
    EXPECT_EQ(fetches, 3);
    size_t written = 0, readAgain = 0;
    for (const std::string& s : inHand) {
        written += s.rfind("UPDATE song SET ", 0) == 0;
        readAgain += s.rfind("SELECT * FROM song WHERE soID = ", 0) == 0;
    }
    EXPECT_GT(written, 0u);
    EXPECT_EQ(readAgain, written);

    // Out of order too, each value is the song's own.
    ScSongRowCache rows(i_sql);
    for (auto song = songs.rbegin(); song != songs.rend(); ++song) {
        SuperString name;
        const bool has = i_sql->GetAs_String((*song)->GetSongID(), kName, &name);
        EXPECT_EQ(has, (*song)->GetSongID() % 2 == 0) << (*song)->GetSongID();
        if (has) {
            EXPECT_EQ(name.std_str(), (*song)->GetName(kCS_Name_Plain).std_str());
        }
    }
}

TEST_F(SongRowCache, ValuesWrittenWhileRowsAreInHandReadBack) {
    i_sql->begin();
    for (unsigned long id : {1ul, 2ul, 3ul, 6ul}) {
        i_sql->AddSong(id);
        i_sql->SetValue(id, kName, SuperString(("Song " + std::to_string(id)).c_str()), false);
    }
    i_sql->commit();
    ScSongRowCache rows(i_sql);
    auto names = [&] {
        std::string all;
        for (unsigned long id = 1; id <= 6; ++id) {
            SuperString text;
            all += i_sql->GetAs_String(id, kName, &text) ? text.std_str() : std::string("-");
            all += id < 6 ? "," : "";
        }
        return all;
    };
    // Each write, and the names read right after it.
    const struct {
        const char* write;
        std::function<void()> apply;
        const char* names;
    } steps[] = {
        {"none", [] {}, "Song 1,Song 2,Song 3,-,-,Song 6"},
        {"a changed value", [&] { i_sql->SetValue(1, kName, SuperString("Changed"), false); },
         "Changed,Song 2,Song 3,-,-,Song 6"},
        {"a cleared value", [&] { i_sql->Delete(2, kName); }, "Changed,-,Song 3,-,-,Song 6"},
        {"a whole row gone", [&] { i_sql->Delete(3, kSVDatabase_WholeRow); }, "Changed,-,-,-,-,Song 6"},
        {"a row where there was none", [&] { i_sql->AddSong(4); }, "Changed,-,-,-,-,Song 6"},
        {"its value", [&] { i_sql->SetValue(4, kName, SuperString("New"), false); }, "Changed,-,-,New,-,Song 6"},
    };
    for (const auto& step : steps) {
        step.apply();
        EXPECT_EQ(names(), step.names) << step.write;
    }
}

} // namespace

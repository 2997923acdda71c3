// Loading a store into the library: its songs, temporary store songs purged,
// doubled sort indexes renumbered in list order; and the backup: one zipped
// copy that opens, nothing while a journal lies beside the store, and no
// file at all when the copy fails.

#include <gtest/gtest.h>

#include <QDir>

#include <chrono>
#include <filesystem>

#include "library/CSongDatabase.h"
#include "library/LibraryTestSupport.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class Loading : public LibraryStoreHome {
protected:
    // A store written through a handle of its own, closed again.
    void MakeStore(const std::string& sql) {
        ASSERT_NE(OpenStore(), nullptr);
        SVDatabase::DisposeMain();
        Sqlite(sql);
    }

};

TEST_F(Loading, SongsComeFromTheirRowsAndTemporaryStoreSongsGo) {
    MakeStore("INSERT INTO song(soID, plID, name) VALUES(5, 0, 'Five'), (900, 0, 'Nine hundred');"
              "INSERT INTO song(soID, plID, sTid) VALUES(60, 50, 50);"
              "INSERT INTO playlist VALUES(50, 1, 60, 1), (1, 1, 5, 1);");
    ASSERT_TRUE(SVDatabase::DBFile_Load(false));
    SVDatabase* sql = SVDatabase::Get();
    ASSERT_NE(sql, nullptr);

    CSong* song = i_dbP->GetSong_NoIdle(900);
    ASSERT_NE(song, nullptr);
    EXPECT_TRUE(song->GetMeta()->i_pulledB.Get());
    EXPECT_NE(i_dbP->GetSong_NoIdle(5), nullptr);
    EXPECT_EQ(i_dbP->GetSong_NoIdle(60), nullptr);
    EXPECT_GT(i_dbP->NewID(), 900u);
    EXPECT_EQ(sql->size(), 2);
    EXPECT_EQ(sql->PlaylistSize(50), 0);
    EXPECT_EQ(sql->PlaylistSize(1), 1);
}

TEST_F(Loading, DoubledSortIndexesAreRenumberedInListOrder) {
    MakeStore("INSERT INTO playlist VALUES"
              "(7, 30, 1, 1), (7, 10, 2, 1), (7, 20, 3, 2),"  // 1, 1, 2
              "(8, 5, 1, 0), (8, 6, 2, 0), (8, 4, 3, 3),"     // starts with 0: left alone
              "(9, 2, 1, 2), (9, 1, 2, 1),"                   // nothing doubled
              "(1, 1, 1, 1), (1, 2, 2, 1);");                 // the library is never touched
    ASSERT_TRUE(SVDatabase::DBFile_Load(false));
    SVDatabase::DisposeMain();
    EXPECT_EQ(Sqlite("SELECT plID || ':' || piIx || '=' || stIx FROM playlist ORDER BY plID, piIx"),
              "1:1=1\n1:2=1\n"
              "7:10=1\n7:20=3\n7:30=2\n"
              "8:4=3\n8:5=0\n8:6=0\n"
              "9:1=1\n9:2=2");
}

TEST_F(Loading, WithMusicStoresOffStoreSongsStayOutOfTheLibrary) {
    i_prefsP->SetValue("Enable Music Stores", false);
    MakeStore("INSERT INTO song(soID, plID) VALUES(3, 0), (4, 77);");
    ASSERT_TRUE(SVDatabase::DBFile_Load(false));
    EXPECT_NE(i_dbP->GetSong_NoIdle(3), nullptr);
    EXPECT_EQ(i_dbP->GetSong_NoIdle(4), nullptr);
    EXPECT_EQ(SVDatabase::Get()->size(), 2);
}

TEST_F(Loading, WithoutAFileThereIsNoStore) {
    EXPECT_FALSE(SVDatabase::DBFile_Load(false));
    EXPECT_EQ(SVDatabase::Get(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(i_store));
    ASSERT_TRUE(SVDatabase::DBFile_Load(true));
    EXPECT_TRUE(std::filesystem::exists(i_store));
}

TEST_F(Loading, ALibraryWithoutAStoreIsConverted) {
    CPlayList* library = NewList(kSourceDB_LIBRARY, 1);
    CPlayList* party = NewList(kSourceDB_PLAYLIST, 20);
    for (unsigned long id : {5ul, 6ul}) {
        auto* song = new CSong(i_dbP.get(), id, kBoolValue_False);
        song->GetMeta()->SetValue(kKey("arts"), SuperString(id == 5 ? "ABBA" : "O'Brien"));
        song->GetMeta()->SetValue(kKey("trak"), long(id));
        i_dbP->AddSong(song, id);
        AddItem(library, id);
    }
    AddItem(party, 6);
    ASSERT_FALSE(std::filesystem::exists(i_store));

    SVDatabase::Convert();
    ASSERT_NE(SVDatabase::Get(), nullptr);
    SVDatabase::DisposeMain();
    EXPECT_EQ(Sqlite("SELECT soID, arts, trak FROM song ORDER BY soID"), "5|ABBA|5\n6|O'Brien|6");
    EXPECT_EQ(Sqlite("SELECT text FROM search ORDER BY soid"), "ABBA\nO'Brien");
    EXPECT_EQ(Sqlite("SELECT plID || ':' || soID || '@' || stIx FROM playlist ORDER BY plID, soID"),
              "1:5@1\n1:6@2\n20:6@1");

    // A store there: nothing more is done.
    Sqlite("DELETE FROM playlist");
    SVDatabase::Convert();
    EXPECT_EQ(SVDatabase::Get(), nullptr);
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM playlist"), "0");
}

// A library store of many songs with two backups: an older one of two
// songs and a newer one of them all.
class DamagedStore : public Loading {
protected:
    static constexpr long kSongs = 3004;
    void MakeBackedUpStore() {
        SVDatabase* sql = OpenStore();
        ASSERT_NE(sql, nullptr);
        sql->begin();
        for (unsigned long id = 1; id <= 2; ++id) sql->AddSong(id);
        sql->commit();
        SVDatabase::Backup();
        const std::string folder = i_library + "/Songs.vsql [Backups]";
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            std::filesystem::last_write_time(entry.path(),
                                              std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
        sql->begin();
        for (unsigned long id = 3; id <= kSongs; ++id) {
            sql->AddSong(id);
            sql->SetValue(id, kKey("name"), SuperString().ssprintf("Song number %lu of the library", id), false);
        }
        sql->commit();
        SVDatabase::Backup();
        SVDatabase::DisposeMain();
    }
};

// A store with one damaged page is refused whole before anything reads or
// writes it: set aside as it is, and the newest backup takes its place,
// with one alert; never a part of the library taken for all of it.
TEST_F(DamagedStore, IsSetAsideAsItIsAndItsNewestBackupTakesItsPlace) {
    MakeBackedUpStore();
    DamageLeafPage(i_store, "song", 10);
    const std::string damaged = FileBytes(i_store);
    RecordingPresenter alerts;
    ASSERT_TRUE(SVDatabase::DBFile_Load(false));
    ASSERT_NE(SVDatabase::Get(), nullptr);
    EXPECT_EQ(i_dbP->i_songMap.size(), size_t(kSongs));
    EXPECT_EQ(SVDatabase::Get()->size(), kSongs);
    EXPECT_EQ(FileBytes(i_store + ".damaged"), damaged);
    ASSERT_TRUE(PumpUntil([&] { return alerts.Count() == 1; }));
    PumpFor(0.05);
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_NE(alerts.Shown()[0].find("\u201cSongs.vsql.damaged\u201d, and the library was loaded from the newest backup"),
              std::string::npos)
        << alerts.Shown()[0];
}

TEST_F(DamagedStore, WithoutABackupTheLibraryLoadsAsForALostStore) {
    MakeBackedUpStore();
    std::filesystem::remove_all(i_library + "/Songs.vsql [Backups]");
    // A second refusal takes a name of its own; the first stays.
    MakeFile(i_store + ".damaged", "earlier");
    DamageLeafPage(i_store, "song", 10);
    const std::string damaged = FileBytes(i_store);
    RecordingPresenter alerts;
    EXPECT_FALSE(SVDatabase::DBFile_Load(false));
    EXPECT_EQ(SVDatabase::Get(), nullptr);
    EXPECT_EQ(i_dbP->i_songMap.size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(i_store));
    EXPECT_EQ(FileBytes(i_store + ".damaged"), "earlier");
    EXPECT_EQ(FileBytes(i_store + ".damaged 2"), damaged);
    ASSERT_TRUE(PumpUntil([&] { return alerts.Count() == 1; }));
    EXPECT_NE(alerts.Shown()[0].find("no backup of it could be restored"), std::string::npos) << alerts.Shown()[0];
}

// A backup that cannot be restored is said so once and not offered again:
// the chooser, which takes the newest, would take it for ever.
TEST_F(DamagedStore, ABackupThatCannotBeRestoredIsNotOfferedAgain) {
    MakeBackedUpStore();
    const std::string folder = i_library + "/Songs.vsql [Backups]";
    std::filesystem::remove_all(folder);
    MakeFile(folder + "/Songs.zip", "not a zip");
    DamageLeafPage(i_store, "song", 10);
    RecordingPresenter alerts;
    EXPECT_FALSE(SVDatabase::DBFile_Load(false));
    EXPECT_EQ(SVDatabase::Get(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return alerts.Count() == 2; }));
    EXPECT_EQ(alerts.Shown()[0].rfind("This backup could not be restored.", 0), 0u) << alerts.Shown()[0];
    EXPECT_NE(alerts.Shown()[1].find("no backup of it could be restored"), std::string::npos) << alerts.Shown()[1];
}

// A schema that cannot be made is taken back: the refused store is never
// written.
TEST_F(Loading, AStoreWhoseSchemaFailsIsLeftAsItWas) {
    MakeStore("DROP INDEX IDX_name; ALTER TABLE song DROP COLUMN name; CREATE INDEX IDX_name ON playlist(plID);");
    const std::string before = FileBytes(i_store);
    EXPECT_FALSE(SVDatabase::DBFile_Load(false));
    EXPECT_EQ(SVDatabase::Get(), nullptr);
    EXPECT_EQ(FileBytes(i_store), before);
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM pragma_table_info('song') WHERE name = 'name'"), "0");
}

// A store that is sound page by page but refused later in the load (its
// playlist table lacks a column the load reads) stays byte for byte as it
// came: neither the schema's upgrade nor the purge of temporary store songs
// is kept, and the songs made from it go again without deleting their rows.

TEST_F(Loading, AStoreRefusedAfterItsSongsWereMadeIsSetAsideAsItCame) {
    MakeStore("DROP INDEX IDX_name; ALTER TABLE song DROP COLUMN name;"
              "ALTER TABLE playlist RENAME COLUMN stIx TO stIh;"
              "INSERT INTO song(soID, plID) VALUES(5, 0), (6, 0);"
              "INSERT INTO song(soID, plID, sTid) VALUES(60, 50, 50);"
              "INSERT INTO playlist VALUES(50, 1, 60, 1), (1, 1, 5, 1);");
    const std::string before = FileBytes(i_store);
    RecordingPresenter alerts;
    EXPECT_FALSE(SVDatabase::DBFile_Load(false));
    EXPECT_EQ(SVDatabase::Get(), nullptr);
    EXPECT_EQ(i_dbP->i_songMap.size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(i_store));
    EXPECT_TRUE(FileBytes(i_store + ".damaged") == before);
    EXPECT_EQ(Sqlite(i_store + ".damaged", "SELECT soID FROM song ORDER BY soID"), "5\n6\n60");
    ASSERT_TRUE(PumpUntil([&] { return alerts.Count() == 1; }));
    EXPECT_NE(alerts.Shown()[0].find("no backup of it could be restored"), std::string::npos) << alerts.Shown()[0];
}

class StoreBackups : public StoreTestHome {
protected:
    std::string Folder() { return i_library + "/Songs.vsql [Backups]"; }
    QStringList Files() { return QDir(QString::fromStdString(Folder())).entryList(QDir::Files | QDir::Hidden); }
    static std::string Run(const QString& program, const QStringList& args) {
        QProcess tool;
        tool.start(program, args);
        EXPECT_TRUE(tool.waitForFinished(20000));
        return tool.readAllStandardOutput().toStdString();
    }
};

TEST_F(StoreBackups, ABackupIsOneZippedCopyThatOpens) {
    SVDatabase* sql = OpenStore();
    ASSERT_NE(sql, nullptr);
    sql->AddSong(11);
    sql->SetValue(11, kKey("name"), SuperString("Kept"), false);
    SVDatabase::Backup();
    ASSERT_EQ(Files(), QStringList{"Songs.zip"});
    const QString zip = QString::fromStdString(Folder()) + "/Songs.zip";
    const std::string listing = Run("unzip", {"-Z1", zip});
    EXPECT_EQ(listing, "Songs.vsql\n");
    const std::string out = i_root + "/restored";
    std::filesystem::create_directories(out);
    Run("unzip", {"-q", zip, "-d", QString::fromStdString(out)});
    EXPECT_EQ(Sqlite(out + "/Songs.vsql", "SELECT name FROM song WHERE soID = 11"), "Kept");

    // A second backup takes a name of its own.
    SVDatabase::Backup();
    EXPECT_EQ(Files().size(), 2);
}

TEST_F(StoreBackups, NothingWhileTheJournalLiesBesideTheStore) {
    ASSERT_NE(OpenStore(), nullptr);
    MakeFile(i_store + "-journal", "");
    SVDatabase::Backup();
    EXPECT_FALSE(std::filesystem::exists(Folder()));
}

TEST_F(StoreBackups, AFailedCopyLeavesNoFileBehind) {
    SVDatabase* sql = OpenStore();
    ASSERT_NE(sql, nullptr);
    // SQLite refuses to copy a database from within a transaction.
    sql->begin();
    int status = 0;
    try {
        SVDatabase::Backup();
    } catch (int err) {
        status = err;
    }
    sql->commit();
    EXPECT_NE(status, 0);
    EXPECT_TRUE(Files().isEmpty()) << Files().join(", ").toStdString();
}

} // namespace

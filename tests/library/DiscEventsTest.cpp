// Discs coming and going: disc events handled in order on the main thread,
// a disc image mounted as a CD list with one song per track, the volumes
// that never make one, and the list saved and removed when the disc goes.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/sysmacros.h>

#include "discs/CDiscInfo.h"
#include "discs/CDiscReader.h"
#include "files/CFileRef.h"
#include "files/FileTestTools.h"
#include "files/Volumes.h"
#include "platform/disc/OpticalMedia.h"
#include "playlists/VenueTestHome.h"
#include "prefs/LibraryFolders.h"
#include "support/FakeCdDrive.h"
#include "support/FileEnvironment.h"
#include "threads/CTaskMgr.h"

namespace {

// Never read; its initialiser hands a WorkerTestEnv to SONVI_FILE_ENVIRONMENT before any test in
// this file runs.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// The volume number a mounted disc image is looked up by, both in MountImage and in the events the
// tests post for the image.
constexpr short kBinImage = -32768;

// A library that records the disc events as they arrive and as they are
// handled, and whose disc names may list more tracks than the disc has.
class DiscLibrary : public TestLibrary {
public:
    // One handled event: its kind and volume, whether it ran on the main thread, and whether
    // another CB_DiscEvent was still inside the base handler when it began.
    struct Handled {
        int kind;
        short volume;
        bool onMain;
        bool overlapped;
    };
    // Can be called from any thread. The arrival list built here is the order that the handling
    // order is checked against.
    void DiscEvent(int kind, short volume) override {
        // Queued under the same lock that orders the arrivals.
        std::lock_guard lock(i_mutex);
        // The arrival is recorded before the base call, so an event is always listed as arrived
        // before it can be handled.
        i_arrived.emplace_back(kind, volume);
        TestLibrary::DiscEvent(kind, volume);
    }
    // The exchange sets the in-handler flag and returns its old value, so overlapped is true only
    // if another call was inside the base handler at that moment. The flag is cleared before the
    // lock is taken, so the lock is never held while the base handler runs.
    void CB_DiscEvent(int kind, short volume) override {
        const bool overlapped = i_inEventB.exchange(true);
        TestLibrary::CB_DiscEvent(kind, volume);
        i_inEventB = false;
        std::lock_guard lock(i_mutex);
        i_handled.push_back({kind, volume, IsMainThread(), overlapped});
    }
    // Pads the looked-up disc record with i_extraRecords tracks titled Bonus, numbered after the
    // last one. With three tracks and two extras, they become tracks 4 and 5. The base call's
    // status is returned unchanged.
    int GetDiscInfo(CDiscInfo& info, bool* found) override {
        const int err = TestLibrary::GetDiscInfo(info, found);
        for (int i = 0; i < i_extraRecords; ++i) {
            FDB_Entry extra;
            extra.trackNumber = uint32_t(info.i_rec.tracks.size() + 1);
            extra.title = "Bonus";
            info.i_rec.tracks.push_back(extra);
        }
        return err;
    }
    // Records each notice meant for the burn dialog without calling the base version.
    void PostBurnDiscEvent(int kind, short volume) override { i_burnEvents.emplace_back(kind, volume); }

    // Locked because the handled list grows on the main thread while other threads may ask for its
    // size.
    size_t HandledCount() {
        std::lock_guard lock(i_mutex);
        return i_handled.size();
    }

    std::mutex i_mutex;
    std::vector<std::pair<int, short>> i_arrived;
    std::vector<Handled> i_handled;
    // Set while a CB_DiscEvent call is inside the base handler.
    std::atomic<bool> i_inEventB{false};
    // The number of padding tracks GetDiscInfo adds; 0 leaves disc records as the base returns
    // them.
    int i_extraRecords = 0;
    std::vector<std::pair<int, short>> i_burnEvents;
};

class DiscEvents : public VenueTestHome {
protected:
    // Every fixture library is a DiscLibrary, which is what makes the static_cast in Db() valid.
    std::unique_ptr<TestLibrary> MakeLibrary() override { return std::make_unique<DiscLibrary>(); }
    DiscLibrary& Db() { return static_cast<DiscLibrary&>(*i_db); }

    void SetUp() override {
        VenueTestHome::SetUp();
        ScKeepShortcutExt_Alloc();
    }
    // The drain comes first, so no queued event reaches a library whose CD lists are gone. After
    // DiscEvent_PostDispose, each CD list is emptied before it is deleted, and the base teardown
    // comes last.
    void TearDown() override {
        // Events still queued are handled before the library goes.
        PumpUntil([&] { return Db().HandledCount() == Db().i_arrived.size(); });
        CSongDatabase::DiscEvent_PostDispose();
        for (CPlayList* list : i_db->GetCDLists()) {
            list->RemoveAll();
            delete_CPlayLstP(list);
        }
        VenueTestHome::TearDown();
    }

    // A disc image of three tracks starting at 00:00:00, 00:02:00 and
    // 00:05:00, 600 sectors in all, with its sheet beside it.
    std::string WriteImage(const std::string& name = "Disc") {
        const std::string bin = i_root + "/images/" + name + ".bin";
        MakeFile(bin, "");
        // Each sector is 2448 bytes: 2352 of audio and 96 of subcode, as CDG tracks are stored.
        std::filesystem::resize_file(bin, 600 * 2448);
        // Cue times are minutes:seconds:frames at 75 frames a second. So the tracks start at
        // sectors 0, 150 and 375 and last 150, 225 and 225 sectors out of 600.
        MakeFile(i_root + "/images/" + name + ".cue",
                 "FILE \"" + name + ".bin\" BINARY\n"
                 "  TRACK 01 CDG\n    INDEX 01 00:00:00\n"
                 "  TRACK 02 CDG\n    INDEX 01 00:02:00\n"
                 "  TRACK 03 CDG\n    INDEX 01 00:05:00\n");
        return bin;
    }

    // Mounts the image as the library does a disc image added as a file.
    CPlayList* MountImage(const std::string& bin) {
        // Calls the base class's AddFile_AsDisc directly, past any override. A non-zero status
        // means no list; otherwise the list is found by the image's volume number.
        if (i_db->CSongDatabase::AddFile_AsDisc(RefOf(bin), false) != 0) return nullptr;
        return i_db->GetSourceByVolRefNum(kBinImage);
    }

    void Post(int kind, short volume) { i_db->DiscEvent(kind, volume); }
    // Counts handled events over the whole test, so each call passes the running total it waits
    // for, not the number posted since the last call.
    bool Drain(size_t handled) {
        return PumpUntil([&] { return Db().HandledCount() >= handled; });
    }

    // Callers assert that the result is non-zero before posting for it.
    static short VolumeOf(const char* path) { return CFileRef(SuperString(path)).VolRefNum(); }

    struct SongFacts {
        std::string name;
        long track;
        UInt32 start;
        UInt32 duration;
        unsigned long owner;
    };
    // Reads each slot's song in slot order and skips empty slots. An item whose song is missing
    // fails the test, but the rest are still read.
    std::vector<SongFacts> Songs(CPlayList* list) {
        std::vector<SongFacts> facts;
        std::vector<CPlayListItem*> slots;
        EXPECT_EQ(list->GetItemSlots(slots), 0);
        for (CPlayListItem* item : slots) {
            if (!item) continue;
            CSong* song = i_db->GetSong_NoIdle(item->GetItemID());
            if (!song) {
                ADD_FAILURE() << "an item without its song";
                continue;
            }
            facts.push_back({song->GetName(kCS_Name_Plain).utf8_cstr(), long(song->GetTrack()), song->GetStart(),
                             song->GetDuration(), song->GetOwnerPlayListID()});
        }
        return facts;
    }
    // The songs' tracks, starts, lengths and owner as expected; names too
    // where one is expected.
    static void ExpectSongs(const std::vector<SongFacts>& songs, const std::vector<SongFacts>& expected) {
        ASSERT_EQ(songs.size(), expected.size());
        for (size_t i = 0; i < songs.size(); ++i) {
            SCOPED_TRACE(i);
            // An empty expected name skips the name check; the drive-disc test uses this.
            if (!expected[i].name.empty()) EXPECT_EQ(songs[i].name, expected[i].name);
            EXPECT_EQ(songs[i].track, expected[i].track);
            EXPECT_EQ(songs[i].start, expected[i].start);
            EXPECT_EQ(songs[i].duration, expected[i].duration);
            EXPECT_EQ(songs[i].owner, expected[i].owner);
        }
    }
    // The folder the library writes a removed disc's list into; a failing lookup fails the test.
    static std::string CDsFolder() {
        FSRef folder;
        EXPECT_EQ(Get_CDs_Folder(&folder), 0);
        return folder.path;
    }
};

TEST_F(DiscEvents, ADiscImageMountsAsACdListWithOneSongPerTrack) {
    const std::string bin = WriteImage();
    CPlayList* disc = MountImage(bin);
    ASSERT_NE(disc, nullptr);
    EXPECT_TRUE(disc->Is_CD_PlayList());
    EXPECT_TRUE(disc->Is_CD_BinCue());
    EXPECT_EQ(disc->GetName().std_str(), "Audio CD");
    EXPECT_EQ(disc->GetXmlFile().path, bin);
    // Durations follow from the image: track 3 runs from sector 375 to the end at 600, giving 225.
    // Every song is owned by the disc list.
    ExpectSongs(Songs(disc), {{"01 Audio Track", 1, 0, 150, disc->GetID()},
                              {"02 Audio Track", 2, 150, 225, disc->GetID()},
                              {"03 Audio Track", 3, 375, 225, disc->GetID()}});
    // The disc's songs are its own, not the library list's.
    EXPECT_EQ(i_library->size(), 0u);
}

TEST_F(DiscEvents, OneTrackNameTooManyIsDroppedTwoRefuseTheDisc) {
    struct Case {
        int extra;
        size_t songs; // 0: no list
    };
    // The image has three tracks. One padding record still gives three songs, with the last
    // keeping its generated name; two padding records refuse the disc.
    const Case cases[] = {{0, 3}, {1, 3}, {2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        Db().i_extraRecords = c.extra;
        // The song IDs before the mount, compared afterwards to show that a refused disc added
        // none.
        std::vector<unsigned long> before;
        i_db->GetAllSongsVec(before);
        // WriteImage rewrites the same files each round. The previous round's list has been
        // deleted, so every mount starts with no CD list.
        CPlayList* disc = MountImage(WriteImage());
        if (c.songs == 0) {
            EXPECT_EQ(disc, nullptr);
            EXPECT_TRUE(i_db->GetCDLists().empty());
            // Nothing of the refused disc stays in the library.
            std::vector<unsigned long> after;
            i_db->GetAllSongsVec(after);
            EXPECT_EQ(after, before);
            continue;
        }
        ASSERT_NE(disc, nullptr);
        const std::vector<SongFacts> songs = Songs(disc);
        ASSERT_EQ(songs.size(), c.songs);
        EXPECT_EQ(songs.back().name, "03 Audio Track");
        // Removed here so the next case mounts the image as a new disc.
        disc->RemoveAll();
        delete_CPlayLstP(disc);
    }
}

TEST_F(DiscEvents, EventsFromTwoThreadsAreHandledInTheirOrderOnTheMainThread) {
    CPlayList* disc = MountImage(WriteImage());
    ASSERT_NE(disc, nullptr);
    const short root = VolumeOf("/");
    ASSERT_NE(root, 0);
    // Each thread posts 20 mount events. DiscLibrary records arrivals under its lock, so i_arrived
    // is one interleaving of both threads' posts.
    std::thread a([&] {
        for (int i = 0; i < 20; ++i) Post(1, root);
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i) Post(1, kBinImage);
    });
    a.join();
    b.join();
    // All 40 events must be handled, in exactly the arrival order, each on the main thread and
    // none inside another.
    ASSERT_TRUE(Drain(40));
    std::vector<std::pair<int, short>> handled;
    for (const DiscLibrary::Handled& h : Db().i_handled) {
        EXPECT_TRUE(h.onMain);
        EXPECT_FALSE(h.overlapped);
        handled.emplace_back(h.kind, h.volume);
    }
    EXPECT_EQ(handled, Db().i_arrived);
    // Mounts of a disc that has its list only tell the burn dialog.
    const std::vector<std::pair<int, short>> notices(20, {1, kBinImage});
    EXPECT_EQ(Db().i_burnEvents, notices);
    // The image's list is still the one mounted before, with its three songs, so repeated mounts
    // neither replace it nor add another.
    ASSERT_EQ(i_db->GetCDLists().size(), 1u);
    EXPECT_EQ(i_db->GetCDLists()[0], disc);
    EXPECT_EQ(Songs(disc).size(), 3u);
}

TEST_F(DiscEvents, VolumesThatNeverHoldADiscMakeNoList) {
    // Mount events for real system volumes, then an unmount of the root: five events in all, none
    // of which may make a list or a burn notice.
    for (const char* path : {"/", "/proc", "/sys", "/dev"}) {
        SCOPED_TRACE(path);
        const short volume = VolumeOf(path);
        ASSERT_NE(volume, 0);
        Post(1, volume);
    }
    Post(2, VolumeOf("/"));
    ASSERT_TRUE(Drain(5));
    EXPECT_TRUE(i_db->GetCDLists().empty());
    EXPECT_TRUE(Db().i_burnEvents.empty());

    struct Case {
        const char* mountPoint;
        const char* type;
        bool ignored;
    };
    // The table expects the root, /home, /boot and the pseudo and network mounts to be ignored,
    // while an iso9660 disc, a vfat stick under /media and /home/kj are not. /boot and the stick
    // share vfat, and /home and /home/kj share ext4, so the type alone never decides.
    const Case cases[] = {
        {"/", "ext4", true},           {"/home", "ext4", true},          {"/boot", "vfat", true},
        {"/net", "autofs", true},      {"/proc", "proc", true},          {"/run", "tmpfs", true},
        {"/mnt/share", "nfs4", true},  {"/mnt/nas", "cifs", true},       {"/mnt/far", "fuse.sshfs", true},
        {"/media/kj/DISC", "iso9660", false}, {"/media/kj/STICK", "vfat", false}, {"/home/kj", "ext4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mountPoint);
        EXPECT_EQ(CSongDatabase::IsIgnoredVolume(c.mountPoint, c.type), c.ignored);
    }
}

TEST_F(DiscEvents, AnUnmountSavesTheDiscsListAndRemovesItWithItsSongs) {
    CPlayList* disc = MountImage(WriteImage());
    ASSERT_NE(disc, nullptr);
    std::vector<unsigned long> songIDs;
    std::vector<CPlayListItem*> slots;
    // The disc's song IDs are taken now so that, after the unmount, each can be checked as gone
    // from the library.
    ASSERT_EQ(disc->GetItemSlots(slots), 0);
    for (CPlayListItem* item : slots)
        if (item) songIDs.push_back(item->GetItemID());
    ASSERT_EQ(songIDs.size(), 3u);

    // A volume without a list: nothing.
    Post(2, VolumeOf("/"));
    Post(2, kBinImage);
    ASSERT_TRUE(Drain(2));
    // After the image's unmount, its list, its source and all three songs are gone. The burn
    // dialog is told once, and the list has been written to the CDs folder under its name.
    EXPECT_TRUE(i_db->GetCDLists().empty());
    EXPECT_EQ(i_db->GetSourceByVolRefNum(kBinImage), nullptr);
    for (unsigned long id : songIDs) EXPECT_EQ(i_db->GetSong_NoIdle(id), nullptr) << id;
    EXPECT_EQ(Db().i_burnEvents, (std::vector<std::pair<int, short>>{{2, kBinImage}}));
    const std::string saved = ReadAll(CDsFolder() + "/Audio CD.xml");
    for (const char* title : {"01 Audio Track", "02 Audio Track", "03 Audio Track"})
        EXPECT_NE(saved.find(title), std::string::npos) << title;
}

// A drive holding an audio disc, which is a volume of its own: the drive
// listed by udev, answering under its name.
class DriveDiscEvents : public DiscEvents {
protected:
    // Sets up a fake drive: an empty node file, a drive lister that returns only that drive, the
    // table-of-contents reader, and a FakeCdDrive registered under the drive's name. The volume
    // comes from the same device number the lister reports.
    void SetUp() override {
        DiscEvents::SetUp();
        s_node = i_root + "/fake-sr4";
        MakeFile(s_node, "");
        // The previous lister is kept so TearDown can put it back.
        i_previousLister = SetOpticalDriveLister([] {
            OpticalDriveInfo drive;
            drive.bsdName = SuperString("fake-sr4");
            drive.devNode = FromUTF8(s_node);
            drive.devNum = makedev(11, 4);
            drive.hasMedia = drive.isCD = true;
            drive.audioTracks = 3;
            return std::vector<OpticalDriveInfo>{drive};
        });
        InstallDiscTocReader();
        i_drive = std::make_shared<FakeCdDrive>();
        // Track starts of 0, 1000 and 2500, with the disc ending at 4000, give durations of 1000,
        // 1500 and 1500.
        i_drive->SetTracks({0, 1000, 2500}, 4000);
        i_drive->Register("fake-sr4");
        i_volume = FSAudioCDVolume(makedev(11, 4));
    }
    // The base teardown runs first, so queued events are handled and the disc's lists deleted
    // while the fake drive is still registered. The remaining steps undo SetUp in reverse.
    void TearDown() override {
        DiscEvents::TearDown();
        i_drive->Unregister();
        SetDiscTocReader(nullptr);
        SetOpticalDriveLister(i_previousLister);
    }

    // Static because the lister lambda captures nothing and can reach the node path only this way.
    static inline std::string s_node;
    OpticalDriveLister i_previousLister = nullptr;
    std::shared_ptr<FakeCdDrive> i_drive;
    short i_volume = 0;
};

TEST_F(DriveDiscEvents, AnAudioDiscInADriveMountsOnceAndGoesWithItsVolume) {
    Post(1, i_volume);
    ASSERT_TRUE(Drain(1));
    CPlayList* disc = i_db->GetSourceByVolRefNum(i_volume);
    ASSERT_NE(disc, nullptr);
    EXPECT_FALSE(disc->Is_CD_BinCue());
    EXPECT_EQ(disc->GetName().std_str(), "Audio CD");
    // Names are left unchecked here; starts and durations come straight from the fake drive's
    // track table.
    ExpectSongs(Songs(disc), {{"", 1, 0, 1000, disc->GetID()},
                              {"", 2, 1000, 1500, disc->GetID()},
                              {"", 3, 2500, 1500, disc->GetID()}});
    EXPECT_EQ(Db().i_burnEvents, (std::vector<std::pair<int, short>>{{1, i_volume}}));

    // Told again (start-up and the drive's monitor both tell of it): the
    // list stays as it is.
    Post(1, i_volume);
    ASSERT_TRUE(Drain(2));
    ASSERT_EQ(i_db->GetCDLists().size(), 1u);
    EXPECT_EQ(i_db->GetCDLists()[0], disc);
    EXPECT_EQ(Songs(disc).size(), 3u);

    Post(2, i_volume);
    // The unmount removes the list and writes it to the CDs folder under the disc's name.
    ASSERT_TRUE(Drain(3));
    EXPECT_TRUE(i_db->GetCDLists().empty());
    EXPECT_TRUE(std::filesystem::exists(CDsFolder() + "/Audio CD.xml"));
    // The same drive's next disc is new again.
    Post(1, i_volume);
    ASSERT_TRUE(Drain(4));
    EXPECT_EQ(i_db->GetCDLists().size(), 1u);
}

TEST_F(DriveDiscEvents, ADiscNamedWithTwoTracksTooManyOrWithoutATableOfContentsMakesNoList) {
    // Two padding records are more than the disc accepts, so no list is made. Then, with no
    // padding but the fake drive's full table of contents emptied, the mount still makes none.
    Db().i_extraRecords = 2;
    Post(1, i_volume);
    ASSERT_TRUE(Drain(1));
    EXPECT_TRUE(i_db->GetCDLists().empty());
    i_drive->SetFullToc({});
    Db().i_extraRecords = 0;
    Post(1, i_volume);
    ASSERT_TRUE(Drain(2));
    EXPECT_TRUE(i_db->GetCDLists().empty());
}

TEST_F(DiscEvents, AtShutdownEveryCdListsRipIsAbortedAtOnce) {
    CPlayList* disc = MountImage(WriteImage());
    ASSERT_NE(disc, nullptr);
    ASSERT_FALSE(disc->IsAbortRequested());
    // Collects the log around AbortRips. Both abort lines must appear, the start before the end,
    // and the disc list's abort flag must be set.
    LogReader log;
    i_db->AbortRips();
    EXPECT_TRUE(disc->IsAbortRequested());
    const std::string text = log.Text();
    const size_t start = text.find("Initiating rip abort"), end = text.find("Finalizing rip abort");
    EXPECT_NE(start, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    EXPECT_LT(start, end);
}

} // namespace

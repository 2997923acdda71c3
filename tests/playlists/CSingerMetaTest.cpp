// A singer's metadata: renaming his folder with his name, the question
// before the singer on turn is marked absent, his settings per song (the
// shared defaults, the file's dictionary form in both versions) and the row
// that shows the song he sings next.

#include <gtest/gtest.h>

#include <filesystem>

#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "files/FileUtils.h"
#include "foundation/CFDictUtils.h"
#include "foundation/FourCharCodes.h"
#include "foundation/ScCFTypeRef.h"
#include "playlists/VenueTestHome.h"
#include "songs/CSingerMeta.h"
#include "songs/CSongMeta.h"
#include "songs/SongsTestTools.h"
#include "support/FileEnvironment.h"
#include "support/RecordingQuestion.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr UInt32 kKey_Tempo = FourCC("TMPO");
constexpr UInt32 kKey_Pitch = FourCC("PICH");
constexpr UInt32 kKey_Singer = FourCC("SNGR");

// A song that notes the tempo handed to it as it plays.
class TempoSong : public TestSong {
public:
    // Each call appends, so the vector records both how many tempo changes arrived and in what
    // order; SettingsPerSong expects exactly one entry after a single SetTempo.
    void TempoChanged(float tempo) override { i_tempos.push_back(tempo); }
    std::vector<float> i_tempos;
};

class SingerMeta : public VenueTestHome {
protected:
    CSinger* NewSinger(const char* name) { return i_db->NewSinger(SuperString(name), true); }
    // The listing is sorted so that two listings compare equal whatever order
    // std::filesystem::directory_iterator yields, which the standard leaves unspecified.
    std::vector<std::string> FoldersInSingers() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(SingersFolder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // What Python's plistlib reads of a dictionary written as our plist file.
    std::string PythonView(CFDictionaryRef dict) {
        // Every call writes to the same fixed path under i_root, so each call replaces the
        // previous file; the empty text is overwritten by Write_PList.
        const std::string path = MakeFile(i_root + "/Singer Songs.xml", "");
        FSRef file = *CFileRef(FromUTF8(path)).refP();
        EXPECT_EQ(Write_PList(dict, &file, CPlistFormat()), 0);
        QByteArray out, err;
        // The script prints the dictionary's items sorted by key with end='' so no newline
        // follows, which lets callers compare the whole output exactly, e.g. "[('Singer Song List
        // Version', 2)]".
        const char* script = "import plistlib, sys\n"
                             "print(sorted(plistlib.load(open(sys.argv[1], 'rb')).items()), end='')\n";
        // If the tool fails, its stderr is appended to the failure message.
        EXPECT_EQ(RunTool("python3", {"-c", script, QString::fromStdString(path)}, &out, &err), 0)
            << err.toStdString();
        return out.toStdString();
    }
};

TEST_F(SingerMeta, ARenameTakesHisFolderAlongAndStaysInSingers) {
    CSinger* ann = NewSinger("Ann");
    MakeFile(FolderOf(ann) + "/Singer.xml", "his");
    // At 300 characters the name can't serve as a folder name as it is, so the folder's name is
    // checked against FSMakeChildName's form of it, while the stored name must stay whole.
    const std::string longName(300, 'w');
    // The names cover an apostrophe, a parent-directory name, a slash and an overlong name; for
    // each one the folder must stay directly inside Singers and keep its file.
    for (const std::string& name : {std::string("Ann's"), std::string(".."), std::string("a/b"), longName}) {
        // Only the first 20 characters go into the trace, so the 300-character name doesn't flood
        // the failure output.
        SCOPED_TRACE(name.substr(0, 20));
        ann->SetName(SuperString(name.c_str()));
        EXPECT_EQ(ann->GetMetaString(kKey_Singer).std_str(), name);
        const std::filesystem::path folder = FolderOf(ann);
        EXPECT_EQ(folder.parent_path().string(), SingersFolder());
        EXPECT_EQ(folder.filename().string(), std::string(FSMakeChildName(ann->GetName()).utf8_cstr()));
        EXPECT_EQ(ReadFileText((folder / "Singer.xml").string()), "his");
        // Exactly one folder after each rename shows that the old folder was moved, not left
        // behind beside a new one.
        EXPECT_EQ(FoldersInSingers().size(), 1u); // renamed, not copied
    }

    // Onto another singer's folder: refused, and his name stays his folder's.
    CSinger* bob = NewSinger("Bob");
    // Bob's folder is already "Bob", so renaming Ann to Bob collides with it. Ann's name at this
    // point is longName, from the loop's last pass, which is why the checks below expect it
    // unchanged.
    const std::vector<std::string> before = FoldersInSingers();
    RecordingPresenter alerts;
    ann->SetName(SuperString("Bob"));
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_NE(alerts.Shown()[0].find("Error renaming Singer in the Finder"), std::string::npos);
    EXPECT_EQ(ann->GetMetaString(kKey_Singer).std_str(), longName);
    EXPECT_EQ(FoldersInSingers(), before);
    EXPECT_EQ(FolderOf(bob), SingersFolder() + "/Bob");
}

TEST_F(SingerMeta, MarkingTheSingerOnTurnAbsentAsksFirst) {
    CSinger* ann = NewSinger("Ann");
    ann->SetPresent(true);
    // Ann's item in the venue's rotation is made current and the venue is made the playing list,
    // so she counts as the singer on turn while song 40 is current.
    CPlayListItem* item = i_kj->GetPLItem(i_kj->GetPLI_ID(ann->GetSingerID()));
    ASSERT_NE(item, nullptr);
    i_kj->SetCurPliP(item);
    i_db->SetPlayingPlayList(i_kj);
    auto* song = new TestSong;
    i_db->AddSong(song, 40);
    i_db->SetCurSong(song);
    {
        // The recorder answers with the second button, Cancel, so she must stay present, stay in
        // the rotation, and the current song must stay.
        RecordingQuestion cancel(1);
        ann->SetPresent(false);
        ASSERT_EQ(cancel.i_asked.size(), 1u);
        EXPECT_EQ(cancel.i_asked[0].title, "Remove Current Singer?");
        EXPECT_EQ(cancel.i_asked[0].message,
                  "Did you really mean to remove the person who is currently singing?  "
                  "Note: this will interrupt the current song!");
        ASSERT_EQ(cancel.i_asked[0].buttons.size(), 2u);
        EXPECT_EQ(cancel.i_asked[0].buttons[0].i_text.std_str(), "Remove");
        EXPECT_EQ(cancel.i_asked[0].buttons[1].i_text.std_str(), "Cancel");
        EXPECT_TRUE(ann->GetPresent());
        EXPECT_NE(i_kj->GetPLI_ID(ann->GetSingerID()), kNoneID);
        EXPECT_EQ(i_db->GetCurSong(), song);
    }
    // This time the first button, Remove, is chosen: she leaves the rotation and the current song
    // is cleared to nullptr.
    RecordingQuestion remove(0);
    ann->SetPresent(false);
    EXPECT_EQ(remove.i_asked.size(), 1u);
    EXPECT_FALSE(ann->GetPresent());
    EXPECT_EQ(i_kj->GetPLI_ID(ann->GetSingerID()), kNoneID);
    EXPECT_EQ(i_db->GetCurSong(), nullptr);
    // Nobody sings: no question.
    ann->SetPresent(true);
    // Nothing is current after the removal, so this second SetPresent(false) asks nothing and
    // i_asked stays at one.
    ann->SetPresent(false);
    EXPECT_EQ(remove.i_asked.size(), 1u);
    EXPECT_FALSE(ann->GetPresent());
}

TEST_F(SingerMeta, SettingsPerSong) {
    CSinger* ann = NewSinger("Ann");
    auto* song = new TempoSong;
    i_db->AddSong(song, 40);
    // Without settings the shared defaults answer; nothing is made.
    bool isDefault = false;
    // With no settings for song 40, the getters give the defaults: tempo factor 1.0, pitch 0, and
    // the rating trait's default integer.
    EXPECT_FLOAT_EQ(ann->GetTempo(40), 1.0f);
    EXPECT_EQ(ann->GetPitch(40), 0);
    EXPECT_EQ(ann->GetRating(40), CData::GetTraits(FourCC("rtng"))->DefaultInteger());
    // The shared CSingerNullSongMeta instance is returned and isDefault is set, rather than a
    // per-song entry being created.
    EXPECT_EQ(ann->GetSongMeta(40, kCS_SongMeta_Defaults, &isDefault), CSingerNullSongMeta::Get());
    EXPECT_TRUE(isDefault);
    ann->SetTempo(40, 1.2f);
    ann->SetPitch(40, -2);
    ann->SetRating(40, 60);
    // Once the setters have run a real entry exists, so the same call now reports isDefault false.
    ann->GetSongMeta(40, kCS_SongMeta_Defaults, &isDefault);
    EXPECT_FALSE(isDefault);
    EXPECT_FLOAT_EQ(ann->GetTempo(40), 1.2f);
    EXPECT_EQ(ann->GetPitch(40), -2);
    EXPECT_EQ(ann->GetRating(40), 60);
    // A tempo change reaches the song (which takes it while it plays).
    EXPECT_EQ(song->i_tempos, std::vector<float>{1.2f});

    // The song's own key and tempo become his only once.
    auto* other = new TestSong;
    // Song 41 carries tempo 1.25 and pitch 3. The first call copies them because Ann has no
    // settings for 41. The second call, made after the song's tempo has changed to 0.9, leaves
    // 1.25, because settings now exist.
    i_db->AddSong(other, 41);
    other->GetMeta()->SetValue(kKey_Tempo, 1.25);
    other->GetMeta()->SetValue(kKey_Pitch, 3);
    ann->SetPitchTempo_BasedOnSong_IfNotSet(other);
    other->GetMeta()->SetValue(kKey_Tempo, 0.9);
    ann->SetPitchTempo_BasedOnSong_IfNotSet(other);
    EXPECT_FLOAT_EQ(ann->GetTempo(41), 1.25f);
    EXPECT_EQ(ann->GetPitch(41), 3);

    // The shared defaults refuse a value, with an error alert.
    {
        RecordingPresenter alerts;
        // The singleton is shared by every singer without settings, so it must refuse writes; song
        // 42, which has no settings, still reads tempo 1.0 afterwards.
        CSingerNullSongMeta::Get()->SetValue(kKey_Tempo, 1.3);
        ASSERT_EQ(alerts.Count(), 1u);
        EXPECT_NE(alerts.Shown()[0].find("Meta value \u201cTempo\u201d set on default data (read only)"),
                  std::string::npos);
        EXPECT_FLOAT_EQ(ann->GetTempo(42), 1.0f);
    }

    struct Offset {
        float factor;
        float offset;
    };
    // Pairs checked both ways: 1.1 gives 10, 0.95 gives -5, 0.5 gives -50 and 1.0 gives 0. In each
    // pair the offset is (factor − 1) × 100.
    for (const Offset& o : {Offset{1.1f, 10}, Offset{0.95f, -5}, Offset{0.5f, -50}, Offset{1.0f, 0}}) {
        EXPECT_EQ(CSinger::TempoToOffset(o.factor), o.offset) << o.factor;
        EXPECT_FLOAT_EQ(CSinger::OffsetToTempo(o.offset), o.factor) << o.offset;
    }
}

TEST_F(SingerMeta, TheSettingsInTheSingersFile) {
    CSinger* ann = NewSinger("Ann");
    // Both songs must be in the library, because SetFromDict drops entries for songs that are
    // absent.
    for (unsigned long id : {40ul, 41ul}) i_db->AddSong(new TestSong, id);
    // Defaults alone: the version key alone.
    ann->SetTempo(40, 1.0f);
    // Tempo 1.0 equals the default, and kCS_SongMeta_Make creates an empty entry for 41. Neither
    // reaches the dictionary, which leaves only the version key.
    ann->GetSongMeta(41, kCS_SongMeta_Make);
    ScCFTypeRef<CFMutableDictionaryRef> empty(ann->CopyAsDict(), false);
    EXPECT_EQ(PythonView(empty.Get()), "[('Singer Song List Version', 2)]");

    ann->SetTempo(40, 1.25f);
    ann->SetPitch(41, 2);
    ScCFTypeRef<CFMutableDictionaryRef> dict(ann->CopyAsDict(), false);
    // Only values that differ from the defaults are written, keyed by the song ID as a string:
    // song 40 gets only TMPO and song 41 only PICH.
    EXPECT_EQ(PythonView(dict.Get()),
              "[('40', {'TMPO': 1.25}), ('41', {'PICH': 2}), ('Singer Song List Version', 2)]");

    // Read back by another singer, reacting to nothing; songs gone from the
    // library are dropped.
    CSinger* bob = NewSinger("Bob");
    // Bob is marked clean first, so the later IsDirty check shows that reading a dictionary marks
    // nothing changed.
    bob->SetDirty(false);
    // Song 77 isn't in the library, so its empty entry must be dropped, and GetSongMeta still
    // reports defaults for it.
    Dict_Set_Dict(dict.Get(), "77",
                  ScCFTypeRef<CFMutableDictionaryRef>(CFDictionaryCreateMutable(0), false).Get());
    bob->SetFromDict(dict.Get());
    EXPECT_FLOAT_EQ(bob->GetTempo(40), 1.25f);
    EXPECT_EQ(bob->GetPitch(41), 2);
    bool isDefault = false;
    bob->GetSongMeta(77, kCS_SongMeta_Defaults, &isDefault);
    EXPECT_TRUE(isDefault);
    EXPECT_FALSE(bob->IsDirty());

    // The older form: the library files' key names, the tempo as an offset.
    ScCFTypeRef<CFMutableDictionaryRef> older(CFDictionaryCreateMutable(0), false);
    // Older-form keys: "Tempo" 10 is an offset and reads back as factor 1.1, matching the pairs
    // above. "Label" lands on 'colr' and "Bio" on 'Bio ', "Times Sung" feeds GetTimesSung, and
    // "Name" must not be stored under 'name'.
    ScCFTypeRef<CFMutableDictionaryRef> song(CFDictionaryCreateMutable(0), false);
    Dict_Set_Long(song.Get(), "Tempo", 10);
    Dict_Set_Long(song.Get(), "Pitch", -1);
    Dict_Set_Long(song.Get(), "Times Sung", 4);
    Dict_Set_Long(song.Get(), "Label", 2);
    Dict_Set_Str(song.Get(), "Bio", "sings loud");
    Dict_Set_Str(song.Get(), "Name", "not a setting");
    Dict_Set_Dict(older.Get(), "40", song.Get());
    // A number no setting can hold is passed by.
    ScCFTypeRef<CFMutableDictionaryRef> huge(CFDictionaryCreateMutable(0), false);
    // 1e300 fits no tempo setting, so song 41's tempo stays at 1.0 while its pitch 5 is still
    // read; the one bad value doesn't throw away the rest of the entry.
    ScCFTypeRef<CFNumberRef> tooFast(CFNumberCreateWithDouble(1e300), false);
    CFDictionarySetValue(huge.Get(), CFSTR("Tempo"), tooFast.Get());
    Dict_Set_Long(huge.Get(), "Pitch", 5);
    Dict_Set_Dict(older.Get(), "41", huge.Get());
    CSinger* cy = NewSinger("Cy");
    cy->SetFromDict(older.Get());
    EXPECT_FLOAT_EQ(cy->GetTempo(40), 1.1f);
    EXPECT_EQ(cy->GetPitch(40), -1);
    EXPECT_EQ(cy->GetTimesSung(40), 4u);
    CMeta* read = cy->GetSongMeta(40, kCS_SongMeta_Defaults);
    EXPECT_EQ(read->GetAsInteger(FourCC("colr")), 2);
    EXPECT_EQ(read->GetAsString(FourCC("Bio ")).std_str(), "sings loud");
    EXPECT_FALSE(read->ContainsKey(FourCC("name")));
    EXPECT_FLOAT_EQ(cy->GetTempo(41), 1.0f);
    EXPECT_EQ(cy->GetPitch(41), 5);
}

TEST_F(SingerMeta, HisRowShowsTheSongHeSingsNext) {
    CSinger* ann = NewSinger("Ann");
    CMeta* row = ann->GetMeta();
    const UInt32 keys[] = {FourCC("name"), FourCC("arts"), FourCC("albm"), FourCC("drtn"), FourCC("Frmt")};
    // A fresh singer's row has no stored song columns, and its SNmS is 0.
    for (UInt32 key : keys) EXPECT_EQ(row->GetData(key, false, CMeta::kRead_Stored), nullptr);
    EXPECT_EQ(row->GetAsInteger(FourCC("SNmS")), 0);

    auto* next = new TestSong;
    i_db->AddSong(next, 40);
    next->GetMeta()->SetValue(FourCC("name"), "Song");
    next->GetMeta()->SetValue(FourCC("arts"), "Artist");
    next->GetMeta()->SetValue(FourCC("albm"), "Album");
    // Duration is set as a long and read back as an integer unchanged.
    next->GetMeta()->SetValue(FourCC("drtn"), 7500L);
    i_db->AddSong(new TestSong, 41);
    // Two songs are queued in Tonight. The row's song columns come from song 40, the first one,
    // and SNmS reads 2.
    AddSongItem(ann->GetPlayList(kSingerPL_Tonight), 40);
    AddSongItem(ann->GetPlayList(kSingerPL_Tonight), 41);
    EXPECT_EQ(row->GetAsString(FourCC("name")).std_str(), "Song");
    EXPECT_EQ(row->GetAsString(FourCC("arts")).std_str(), "Artist");
    EXPECT_EQ(row->GetAsString(FourCC("albm")).std_str(), "Album");
    EXPECT_EQ(row->GetAsInteger(FourCC("drtn")), 7500);
    EXPECT_EQ(row->GetAsInteger(FourCC("SNmS")), 2);
    // 'nick' gives the singer's own name, not the song's.
    EXPECT_EQ(row->GetAsString(FourCC("nick")).std_str(), "Ann");
}

} // namespace

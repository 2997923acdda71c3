// MP3 tags: what is read, what other readers see after a write, the write
// that puts the original back, and CD+G graphics carried in a private frame.

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "SongsTestTools.h"
#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "library/LibraryTestSupport.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "songs/CMeta_MP3.h"
#include "songs/CSong.h"
#include "support/FileEnvironment.h"
#include "support/Sanitizers.h"
#include "threads/Quick3Button.h"
#include "threads/WorkerTestEnv.h"

// The largest single allocation made while a test watches: what a reader
// reserves for a size it was told.
std::atomic<bool> s_watchAllocations{false};
// s_largestAllocation only ever rises while s_watchAllocations is true. The test that reads it
// sets it to zero just before watching starts, so the value covers the one call in between.
std::atomic<size_t> s_largestAllocation{0};

// Keeps the maximum with a compare-and-swap loop. A failed compare_exchange_weak reloads largest
// with the stored value, so the loop ends once the stored maximum is at least size or the swap
// succeeds.
static void NoteAllocation(size_t size) {
    if (s_watchAllocations.load(std::memory_order_relaxed)) {
        size_t largest = s_largestAllocation.load(std::memory_order_relaxed);
        while (size > largest && !s_largestAllocation.compare_exchange_weak(largest, size)) {
        }
    }
}

#if SONVI_TEST_SANITIZED
// The sanitizer's runtime owns operator new and delete (replacing them clashes
// with it, or pairs its nothrow new with our delete): its allocation hook
// watches instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                        void (*)(const volatile void*));
// Passes each allocation size from the sanitizer's malloc hook to NoteAllocation. Frees are not
// tracked, so FreeHook does nothing.
static void AllocationHook(const volatile void*, size_t size) {
    NoteAllocation(size);
}
static void FreeHook(const volatile void*) {}
// Runs during static initialisation, before any test. The result is kept only so that the call
// happens.
[[maybe_unused]] static const int s_hooks = __sanitizer_install_malloc_and_free_hooks(AllocationHook, FreeHook);
#else
// Replacing the global operator new lets every allocation through it be measured. By the standard,
// the default array new forwards to this one, so buffers of strings and vectors are counted too.
void* operator new(size_t size) {
    NoteAllocation(size);
    // A zero-byte request becomes one byte, because operator new must return a distinct non-null
    // pointer and malloc(0) need not give one.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// The sized form is replaced as well, so sized deallocations also reach free and pair with the
// malloc above.
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#endif

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv(true));

[[maybe_unused]] auto* const s_songsEnv = SONVI_FILE_ENVIRONMENT(new SongsTestEnv);

// Builds the SuperString through QString::fromUtf8, so non-ASCII literals keep their characters.
SuperString U(const char* utf8) {
    return SuperString(QString::fromUtf8(utf8));
}

// An ID3v2.3 tag of the given frames (sizes plain, the tag's syncsafe).
std::string Frame(const char (&id)[5], const std::string& body) {
    // The header is the 4-byte ID, the body size as four big-endian bytes, then two zero flag
    // bytes. A 6-byte body gives size bytes 0,0,0,6.
    std::string frame(id, 4);
    const uint32_t size = uint32_t(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(char((size >> shift) & 0xFF));
    frame += std::string(2, '\0');
    return frame + body;
}
// The header is "ID3", version bytes 3 and 0, a zero flags byte, then the body size in four
// syncsafe bytes of seven bits each. A 300-byte body gives 0,0,2,44, because 300 = 2·128 + 44. No
// padding is added.
std::string Tag(const std::vector<std::string>& frames) {
    std::string body;
    for (const std::string& frame : frames) body += frame;
    std::string tag = "ID3";
    tag += std::string{3, 0, 0};
    const uint32_t size = uint32_t(body.size());
    for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(char((size >> shift) & 0x7F));
    return tag + body;
}
// A PRIV body is the owner text, one zero byte, then the private data unchanged.
std::string Priv(const std::string& owner, const std::string& data) {
    return Frame("PRIV", owner + std::string(1, '\0') + data);
}


// A song that records the bad-song lists it is put on.
class ListedSong : public CSong {
public:
    // Records the list type only for a failed update, so a test can tell which lists the song went
    // on and how many times.
    void UpdateRenamed(bool ok, BadSongPlaylistType type) override {
        if (!ok) i_lists.push_back(type);
    }
    std::vector<int> i_lists;
};

// Titles of the questions asked through RecordQuestion, in order.
std::vector<std::string> s_questions;
// The text of each question's first button: the one a bare Return presses.
std::vector<std::string> s_firstButtons;
// Installed as the three-button question handler in SetUp. It records the title and the first
// button's text and returns 1 for every question.
int RecordQuestion(const SuperString& title, const SuperString&, const std::vector<Quick3ButtonRec>& buttons,
                   const SuperString*, bool*) {
    s_questions.push_back(ToUTF8(title));
    s_firstButtons.push_back(buttons.empty() ? std::string("(none)") : ToUTF8(buttons[0].i_text));
    return 1;
}

class MP3Tags : public FileTestHome {
protected:
    // Builds the shared source audio once per suite: two seconds of a 440 Hz tone as 64 kbit/s
    // MP3, with no ID3v2 tag, no ID3v1 tag and no Xing header. That way every tag a test sees
    // comes from the test itself.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<SuiteFolder>();
        s_audio = s_folder->path + "/base.mp3";
        ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a",
                                     "libmp3lame", "-b:a", "64k", "-id3v2_version", "0", "-write_id3v1", "0",
                                     "-write_xing", "0", Q(s_audio)}),
                  0);
    }
    static void TearDownTestSuite() { s_folder.reset(); }
    // Each test gets its own music folder, and questions go to RecordQuestion.
    void SetUp() override {
        FileTestHome::SetUp();
        i_dir = i_root + "/music";
        std::filesystem::create_directories(i_dir);
        SetQuick3ButtonHandler(RecordQuestion);
    }
    void TearDown() override {
        // The hooks are reset so one test's injected fault or question handler cannot reach the
        // next test.
        CMeta_MP3::SetUpdateHook(nullptr);
        SetQuick3ButtonHandler(nullptr);
        FileTestHome::TearDown();
    }

    // The audio with ffmpeg's ID3v2.3 frames and an ID3v1 tag.
    std::string MakeTagged(const std::string& name, const QStringList& metadata) {
        // -c copy keeps the audio frames as they are while ffmpeg adds the tags. -y lets a loop
        // reuse one file name.
        const std::string path = i_dir + "/" + name;
        QStringList args = {"-y", "-v", "error", "-i", Q(s_audio), "-c", "copy", "-id3v2_version", "3", "-write_id3v1", "1"};
        for (const QString& pair : metadata) args << "-metadata" << pair;
        args << Q(path);
        EXPECT_EQ(RunTool("ffmpeg", args), 0);
        return path;
    }
    // The audio behind a tag of our own making.
    std::string MakeWithTag(const std::string& name, const std::string& tag) {
        const std::string path = i_dir + "/" + name;
        // The tag goes straight in front of the untagged audio, so the file's first bytes are
        // exactly the tag as built.
        WriteFile(path, tag + ReadFile(s_audio));
        return path;
    }
    static FSRef RefOf(const std::string& path) {
        // The FSRef is copied out before the temporary CFileRef is destroyed.
        return *CFileRef(FromUTF8(path)).refP();
    }

    static inline std::unique_ptr<SuiteFolder> s_folder;
    static inline std::string s_audio;
    std::string i_dir;
};

// The numeric genre "(17)" must read as "Rock" and "3/12" as track 3. The only difference between
// the rows is whether every name field is in capitals.
TEST_F(MP3Tags, ReadingTidiesCapitalsQuotesGenresAndTracksAndWritesNothingBack) {
    const struct {
        const char* file;
        QStringList tags;
        const char* name;
        const char* artist;
        const char* album;
    } rows[] = {
        {"Caps.mp3",
         {"title=HELLO WORLD", "artist=\"THE BAND\"", "album=GREATEST HITS", "genre=(17)", "track=3/12",
          "date=1999", "comment=Nice one", "copyright=Label"},
         "Hello World", "The Band", "Greatest Hits"},
        // Capitals in only some fields stay; quotes go anyway.
        {"Mixed.mp3", {"title=\"HELLO\"", "artist=Mixed Case", "album=ALBUM", "genre=(17)", "track=3/12", "date=1999"},
         "HELLO", "Mixed Case", "ALBUM"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = MakeTagged(row.file, row.tags);
        // The snapshot is taken before reading, so the final comparison catches any write made by
        // GetMetaData.
        const std::string before = ReadFile(path);
        FDB_Entry entry;
        ASSERT_TRUE(CMeta::GetMetaData(nullptr, RefOf(path), &entry, nullptr, nullptr, nullptr));
        EXPECT_EQ(entry.title, SuperString(row.name));
        EXPECT_EQ(entry.artist, SuperString(row.artist));
        EXPECT_EQ(entry.album, SuperString(row.album));
        EXPECT_EQ(entry.genre, SuperString("Rock"));
        EXPECT_EQ(entry.trackNumber, 3u);
        EXPECT_EQ(entry.year, 1999u);
        // What reading adjusted is not written into the file.
        EXPECT_EQ(ReadFile(path), before);
    }
}

// "(0)" and "(147)" are the ends of the accepted range, and "(148)" and "(-1)" fall just outside
// it. "(9)Metal" shows that text after the number wins over the number, and plain text passes
// through unchanged.
TEST_F(MP3Tags, GenreNumbersOutsideTheListLeaveNoGenre) {
    const struct {
        const char* genre;
        const char* expected;
    } rows[] = {{"(0)", "Blues"}, {"(147)", "Synthpop"}, {"(148)", ""}, {"(-1)", ""}, {"(9)Metal", "Metal"},
                {"Polka", "Polka"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.genre);
        const std::string path = MakeTagged("Genre.mp3", {QString("genre=") + row.genre, "title=T"});
        CFileRef file(FromUTF8(path));
        CMeta_MP3 meta(nullptr, &file, true, nullptr);
        EXPECT_EQ(meta.GetAsString(CharToOSType("genr")), SuperString(row.expected));
        // ContainsKey must agree with the value: an empty expected genre means the key is absent,
        // not present but empty.
        EXPECT_EQ(meta.ContainsKey(CharToOSType("genr")), *row.expected != 0);
        // Clearing the changed flag leaves destroying the adapter nothing to write before the next
        // row reuses the file name.
        meta.i_changedB = false;
    }
}

TEST_F(MP3Tags, AWriteIsWhatOtherReadersSeeWithoutAnID3v1Tag) {
    const std::string path = MakeTagged("Song.mp3", {"title=OLD", "artist=OLD", "comment=old"});
    const std::string tagged = ReadFile(path);
    // An ID3v1 tag is the last 128 bytes of the file and starts with "TAG". This check shows that
    // one existed before the write under test.
    ASSERT_EQ(tagged.substr(tagged.size() - 128, 3), "TAG");
    FDB_Entry entry;
    entry.title = U("Ünïcode Title ☃ 日本");
    entry.artist = SuperString("The Artist");
    entry.album = SuperString("The Album");
    entry.genre = SuperString("Karaoke");
    entry.comment = U("Ça va, \"quoted\"");
    entry.copyright = SuperString("Label 2001");
    entry.trackNumber = 7;
    entry.year = 2001;
    FSRef ref = RefOf(path);
    // A status of 0 is required, and ref.path must still name the same file after the write.
    ASSERT_EQ(CMeta::SetMetaData(nullptr, &ref, entry), 0);
    EXPECT_EQ(ref.path, path);

    // ProbeTags gives another reader's view of the written tag, separate from CMeta's own reading
    // further down.
    const QJsonObject tags = ProbeTags(path);
    EXPECT_EQ(tags.value("title").toString(), QString::fromUtf8("Ünïcode Title ☃ 日本"));
    EXPECT_EQ(tags.value("artist").toString(), "The Artist");
    EXPECT_EQ(tags.value("album").toString(), "The Album");
    EXPECT_EQ(tags.value("genre").toString(), "Karaoke");
    EXPECT_EQ(tags.value("comment").toString(), QString::fromUtf8("Ça va, \"quoted\""));
    EXPECT_EQ(tags.value("track").toString(), "7");
    EXPECT_EQ(tags.value("date").toString(), "2001");
    EXPECT_EQ(tags.value("copyright").toString(), "Label 2001");
    EXPECT_TRUE(tags.value("encoded_by").toString().startsWith("Sonvi"));

    const std::string bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 128u);
    // No "TAG" anywhere in the last 128 bytes means the write dropped the ID3v1 tag, while an
    // ID3v2 tag still leads the file.
    EXPECT_EQ(bytes.substr(bytes.size() - 128).find("TAG"), std::string::npos);
    EXPECT_EQ(bytes.substr(0, 3), "ID3");

    // Our own reader reads the same, and the backup went to the trash.
    FDB_Entry back;
    ASSERT_TRUE(CMeta::GetMetaData(nullptr, ref, &back, nullptr, nullptr, nullptr));
    EXPECT_EQ(back.title, entry.title);
    EXPECT_EQ(back.comment, entry.comment);
    EXPECT_EQ(back.trackNumber, 7u);
    // Exactly one trashed file: the backup made before the write.
    EXPECT_EQ(TrashedNames(i_home).size(), 1u);
}

TEST_F(MP3Tags, ADamagingWritePutsTheOriginalBackAndTrashesTheDamage) {
    // The library the failed write's song is found in, by its ID.
    CSongDatabase library;
    // The song is registered under ID 42 so that the failed write's report can find it in the
    // library.
    auto* songP = new ListedSong;
    ASSERT_EQ(library.AddSong(songP, 42), 42u);
    // With fail set, the hook hides the mask's 2 bit, which the trace calls ID3v2 not written.
    // Otherwise it cuts the file to 100 bytes behind the writer's back, far under half the tagged
    // size.
    for (bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "ID3v2 not written" : "file shrank below half");
        const std::string name = fail ? "Fail.mp3" : "Shrink.mp3";
        const std::string path = MakeTagged(name, {"title=Before", "artist=Someone"});
        const std::string original = ReadFile(path);
        // The hook receives the file path and the mask of what was written, and its return value
        // replaces that mask.
        CMeta_MP3::SetUpdateHook([fail](const SuperString& p, unsigned written) -> unsigned {
            if (fail) return written & ~2u;
            std::filesystem::resize_file(ToUTF8(p), 100);
            return written;
        });
        FDB_Entry entry;
        entry.title = SuperString("After");
        FSRef ref = RefOf(path);
        {
            CFileRef file(ref);
            CMeta_MP3 meta(songP, &file, false, nullptr);
            meta.SetMetaData(entry);
            // Write returns 1 for a write that was undone.
            EXPECT_EQ(meta.Write(), 1);
            // The same write would damage the file again: the attempt is over.
            EXPECT_FALSE(meta.IsChanged());
            // The file is byte-for-byte the original right after Write, not only after the adapter
            // is gone.
            EXPECT_EQ(ReadFile(path), original);
            EXPECT_EQ(file.path(), FromUTF8(path));
        }
        // The adapter is gone without writing again: one damaged copy in the
        // trash, the original in place.
        EXPECT_EQ(TrashedNames(i_home), std::vector<std::string>{name});
        EXPECT_EQ(ReadFile(path), original);
        // The trash is emptied between rows, so the next row's check counts only its own damaged
        // copy.
        std::filesystem::remove_all(i_home + "/.local/share/Trash");
    }
    // The failed one listed the song and queued the dialog, once.
    ASSERT_TRUE(PumpUntil([&] { return !songP->i_lists.empty() && !s_questions.empty(); }));
    // Extra event pumping gives a second listing or question time to arrive, so the equality
    // checks below can prove each happened just once.
    PumpFor(0.2);
    EXPECT_EQ(songP->i_lists, (std::vector<int>{kBadSong_CorruptedID3}));
    EXPECT_EQ(s_questions, (std::vector<std::string>{"Bad ID3 Tags"}));
    EXPECT_EQ(s_firstButtons, (std::vector<std::string>{"OK"}));
    DisposeSongs(library);
}

TEST_F(MP3Tags, EmbeddedGraphicsAreWrittenBesideTheSongByteForByte) {
    // The data is the "CAVSMC" marker plus 24·300 = 7200 bytes, 7206 in all, which matches the
    // size in the owner string. Since 7 and 256 share no factor, i·7 cycles through every byte
    // value including zero, so truncation at a zero byte shows up.
    std::string graphics = "CAVSMC";
    for (int i = 0; i < 24 * 300; ++i) graphics.push_back(char(i * 7));
    // The TIT2 body starts with a zero encoding byte before the text.
    const std::string tag = Tag({Frame("TIT2", std::string(1, '\0') + "Song"),
                                 Priv("CAVS info file_name:Song.cdg,size:7206", graphics)});
    const std::string path = MakeWithTag("Song.mp3", tag);
    FDB_Entry entry;
    bool embedded = false;
    FSRef graphicsRef;
    // When embedded and graphicsRef are passed, reading also writes the graphics out to a file
    // named by file_name in the song's folder.
    ASSERT_TRUE(CMeta::GetMetaData(nullptr, RefOf(path), &entry, &embedded, &graphicsRef, nullptr));
    EXPECT_TRUE(embedded);
    EXPECT_EQ(graphicsRef.path, i_dir + "/Song.cdg");
    EXPECT_TRUE(ReadFile(i_dir + "/Song.cdg") == graphics) << "the graphics differ";

    // A graphics file already there, in any letter case, is left alone.
    std::filesystem::remove(i_dir + "/Song.cdg");
    // The capitalised extension checks that looking for an existing file ignores letter case.
    WriteFile(i_dir + "/Song.CDG", "mine");
    // embedded starts true, so the false afterwards proves the call cleared it.
    embedded = true;
    ASSERT_TRUE(CMeta::GetMetaData(nullptr, RefOf(path), &entry, &embedded, &graphicsRef, nullptr));
    EXPECT_FALSE(embedded);
    EXPECT_EQ(ReadFile(i_dir + "/Song.CDG"), "mine");
    EXPECT_FALSE(std::filesystem::exists(i_dir + "/Song.cdg"));
}

TEST_F(MP3Tags, HostilePrivateFramesGiveNothing) {
    std::string graphics = "CAVSMC" + std::string(240, 'g');
    // The oversized data is the marker plus kMaxEmbeddedSize bytes, so it is over the cap by
    // exactly the marker's six bytes.
    std::string oversized = "CAVSMC" + std::string(CMeta_MP3::kMaxEmbeddedSize, 'o');
    const struct {
        const char* label;
        std::string owner;
        const std::string* data;
    } rows[] = {
        {"climbs out", "file_name:../x.sh,", &graphics},
        {"a folder", "file_name:sub/evil.cdg,", &graphics},
        {"not graphics", "file_name:x.sh,", &graphics},
        {"no marker", "file_name:Song.cdg,", nullptr},
        {"oversized", "file_name:Song.cdg,", &oversized},
    };
    // Data without the marker, used for the "no marker" row.
    const std::string plain = "NOTCAVS" + std::string(100, 'n');
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row gets its own folder, so a file count before and after shows whether anything
        // was written. "../x.sh" from such a folder would land in i_dir, which the last check
        // looks for.
        const std::string folder = i_dir + "/" + row.label;
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/Song.mp3";
        WriteFile(path, Tag({Priv(row.owner, row.data ? *row.data : plain)}) + ReadFile(s_audio));
        const auto before = std::distance(std::filesystem::directory_iterator(folder), {});
        FDB_Entry entry;
        // Starts true, so only a reset to false passes.
        bool embedded = true;
        FSRef graphicsRef;
        CMeta::GetMetaData(nullptr, RefOf(path), &entry, &embedded, &graphicsRef, nullptr);
        EXPECT_FALSE(embedded);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), before);
        EXPECT_FALSE(std::filesystem::exists(i_dir + "/x.sh"));
    }
}

// The tag library crashes on some damaged tags: those are refused unread.
TEST_F(MP3Tags, DamagedTagsAreRefusedUnreadAndNeverWritten) {
    // The frame is ID bytes 0-3, size bytes 4-7 and flag bytes 8-9, then a zero encoding byte and
    // "Title": a 6-byte body.
    const std::string title = Frame("TIT2", std::string(1, '\0') + "Title");
    std::string compressed = title;
    // 0x80 in the second flag byte is ID3v2.3's compression flag.
    compressed[9] = char(0x80);
    std::string tooLong = title;
    // The low size byte goes from 6 to 127, so the frame claims more than the tag holds.
    tooLong[7] = char(0x7F);
    std::string unsynchronised = Tag({title});
    // Byte 5 of the tag header holds its flags: 0x80 marks unsynchronisation and 0x40 an extended
    // header. Byte 3 is the major version, set to 5 below.
    unsynchronised[5] = char(0x80);
    std::string extended = Tag({title});
    extended[5] = char(0x40);
    std::string version5 = Tag({title});
    version5[3] = 5;
    // Tag({}) is a bare 10-byte header of size zero, so in the last row the damaged tag starts
    // right where the empty one ends.
    const struct {
        const char* label;
        std::string tag;
    } rows[] = {
        {"compressed frame", Tag({compressed})}, {"frame past the tag", Tag({tooLong})},
        {"unsynchronised", unsynchronised},      {"extended header", extended},
        {"unknown version", version5},           {"bad frame name", Tag({Frame("T!T2", "\0x")})},
        // The library reads on into a tag that begins where one ends.
        {"damage in a second tag", Tag({}) + Tag({compressed})},
    };
    // Every damaged tag must fail the read and make SetMetaData return -50, and the file's bytes
    // must not change.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string path = MakeWithTag("Damaged.mp3", row.tag);
        const std::string before = ReadFile(path);
        FDB_Entry entry;
        EXPECT_FALSE(CMeta::GetMetaData(nullptr, RefOf(path), &entry, nullptr, nullptr, nullptr));
        entry.title = SuperString("New");
        FSRef ref = RefOf(path);
        EXPECT_EQ(CMeta::SetMetaData(nullptr, &ref, entry), -50);
        EXPECT_EQ(ReadFile(path), before);
    }
    // The same tag, sound, reads.
    FDB_Entry entry;
    // The same TIT2 frame in a sound tag reads, which shows the refusals above come from the
    // damage alone.
    ASSERT_TRUE(CMeta::GetMetaData(nullptr, RefOf(MakeWithTag("Sound.mp3", Tag({title}))), &entry, nullptr, nullptr,
                                   nullptr));
    EXPECT_EQ(entry.title, SuperString("Title"));
}

// A tag's size is a claim of the file: held against the file's own length
// before anything is reserved for it.
TEST_F(MP3Tags, ATagClaimingMoreThanTheFileHoldsIsRefusedWithoutReservingTheClaim) {
    // Built by hand, because Tag would write the true size.
    std::string tag = "ID3";
    tag += std::string{3, 0, 0};
    // 60 MB, syncsafe, over 16 KB of frames.
    const uint32_t claim = 60u * 1024 * 1024;
    // 60·1024·1024 = 62,914,560 fits in the 28 bits a syncsafe size carries, so the header states
    // the whole claim.
    for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(char((claim >> shift) & 0x7F));
    while (tag.size() < 16 * 1024) tag += Frame("TIT2", std::string(1, '\0') + std::string(1000, 'x'));
    // Each frame is 10 header bytes, an encoding byte and 1000 'x's, 1011 bytes in all. The file
    // is only the tag, about 16 KB against a 60 MB claim, with no audio.
    const std::string path = i_dir + "/Claims.mp3";
    WriteFile(path, tag);
    FDB_Entry entry;
    // Watching is on for just the GetMetaData call.
    s_largestAllocation = 0;
    s_watchAllocations = true;
    const bool read = CMeta::GetMetaData(nullptr, RefOf(path), &entry, nullptr, nullptr, nullptr);
    s_watchAllocations = false;
    EXPECT_FALSE(read);
    // A 4 MB ceiling leaves room for ordinary allocations while ruling out any buffer sized to the
    // claim.
    EXPECT_LT(s_largestAllocation.load(), size_t(4) * 1024 * 1024);
}

TEST_F(MP3Tags, AnEmptyFileIsNeverWritten) {
    const std::string path = i_dir + "/Empty.mp3";
    WriteFile(path, "");
    FDB_Entry entry;
    entry.title = SuperString("Title");
    FSRef ref = RefOf(path);
    // Status 0, yet the file stays empty and nothing reaches the trash, so no write or backup
    // happened.
    EXPECT_EQ(CMeta::SetMetaData(nullptr, &ref, entry), 0);
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_TRUE(TrashedNames(i_home).empty());
}

} // namespace

/*
 * Exercises CFileRef through its three forms (a path, a resolved FSRef and an alias record) and
 * checks how each is made from the others, saved to a dictionary and loaded back. Helpers convert
 * between UTF-8 and SuperString, catch the int statuses the code throws, and build path records
 * and dictionaries by hand, so that loading can be fed forms the program would not write itself.
 * Further tests cover stale references, paths relative to a search folder, name comparison and
 * ordering, tilde expansion, path-only mode and Cleanup. Each test runs in a FileTestHome, so the
 * files it makes live under i_home.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FileTestHome.h"
#include "files/CFileRef.h"
#include "files/FileServices.h"
#include "support/RecordingAlertPresenter.h"

namespace {

// Builds the string from explicit UTF-8 bytes, so non-ASCII names such as the composed and
// decomposed forms below reach the code unaltered.
SuperString U(const std::string& utf8) {
    SuperString s;
    s.Set(reinterpret_cast<const unsigned char*>(utf8.c_str()), kCFStringEncodingUTF8);
    return s;
}

std::string P(const SuperString& s) {
    return s.utf8_cstr();
}

// Only int exceptions are caught, and any other type escapes and fails the test. A return of 0
// means the body finished, so a thrown 0 would look the same as success.
int Thrown(const std::function<void()>& body) {
    try {
        body();
    } catch (int err) {
        return err;
    }
    return 0;
}

// A path record as this program writes it, with a chosen relative id.
ScAlias PathRecord(const std::string& path, short relID) {
    // The relative id is stored high byte first at bytes four and five, right after the four-byte
    // tag; for id 3 they hold 0 and 3. The path follows the fixed twelve-byte head without a
    // terminator.
    std::vector<unsigned char> bytes = {
        'p', 'a', 't', 'h', UInt8(UInt16(relID) >> 8), UInt8(relID & 0xFF), 0, 1, 0, 0, 0, 0};
    bytes.insert(bytes.end(), path.begin(), path.end());
    ScAlias alias;
    alias.SetBytes(bytes.data(), bytes.size());
    return alias;
}

CFDictionaryRef MakeDict(std::initializer_list<std::pair<const char*, CFTypeRef>> entries) {
    // The caller releases the returned dictionary, and separately releases the values it put in.
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    for (auto& [key, value] : entries) CFDictionarySetValue(dict, CFSTR_(key), value);
    return dict;
}

SInt32 DictType(CFDictionaryRef dict) {
    SInt32 type = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("type"))), kCFNumberSInt32Type,
                     &type);
    return type;
}

std::string DictPath(CFDictionaryRef dict) {
    return SuperString(static_cast<CFStringRef>(CFDictionaryGetValue(dict, CFSTR("path")))).utf8_cstr();
}

class CFileRefTest : public FileTestHome {};

TEST_F(CFileRefTest, FormsAreMadeFromOneAnother) {
    std::string file = MakeFile(i_home + "/Music/a/Song.mp3");
    // A reference made from a path holds only the path until refP resolves it. The resolved FSRef
    // then stays with the reference, which is why HasRef turns true.
    CFileRef byPath(U(file));
    EXPECT_TRUE(byPath.HasPath());
    EXPECT_FALSE(byPath.HasRef());
    const FSRef* ref = byPath.refP();
    EXPECT_EQ(ref->path, file);
    EXPECT_TRUE(byPath.HasRef());

    CFileRef byRef(*ref);
    EXPECT_EQ(P(byRef.path()), file);
    // The alias built from the reference records the full path, and the last component as its
    // name.
    CFDataRef data = byRef.alias();
    ScAlias alias(data, false);
    EXPECT_EQ(P(alias.GetPath()), file);
    EXPECT_EQ(P(alias.GetName()), "Song.mp3");

    CFileRef byAlias;
    byAlias.SetAlias(alias);
    // Comparing against the FSRef shows the alias resolves to the very file the path named.
    EXPECT_TRUE(byAlias == *ref);
    EXPECT_EQ(P(byAlias.path()), file);

    CFileRef empty;
    // An empty reference has no form to work from, so each accessor throws 1.
    EXPECT_EQ(Thrown([&] { empty.refP(); }), 1);
    EXPECT_EQ(Thrown([&] { empty.path(); }), 1);
    EXPECT_EQ(Thrown([&] { CFRelease(empty.alias()); }), 1);
}

TEST_F(CFileRefTest, AMissingFileKeepsItsPathAndFailsToResolve) {
    CFileRef ref(U(i_home + "/nothing/here.mp3"));
    EXPECT_EQ(P(ref.path()), i_home + "/nothing/here.mp3");
    // The path is kept as given. The -43 appears only when resolution is asked for.
    EXPECT_EQ(Thrown([&] { ref.refP(); }), -43);
}

TEST_F(CFileRefTest, AStaleReferenceFallsBackToAliasThenPath) {
    std::string file = MakeFile(i_home + "/a.txt");
    std::string moved = i_home + "/b.txt";
    CFileRef onlyRef;
    {
        CFileRef maker(U(file));
        // maker goes out of scope straight after this, so onlyRef holds the FSRef alone, with no
        // path or alias to fall back on.
        onlyRef.SetRef(*maker.refP());
    }
    CFileRef withPath(onlyRef);
    withPath.path(); // keeps the path beside the reference
    ASSERT_EQ(rename(file.c_str(), moved.c_str()), 0);
    // After the rename, the FSRef alone no longer resolves and throws 1, not the -43 that a
    // missing path gives.
    EXPECT_EQ(Thrown([&] { onlyRef.refP(); }), 1);
    // A new file at the path is found through the path.
    MakeFile(file, "new");
    // withPath's FSRef is just as stale, but it falls back to its path and reaches the new file
    // made there.
    const FSRef* again = withPath.refP();
    EXPECT_EQ(again->path, file);
}

TEST_F(CFileRefTest, SurvivesAsPathLinkAndReference) {
    std::string file = MakeFile(i_home + "/Karaoke/Song.cdg");
    std::filesystem::create_directory_symlink(i_home + "/Karaoke", i_home + "/Linked");
    CFileRef viaLink(U(i_home + "/Linked/Song.cdg"));
    CFileRef direct(U(file));
    // The link path and the real path resolve to equal FSRefs, so comparison sees through the
    // symbolic link.
    EXPECT_TRUE(*viaLink.refP() == *direct.refP());

    // Saved and loaded: each form comes back as the same object.
    for (CFileRef* ref : {&viaLink, &direct}) {
        CFDictionaryRef dict = ref->CopyAsDict();
        CFileRef loaded;
        loaded.SetFromDict(dict);
        CFRelease(dict);
        // Whichever reference was saved, the loaded one compares equal to the direct one.
        EXPECT_TRUE(loaded == *direct.refP());
    }
}

TEST_F(CFileRefTest, SavedAlwaysByPath) {
    std::string file = MakeFile(i_home + "/x/Song.mp3");
    CFileRef byPath(U(file));
    CFDictionaryRef dict = byPath.CopyAsDict();
    // Every form is saved with type 4 and a path key.
    EXPECT_EQ(DictType(dict), 4);
    EXPECT_EQ(DictPath(dict), file);
    EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("alias")));
    CFRelease(dict);

    CFileRef byAlias;
    // A path record with no relative id is still written back as a plain path.
    byAlias.SetAlias(PathRecord(file, kRelativeID_NONE));
    dict = byAlias.CopyAsDict();
    EXPECT_EQ(DictType(dict), 4);
    EXPECT_EQ(DictPath(dict), file);
    CFRelease(dict);

    CFileRef both(U(file));
    // This reference holds all three forms before saving, and it still writes type 4.
    both.refP();
    CFRelease(both.alias());
    dict = both.CopyAsDict();
    EXPECT_EQ(DictType(dict), 4);
    CFRelease(dict);
}

TEST_F(CFileRefTest, LoadsEveryDictionaryKind) {
    std::string file = MakeFile(i_home + "/y/Song.mp3");
    ScAlias record = PathRecord(file, kRelativeID_NONE);
    SInt32 two = 2, three = 3, four = 4;
    CFNumberRef n2 = CFNumberCreate(kCFNumberSInt32Type, &two);
    CFNumberRef n3 = CFNumberCreate(kCFNumberSInt32Type, &three);
    CFNumberRef n4 = CFNumberCreate(kCFNumberSInt32Type, &four);

    // Type 2 carries a record under alias, and type 4 a string under path.
    CFDictionaryRef alias = MakeDict({{"type", n2}, {"alias", record.data()}});
    CFileRef fromAlias;
    fromAlias.SetFromDict(alias);
    EXPECT_EQ(P(fromAlias.path()), file);

    CFDictionaryRef path = MakeDict({{"type", n4}, {"path", U(file).ref()}});
    CFileRef fromPath;
    fromPath.SetFromDict(path);
    EXPECT_EQ(P(fromPath.path()), file);

    CFileRef three3(U(file));
    CFDictionaryRef other = MakeDict({{"type", n3}, {"path", U(file).ref()}});
    // Type 3 is not read as a path: it clears the reference, even though the dictionary has a path
    // and the reference already held one.
    three3.SetFromDict(other);
    EXPECT_TRUE(three3.IsEmpty());

    CFDictionaryRef untyped = MakeDict({{"path", U(file).ref()}});
    CFileRef keep(U(file));
    // Without a type, the load throws 1.
    EXPECT_EQ(Thrown([&] { keep.SetFromDict(untyped); }), 1);

    // A record that carries no usable path is not taken.
    const char junk[] = "not an alias record at all";
    CFDataRef junkData = CFDataCreate(reinterpret_cast<const UInt8*>(junk), sizeof junk);
    CFDictionaryRef junkDict = MakeDict({{"type", n2}, {"alias", junkData}});
    CFileRef fromJunk;
    fromJunk.SetFromDict(junkDict);
    // Junk bytes under alias yield no path, and the reference is left empty rather than throwing.
    EXPECT_TRUE(fromJunk.IsEmpty());

    // Each number, dictionary and data object made here is released once at the end.
    for (CFTypeRef r : {CFTypeRef(n2), CFTypeRef(n3), CFTypeRef(n4), CFTypeRef(alias), CFTypeRef(path),
                        CFTypeRef(other), CFTypeRef(untyped), CFTypeRef(junkData), CFTypeRef(junkDict)})
        CFRelease(r);
}

TEST_F(CFileRefTest, TypesStoredAsRealsReadAsTheNearestType) {
    std::string file = MakeFile(i_home + "/y/Song.mp3");
    struct Case {
        double type;
        int thrown;   // 1 when no type can be read
        bool hasPath; // otherwise, whether the path was taken
    };
    // 4.0 and 4.75 both load the path. Either sign of 1e300 is read as some type that takes no
    // path, without throwing. NaN gives no readable type and throws 1.
    const Case cases[] = {
        {4.0, 0, true}, {4.75, 0, true}, {1e300, 0, false}, {-1e300, 0, false}, {std::nan(""), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The type is stored as a 64-bit real rather than an integer, so the loader has to convert
        // it.
        CFNumberRef type = CFNumberCreate(kCFNumberFloat64Type, &c.type);
        CFDictionaryRef dict = MakeDict({{"type", type}, {"path", U(file).ref()}});
        CFileRef ref;
        EXPECT_EQ(Thrown([&] { ref.SetFromDict(dict); }), c.thrown);
        if (!c.thrown) {
            EXPECT_EQ(!ref.IsEmpty(), c.hasPath);
        }
        CFRelease(dict);
        CFRelease(type);
    }
}

TEST_F(CFileRefTest, VectorsRoundTripInOrder) {
    std::vector<CFileRef> refs = {CFileRef(U(MakeFile(i_home + "/1.mp3"))),
                                  CFileRef(U(i_home + "/missing.mp3")),
                                  CFileRef(U(MakeFile(i_home + "/2.mp3")))};
    // The second file does not exist, yet it is saved and loaded by its path, in its place in the
    // order.
    CFDictionaryRef dict = CFileRefVec_CopyAsDict(refs);
    std::vector<CFileRef> loaded;
    CFileRefVec_SetFromDict(dict, &loaded);
    CFRelease(dict);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(P(loaded[0].path()), i_home + "/1.mp3");
    EXPECT_EQ(P(loaded[1].path()), i_home + "/missing.mp3");
    EXPECT_EQ(P(loaded[2].path()), i_home + "/2.mp3");

    CFDictionaryRef noArray = CFDictionaryCreateMutable(0);
    // A dictionary without the array leaves the vector untouched, so the three earlier entries
    // remain; it is not cleared first.
    CFileRefVec_SetFromDict(noArray, &loaded);
    EXPECT_EQ(loaded.size(), 3u);
    CFRelease(noArray);
}

TEST_F(CFileRefTest, PathRecordWithARelativeIdStillYieldsItsPath) {
    RecordingAlertPresenter alerts;
    std::string file = MakeFile(i_home + "/rel.mp3");
    CFileRef ref;
    // The absolute path in a record with relative id 3 comes back as stored.
    ref.SetAlias(PathRecord(file, 3));
    EXPECT_EQ(P(ref.path()), file);
}

// A path kept relative to a numbered music search folder is completed with
// that folder's current path.
TEST_F(CFileRefTest, PathsRelativeToASearchFolderAreCompleted) {
    // The lambda below captures nothing, so the folder path lives in a static it can read,
    // reassigned on each run.
    static std::string s_karaoke;
    s_karaoke = i_root + "/Karaoke";
    MakeFile(s_karaoke + "/Artist/Song.mp3");
    // Only id 3 is known to this finder, and any other id gets an empty reference. The previous
    // finder is kept so it can be restored at the end.
    const SearchPathFinder previous =
        SetSearchPathFinder([](short id) { return id == 3 ? CFileRef(U(s_karaoke)) : CFileRef(); });

    ScAlias alias;
    // The relative path is completed with the finder's folder, and the id is stored in bytes four
    // and five, high byte first.
    alias.Set(U("/Artist/Song.mp3"), 3);
    EXPECT_EQ(P(alias.GetPath()), s_karaoke + "/Artist/Song.mp3");
    const UInt8* bytes = CFDataGetBytePtr(alias.data());
    EXPECT_EQ((bytes[4] << 8) | bytes[5], 3);

    // A reference whose path resolves only within the folder gets its record
    // from there.
    CFileRef song(U("/Artist/Song.mp3"));
    // The path alone resolves to nothing, so alias(3) builds the record by completing it within
    // folder 3.
    CCFData record(song.alias(3), false);
    EXPECT_EQ(P(ScAlias(record.Get()).GetPath()), s_karaoke + "/Artist/Song.mp3");

    // Id 7 has no folder, so building a record relative to it throws 1.
    EXPECT_EQ(Thrown([] { ScAlias().Set(U("/Artist/Song.mp3"), 7); }), 1);
    SetSearchPathFinder(previous);
    // With the previous finder back, id 3 no longer names a folder.
    EXPECT_EQ(FSrGetSearchPath(3).IsEmpty(), true);
}

TEST_F(CFileRefTest, NfcAndNfdNamesResolveToOneFile) {
    const std::string nfc = "/Caf\xC3\xA9 Song.mp3";
    const std::string nfd = "/Cafe\xCC\x81 Song.mp3";
    // The file is created under the decomposed spelling. The lookup uses the composed one and must
    // still land on it.
    MakeFile(i_home + nfd);
    CFileRef asked(U(i_home + nfc));
    CFileRef stored(U(i_home + nfd));
    EXPECT_TRUE(asked == *stored.refP());
}

TEST_F(CFileRefTest, EqualityComparesNamesOnly) {
    // Only the last components are compared, ignoring letter case, so files in different folders
    // compare equal.
    EXPECT_TRUE(CFileRef(U("/a/Song.mp3")) == CFileRef(U("/b/song.MP3")));
    EXPECT_FALSE(CFileRef(U("/a/Song 2.mp3")) == CFileRef(U("/a/Song 10.mp3")));
    // Runs of digits compare by value, so 2 sorts before 10 even though the text 1 would come
    // before 2.
    EXPECT_TRUE(CFileRef(U("/a/Song 2.mp3")) < CFileRef(U("/a/Song 10.mp3")));
}

TEST_F(CFileRefTest, TildeExpansion) {
    CFileRef music(U("~/Music"));
    // A leading tilde is expanded whatever the flag says.
    music.ExpandTilde(false);
    EXPECT_EQ(P(music.path()), i_home + "/Music");
    CFileRef glued(U("~x"));
    glued.ExpandTilde(false);
    // The tilde is replaced by the home with no slash added, so ~x becomes the home path followed
    // by x.
    EXPECT_EQ(P(glued.path()), i_home + "x");

    CFileRef inside(U("/Users/x/~tmp"));
    inside.ExpandTilde(false);
    EXPECT_EQ(P(inside.path()), "/Users/x/~tmp");
    // With true, a tilde inside the path is expanded too, and the slash before it goes with it:
    // /Users/x/~tmp becomes /Users/x, then the home, then tmp.
    inside.ExpandTilde(true);
    EXPECT_EQ(P(inside.path()), "/Users/x" + i_home + "tmp");

    CFileRef slashTilde(U("/a/b/~/c"));
    slashTilde.ExpandTilde(true);
    // The slash after the tilde stays, so /a/b/~/c becomes /a/b, then the home, then /c.
    EXPECT_EQ(P(slashTilde.path()), "/a/b" + i_home + "/c");

    // A stored "~" path resolves through the home folder.
    MakeFile(i_home + "/t.txt");
    CFileRef stored(U("~/t.txt"));
    // refP expands the leading tilde before resolving.
    EXPECT_EQ(stored.refP()->path, i_home + "/t.txt");
}

TEST_F(CFileRefTest, AlwaysPathModeKeepsOnlyThePath) {
    struct PathOnly : CFileRef {
        // i_always_pathB is reached from a subclass, so the test derives one to switch path-only
        // mode on.
        PathOnly() { i_always_pathB = true; }
    };
    std::string file = MakeFile(i_home + "/p.txt");
    CFileRef maker(U(file));
    PathOnly ref;
    // In path-only mode, setting an FSRef stores its path instead of the reference.
    ref.SetRef(*maker.refP());
    EXPECT_TRUE(ref.HasPath());
    EXPECT_FALSE(ref.HasRef());
    CFileRef copy;
    // Assignment carries the mode over as well as the path.
    copy = ref;
    EXPECT_TRUE(copy.IsAlwaysPath());
    EXPECT_EQ(P(copy.path()), file);
}

TEST_F(CFileRefTest, CleanupKeepsTheBestForm) {
    std::string file = MakeFile(i_home + "/c.txt");
    CFileRef ref(U(file));
    ref.refP();
    CFRelease(ref.alias());
    ASSERT_TRUE(ref.HasRef() && ref.HasAlias() && ref.HasPath());
    // With all three forms present, Cleanup(0) keeps only the FSRef.
    ref.Cleanup(0);
    EXPECT_TRUE(ref.HasRef());
    EXPECT_FALSE(ref.HasAlias() || ref.HasPath());
    // ConverToPath goes the other way: it leaves the path and drops the FSRef.
    ref.ConverToPath();
    EXPECT_TRUE(ref.HasPath());
    EXPECT_FALSE(ref.HasRef());
}

TEST(FatalAbortApp, ExitsWithAFailureStatus) {
    // The threadsafe style runs the death test in a fresh run of the test binary, so this
    // process's other threads do not disturb the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FatalAbortApp(), testing::ExitedWithCode(EXIT_FAILURE), "");
}

} // namespace

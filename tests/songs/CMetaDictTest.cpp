// The dictionary form of a container, disc-info records, the choice of file
// adapter, and playlist rows as clipboard text.

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "SongsTestTools.h"
#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "foundation/FourCharCodes.h"
#include "foundation/ScCFTypeRef.h"
#include "platform/cf/CoreFoundation.h"
#include "songs/CCopyMetaData.h"
#include "songs/CMeta.h"
#include "songs/CMeta_MP3.h"
#include "songs/CMeta_QtVideo.h"
#include "songs/CMeta_Spotlight.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv(true));
[[maybe_unused]] auto* const s_songsEnv = SONVI_FILE_ENVIRONMENT(new SongsTestEnv);

// K maps a four-character text to the UInt32 key code through CharToOSType; every key in these
// tests is written this way.
UInt32 K(const char* text) {
    return CharToOSType(text);
}

// U decodes the literal as UTF-8 through QString, so texts such as "Ünïcode ☃" keep their
// characters; ASCII values elsewhere go straight to SuperString.
SuperString U(const char* utf8) {
    return SuperString(QString::fromUtf8(utf8));
}

// Every value kind of the dictionary form.
void FillEveryKind(CMeta& meta) {
    meta.SetValue(K("name"), U("Ünïcode ☃"));
    meta.SetValue(K("Duet"), true);
    // 'tsng' shows truncation: 0x100000005 is 2^32 + 5, so its low 32 bits are 5, which both
    // kGolden and the read-back check expect.
    meta.SetValue(K("trak"), 7L);
    meta.SetValue(K("tsng"), 0x100000005L); // cut to 32 bits: 5
    meta.SetValue(K("TMPO"), 1.1);
    ScCFTypeRef<CFDateRef> date(CFDateCreate(700000000.0), false);
    meta.SetValue(K("DAdd"), date.Get());
    ScCFTypeRef<CFMutableDictionaryRef> project(CFDictionaryCreateMutable(0), false);
    CFDictionarySetValue(project.Get(), CFSTR("a"), CFSTR("b"));
    meta.SetValue(K("meSt"), static_cast<CFDictionaryRef>(project.Get()));
    // The bytes include 0x00 and 0xFF, so both ends of the byte range must survive; kGolden
    // expects them as the hex text 0001feff.
    const UInt8 bytes[] = {0, 1, 0xFE, 0xFF};
    ScCFTypeRef<CFDataRef> data(CFDataCreate(bytes, 4), false);
    meta.SetValue(K("ALFA"), data.Get());
}

// Keys are listed in Python's sorted order, which is by code point, so the capitalised 'ALFA',
// 'DAdd', 'Duet' and 'TMPO' precede 'meSt'. 'Duet' reads as int:1, not bool:True, so the written
// file holds the true value as the integer 1.
const char kGolden[] =
    "ALFA=bytes:0001feff\n"
    "DAdd=datetime:2023-03-08 20:26:40\n"
    "Duet=int:1\n"
    "TMPO=float:1.1\n"
    "meSt=dict:{'a': 'b'}\n"
    "name=str:Ünïcode ☃\n"
    "trak=int:7\n"
    "tsng=int:5\n";

// PythonView is a second, independent reader of the written file: python3's plistlib loads it and
// prints one key=type:value line per key in sorted order, with bytes as hex. If the tool exits
// nonzero, the EXPECT fails with its stderr, and the output gathered so far is still returned.
std::string PythonView(const std::string& path) {
    QByteArray out, err;
    const char* script =
        "import plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "def show(v):\n"
        "    if isinstance(v, bytes): return 'bytes:' + v.hex()\n"
        "    return type(v).__name__ + ':' + str(v)\n"
        "print(''.join('%s=%s\\n' % (k, show(d[k])) for k in sorted(d)), end='')\n";
    EXPECT_EQ(RunTool("python3", {"-c", script, Q(path)}, &out, &err), 0) << err.toStdString();
    return out.toStdString();
}

// The fixture adds nothing to FileTestHome; every test creates its files under the inherited
// i_root.
class MetaDict : public FileTestHome {};

TEST_F(MetaDict, EveryValueKindRoundTripsAndPythonReadsTheFile) {
    CMeta meta;
    // An empty CMeta yields an empty dictionary; the copy is wrapped at once so it goes out of
    // scope with the expression.
    EXPECT_EQ(CFDictionaryGetCount(ScCFTypeRef<CFMutableDictionaryRef>(meta.CopyAllKeys_AsDict(false), false)), 0);
    FillEveryKind(meta);
    ScCFTypeRef<CFMutableDictionaryRef> dict(meta.CopyAllKeys_AsDict(false), false);
    const std::string path = MakeFile(i_root + "/Song.xml", "");
    FSRef file = *CFileRef(FromUTF8(path)).refP();
    // Write_PList returns 0 on success. The same file is then read twice: by Python against
    // kGolden, and by SetFromDict into a fresh CMeta.
    ASSERT_EQ(Write_PList(dict.Get(), &file, CPlistFormat()), 0);
    EXPECT_EQ(PythonView(path), kGolden);

    CMeta back;
    ASSERT_TRUE(back.SetFromDict(file, false, false));
    // Equal sizes mean no key was lost or added on the way through the file. Each value is then
    // read back through the getter for its own kind.
    EXPECT_EQ(back.size(), meta.size());
    EXPECT_EQ(back.GetAsString(K("name")), U("Ünïcode ☃"));
    EXPECT_EQ(back.GetAsBool(K("Duet")), kBoolValue_True);
    EXPECT_EQ(back.GetAsInteger(K("trak")), 7);
    EXPECT_EQ(back.GetAsInteger(K("tsng")), 5);
    EXPECT_DOUBLE_EQ(back.GetAsDouble(K("TMPO")), 1.1);
    ScCFTypeRef<CFDateRef> date(back.CopyAsDate(K("DAdd")), false);
    ASSERT_TRUE(date);
    // The time is compared exactly, which holds because the value is a whole number of seconds.
    EXPECT_EQ(CFDateGetAbsoluteTime(date.Get()), 700000000.0);
    ScCFTypeRef<CFDataRef> data(back.CopyAsData(K("ALFA")), false);
    ASSERT_TRUE(data);
    EXPECT_EQ(CFDataGetLength(data.Get()), 4);
    ScCFTypeRef<CFDictionaryRef> project(back.CopyAsDict(K("meSt")), false);
    ASSERT_TRUE(project);
    EXPECT_EQ(CFDictionaryGetCount(project.Get()), 1);
}

TEST_F(MetaDict, KeysThatAreNoKeyCodesRaiseOneAlertEach) {
    RecordingPresenter alerts;
    ScCFTypeRef<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(0), false);
    // 'name' and 'Name' are distinct key codes, so both are kept and the size is 2. "Title" is
    // five letters long and gives the one alert. "SRCE" is dropped without an alert.
    CFDictionarySetValue(dict.Get(), CFSTR("name"), CFSTR("lower"));
    CFDictionarySetValue(dict.Get(), CFSTR("Name"), CFSTR("upper"));
    CFDictionarySetValue(dict.Get(), CFSTR("Title"), CFSTR("five letters"));
    CFDictionarySetValue(dict.Get(), CFSTR("SRCE"), CFSTR("skipped"));
    CMeta meta;
    meta.SetFromDict(dict.Get(), false);
    EXPECT_EQ(meta.size(), 2u);
    EXPECT_EQ(meta.GetAsString(K("name")), SuperString("lower"));
    EXPECT_EQ(meta.GetAsString(K("Name")), SuperString("upper"));
    // The alert arrives asynchronously. PumpUntil waits for the first one, and PumpFor(0.1) leaves
    // time for a second, so the exact vector check proves there was only one.
    ASSERT_TRUE(PumpUntil([&] { return alerts.Shown().size() == 1; }));
    PumpFor(0.1);
    EXPECT_EQ(alerts.Shown(), (std::vector<std::string>{"Illegal key type: Title"}));

    // Only where nothing is held yet.
    CFDictionarySetValue(dict.Get(), CFSTR("arts"), CFSTR("new artist"));
    CFDictionarySetValue(dict.Get(), CFSTR("name"), CFSTR("replaced"));
    CFDictionaryRemoveValue(dict.Get(), CFSTR("Title"));
    // With true, 'name' keeps "lower" although the dictionary now holds "replaced", while 'arts',
    // absent until now, is taken. "Title" was removed first, so it is not in this dictionary.
    meta.SetFromDict(dict.Get(), true);
    EXPECT_EQ(meta.GetAsString(K("name")), SuperString("lower"));
    EXPECT_EQ(meta.GetAsString(K("arts")), SuperString("new artist"));
}

TEST_F(MetaDict, AProducerProjectFillsOnlyProd) {
    const std::string path = MakeFile(i_root + "/Project.xml", "");
    ScCFTypeRef<CFMutableDictionaryRef> project(CFDictionaryCreateMutable(0), false);
    ScCFTypeRef<CFMutableArrayRef> times(CFArrayCreateMutable(0), false);
    CFArrayAppendValue(times.Get(), CFSTR("0:01"));
    CFDictionarySetValue(project.Get(), CFSTR("Ruler Times"), times.Get());
    CFDictionarySetValue(project.Get(), CFSTR("name"), CFSTR("From the project"));
    FSRef file = *CFileRef(FromUTF8(path)).refP();
    ASSERT_EQ(Write_PList(project.Get(), &file, CPlistFormat()), 0);

    // With producerOnly either false or true, a dictionary holding "Ruler Times" is stored whole
    // under 'prod' instead of spreading its keys. Its own "name" stays inside 'prod', the held
    // "Kept" is untouched, and the size becomes 2.
    for (bool producerOnly : {false, true}) {
        CMeta meta;
        meta.SetValue(K("name"), "Kept");
        ASSERT_TRUE(meta.SetFromDict(file, producerOnly, false));
        EXPECT_EQ(meta.size(), 2u);
        EXPECT_EQ(meta.GetAsString(K("name")), SuperString("Kept"));
        ScCFTypeRef<CFDictionaryRef> prod(meta.CopyAsDict(K("prod")), false);
        ASSERT_TRUE(prod);
        EXPECT_TRUE(CFDictionaryContainsKey(prod.Get(), CFSTR("Ruler Times")));
        EXPECT_TRUE(CFDictionaryContainsKey(prod.Get(), CFSTR("name")));
    }
    // A file that is no property list changes nothing.
    const std::string broken = MakeFile(i_root + "/Broken.xml", "<plist><dict><key>name");
    CMeta meta;
    meta.SetValue(K("name"), "Kept");
    // The truncated text fails to parse, so SetFromDict returns false and the single held key
    // remains.
    EXPECT_FALSE(meta.SetFromDict(*CFileRef(FromUTF8(broken)).refP(), false, false));
    EXPECT_EQ(meta.size(), 1u);
}

TEST_F(MetaDict, DiscRecordsInAndOut) {
    CMeta meta;
    meta.SetValue(K("Keyc"), "C#");
    FDB_Entry entry;
    entry.title = SuperString("  Title  ");
    entry.artist = SuperString("-");
    entry.album = SuperString("--");
    entry.rendition = SuperString("Live");
    entry.year = 1999;
    // Traced: the padded title is stored trimmed as "Title". The artist "-" leaves no 'arts'. The
    // album "--" recovers to "-". The year goes to 'cryr'. No 'trak' is set, and 'soft' gets the
    // expected prefix.
    EXPECT_EQ(meta.SetMetaData(entry), 0);
    // The record replaces everything; its texts go through the text setter.
    EXPECT_FALSE(meta.ContainsKey(K("Keyc")));
    EXPECT_EQ(meta.GetAsString(K("name")), SuperString("Title"));
    EXPECT_FALSE(meta.ContainsKey(K("arts")));
    // Stored in its file-name-safe form.
    EXPECT_EQ(meta.GetAsString(K("albm")).Recover(), SuperString("-"));
    EXPECT_FALSE(meta.ContainsKey(K("trak")));
    EXPECT_EQ(meta.GetAsInteger(K("cryr")), 1999);
    EXPECT_TRUE(meta.GetAsString(K("soft")).StartsWith(SuperString("Sonvi")));
    // AppendRendition adds the 'rdtn' text in parentheses after a space.
    EXPECT_EQ(meta.AppendRendition(SuperString("Song")), SuperString("Song (Live)"));

    FDB_Entry out;
    EXPECT_TRUE(meta.GetMetaData(&out));
    EXPECT_EQ(out.rendition, SuperString("Live"));
    EXPECT_EQ(out.year, 1999u);

    CMeta renditionOnly;
    renditionOnly.SetValue(K("rdtn"), "Live");
    // A record holding only 'rdtn' makes GetMetaData return false, yet AppendRendition still uses
    // it. An empty CMeta returns the name unchanged.
    EXPECT_FALSE(renditionOnly.GetMetaData(&out));
    EXPECT_EQ(renditionOnly.AppendRendition(SuperString("Song")), SuperString("Song (Live)"));
    EXPECT_EQ(CMeta().AppendRendition(SuperString("Song")), SuperString("Song"));
    EXPECT_EQ(CreateKeyString(K("arts")), SuperString("[arts]"));
}

// The adapter is chosen by extension, regardless of case, as "Song.MP3" shows. For .wav files the
// read flag and the file's attributes also count. An unread .wav gets the attributes adapter.
// Placeholder.wav and Tagged.wav are both read, but they differ in what was written into them, and
// they get different adapters.
TEST_F(MetaDict, TheAdapterFollowsTheExtension) {
    enum Kind { kNone, kMP3, kAttributes, kMovie };
    const struct {
        const char* name;
        bool read;
        Kind kind;
    } rows[] = {
        {"Song.zip", false, kNone},       {"Song.MP3", false, kMP3},         {"Song.kar", true, kAttributes},
        {"Song.cdg", false, kAttributes}, {"Song.m4v", false, kMovie},       {"Song.mov", false, kAttributes},
        {"Song.wav", false, kAttributes}, {"Placeholder.wav", true, kMovie}, {"Tagged.wav", true, kAttributes},
    };
    const std::string placeholder = MakeFile(i_root + "/Placeholder.wav", "RIFF");
    {
        CFileRef file(FromUTF8(placeholder));
        // Each writer lives in its own block, so it is destroyed before the rows are checked; what
        // it set must then be visible to GetNewCMeta reading the same file.
        CMeta_Spotlight meta(&file, false);
        meta.SetValue(K("name"), "PLACEHOLDER");
        meta.SetValue(K("albm"), "placeholder");
    }
    const std::string tagged = MakeFile(i_root + "/Tagged.wav", "RIFF");
    {
        CFileRef file(FromUTF8(tagged));
        CMeta_Spotlight meta(&file, false);
        meta.SetValue(K("name"), "Tagged");
        meta.SetValue(K("albm"), "Tagged");
        meta.SetValue(K("arts"), "Someone");
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = i_root + "/" + row.name;
        // Files that already exist, namely Placeholder.wav and Tagged.wav, keep what was written
        // into them; only the other names get dummy content.
        if (!std::filesystem::exists(path)) MakeFile(path, "not much");
        CFileRef file(FromUTF8(path));
        CMeta* metaP = CMeta::GetNewCMeta(nullptr, &file, row.read, nullptr);
        // kind stays kNone when GetNewCMeta returns null, as it does for .zip.
        Kind kind = kNone;
        if (dynamic_cast<CMeta_MP3*>(metaP))
            kind = kMP3;
        else if (dynamic_cast<CMeta_Spotlight*>(metaP))
            kind = kAttributes;
        else if (dynamic_cast<CMeta_QtVideo*>(metaP))
            kind = kMovie;
        EXPECT_EQ(kind, row.kind);
        // i_changedB is cleared so each adapter is destroyed as unchanged.
        if (metaP) metaP->i_changedB = false;
        delete metaP;
    }
    FSRef zip = *CFileRef(FromUTF8(i_root + "/Song.zip")).refP();
    // With no adapter for .zip, writing a disc record fails with this code.
    EXPECT_EQ(CMeta::SetMetaData(nullptr, &zip, FDB_Entry()), -811);
}

// A playlist row as the tests see one.
class RowItem : public CMetaRowItem {
public:
    CMeta* GetRowMeta() override { return &i_meta; }
    // These fixed values show up in the first and last columns of the copied row: 12 for 'stIx'
    // and 340 for every other visible-index key.
    long GetVisibleIndex(UInt32 key) override { return key == K("stIx") ? 12 : 340; }
    CMeta i_meta;
};

// Data writes into buffer. It is kept in its own block, and the buffer is read only after Data is
// destroyed; the expected texts end in a newline that no column supplies.
std::string CopyRow(RowItem& item, const std::vector<const char*>& columns, bool csv) {
    std::vector<char> buffer;
    {
        CCopyMetaData::Data row(&item, csv, &buffer);
        for (const char* column : columns) row(K(column));
    }
    return std::string(buffer.begin(), buffer.end());
}

TEST_F(MetaDict, ACopiedRowIsOneLineWhateverItsFieldsHold) {
    RowItem item;
    // With i_trimB off, the tab and CR LF in 'cmmt' are stored as given, so only the copy itself
    // can change them.
    item.i_meta.i_trimB = false;
    item.i_meta.SetValue(K("name"), "Say \"Hi\"");
    item.i_meta.SetValue(K("cmmt"), "one\ttwo\r\nthree");
    item.i_meta.SetValue(K("trak"), 3L);
    const std::vector<const char*> columns = {"stIx", "name", "cmmt", "trak", "arts", "piIx"};

    const std::string tabs = CopyRow(item, columns, false);
    // In tab form, straight quotes become curly, and the tab, CR and LF each become one space, so
    // "one\ttwo\r\nthree" gives "one two  three". The absent 'arts' leaves an empty field.
    EXPECT_EQ(tabs, "12\tSay “Hi”\tone two  three\t3\t\t340\n");
    const std::string csv = CopyRow(item, columns, true);
    // In CSV form the curly quotes stay, fields that hold them or control characters are wrapped
    // in double quotes with their contents kept as they are, and numbers stay bare.
    EXPECT_EQ(csv, "12,\"Say “Hi”\",\"one\ttwo\r\nthree\",3,,340\n");

    // Pasting it back: every field lands in its column; the row count in
    // 'stIx' and 'piIx' is not editable.
    RowItem pasted;
    pasted.i_meta.SetValue(K("arts"), "Gone");
    // The trailing newline is cut before pasting. The empty 'arts' field removes "Gone", and
    // 'stIx' and 'piIx' are skipped.
    SuperString text = FromUTF8(tabs.substr(0, tabs.size() - 1));
    CPasteMetaData::Data paste(&pasted, &text);
    for (const char* column : columns) paste(K(column));
    EXPECT_EQ(pasted.i_meta.GetAsString(K("name")), U("Say “Hi”"));
    EXPECT_EQ(pasted.i_meta.GetAsString(K("cmmt")), SuperString("one two  three"));
    EXPECT_EQ(pasted.i_meta.GetAsInteger(K("trak")), 3);
    EXPECT_FALSE(pasted.i_meta.ContainsKey(K("arts")));
    EXPECT_FALSE(pasted.i_meta.ContainsKey(K("stIx")));
}

bool OnlyNameEditable(UInt32 key) {
    return key == K("name");
}

TEST_F(MetaDict, PastingFewerFieldsThanColumnsClearsTheRest) {
    RowItem item;
    item.i_meta.SetValue(K("name"), "Old");
    item.i_meta.SetValue(K("arts"), "Old Artist");
    item.i_meta.SetValue(K("albm"), "Old Album");
    SuperString text("New");
    CPasteMetaData::Data paste(&item, &text);
    // A single field for three columns sets 'name' and removes 'arts' and 'albm'.
    for (const char* column : {"name", "arts", "albm"}) paste(K(column));
    EXPECT_EQ(item.i_meta.GetAsString(K("name")), SuperString("New"));
    EXPECT_FALSE(item.i_meta.ContainsKey(K("arts")));
    EXPECT_FALSE(item.i_meta.ContainsKey(K("albm")));

    // A column the track list does not let the user edit keeps its value.
    CPasteMetaData::SetColumnMutableHook(OnlyNameEditable);
    item.i_meta.SetValue(K("arts"), "Kept");
    SuperString row("Newer\tIgnored");
    CPasteMetaData::Data again(&item, &row);
    for (const char* column : {"name", "arts"}) again(K(column));
    CPasteMetaData::SetColumnMutableHook(nullptr);
    EXPECT_EQ(item.i_meta.GetAsString(K("name")), SuperString("Newer"));
    EXPECT_EQ(item.i_meta.GetAsString(K("arts")), SuperString("Kept"));
}

} // namespace

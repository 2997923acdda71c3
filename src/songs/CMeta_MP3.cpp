/*
 * Connects an MP3 file's ID3 tag to the common metadata keys. A table maps each four-character key
 * to a tag frame and field. CustomToCommon turns one frame into a stored CData value, and
 * CommonToCustom adds a text frame from the stored value. A write starts with Write_Start, which
 * duplicates the file and empties the tag, and ends with Write_End. Write_End refuses to run
 * without that duplicate; it updates the tag and then keeps either the updated file or the
 * duplicate. A mutex guards the shared test hook, and an atomic flag limits the bad-tags dialog to
 * one showing per run.
 */
#include "songs/CMeta_MP3.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "files/DesktopServices.h"
#include "files/FileOperations.h"
#include "files/FileUtils.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/RecoverableName.h"
#include "foundation/ServiceURL.h"
#include "library/CSongDatabase.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "songs/CID3Tag.h"
#include "songs/CSong.h"
#include "threads/Alerts.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"
#include "threads/Quick3Button.h"

namespace {

// Packs four characters with the first one in the high byte, so Key("abcd") is 0x61626364.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// One row of the key-to-frame map; second is passed to the tag library to choose the second
// occurrence of a frame.
struct FrameRec {
    UInt32 key;
    CID3Tag::Frame frame;
    CID3Tag::FieldID field;
    bool text;   // a text field, else binary
    bool second; // the second occurrence of the frame
};

// The private frame serves two keys: its owner text gives 'cavT' and its binary data gives 'cavD'.
// A key that is absent here reads as nothing and is written with kNoFrame.
const FrameRec kFrames[] = {
    {Key("name"), CID3Tag::kTitle, CID3Tag::kText, true, false},
    {Key("arts"), CID3Tag::kLeadArtist, CID3Tag::kText, true, false},
    {Key("albm"), CID3Tag::kAlbum, CID3Tag::kText, true, false},
    {Key("genr"), CID3Tag::kContentType, CID3Tag::kText, true, false},
    {Key("cmmt"), CID3Tag::kComment, CID3Tag::kText, true, false},
    {Key("trak"), CID3Tag::kTrackNumber, CID3Tag::kText, true, false},
    {Key("cryr"), CID3Tag::kYear, CID3Tag::kText, true, false},
    {Key("soft"), CID3Tag::kEncodedBy, CID3Tag::kText, true, false},
    {Key("cprt"), CID3Tag::kCopyright, CID3Tag::kText, true, false},
    {Key("Keyc"), CID3Tag::kInitialKey, CID3Tag::kText, true, false},
    {Key("cavT"), CID3Tag::kPrivate, CID3Tag::kOwner, true, true},
    {Key("cavD"), CID3Tag::kPrivate, CID3Tag::kData, false, true},
};

// Linear search that returns the first matching row, or null for a key the table lacks.
const FrameRec* FindFrameRec(UInt32 key) {
    for (const FrameRec& rec : kFrames)
        if (rec.key == key) return &rec;
    return nullptr;
}

const char kRenditionPref[] = "Parens in File name always means 'rendition'";

// Reads false when no preferences object exists.
bool RenditionPref() {
    CPreferences* prefsP = CPreferences::Get();
    return prefsP && prefsP->GetAs_Bool(kRenditionPref, false);
}

// Guards s_updateHook between SetUpdateHook and RunUpdateHook, which may run on different threads.
std::mutex s_hookMutex;
CMeta_MP3::UpdateHook s_updateHook;
// The bad-tags dialog is queued once per run.
std::atomic<bool> s_reCompressShown{false};

// Text of a field in its own encoding; empty when the library does not
// expose it (UTF-16 big-endian).
SuperString FieldText(const CID3Tag::FieldData& field) {
    const std::string& bytes = field.bytes;
    if (field.encoding == CID3Tag::kLatin1 || field.encoding == CID3Tag::kUTF8) {
        // Building through c_str stops at the first NUL, so a stored terminator or an embedded NUL
        // cuts the text there.
        const std::string text(bytes.c_str());
        SuperString out;
        out.Set(reinterpret_cast<const unsigned char*>(text.c_str()), Encoding_ID3_To_CF(field.encoding));
        return out;
    }
    // Any other encoding, including the big-endian UTF-16 constant, gives an empty string.
    if (field.encoding != CID3Tag::kUTF16) return SuperString();
    const size_t size = bytes.size();
    auto byte = [&](size_t i) { return UInt16(static_cast<unsigned char>(bytes[i])); };
    size_t i = 0;
    // The library holds the units big-endian; a mark says otherwise.
    bool little = false;
    // A leading FF FE switches to little-endian and FE FF keeps big-endian; either mark is
    // skipped. For example, FF FE 41 00 gives the single unit 0x0041, "A".
    if (size >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        little = true;
        i = 2;
    } else if (size >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        i = 2;
    }
    std::vector<UInt16> units;
    // The i + 1 < size test drops an odd trailing byte, and a zero unit ends the text.
    for (; i + 1 < size; i += 2) {
        const UInt16 unit = little ? UInt16(byte(i) | (byte(i + 1) << 8)) : UInt16((byte(i) << 8) | byte(i + 1));
        if (unit == 0) break;
        units.push_back(unit);
    }
    SuperString out;
    out.Set(units);
    return out;
}

// The extension code of the graphics file a private frame's owner text
// names: the part after "file_name:" and before ",". Only a plain name with
// a CD+G extension is accepted: the code names a file written beside the song.
OSType GraphicsExtension(const SuperString& owner) {
    // For example, "file_name:song.cdg,size:9" becomes "song.cdg". Without the marker the whole
    // text is used, up to any comma.
    std::string text = ToUTF8(owner);
    const size_t marker = text.find("file_name:");
    if (marker != std::string::npos) text.erase(0, marker + 10);
    const size_t comma = text.find(',');
    if (comma != std::string::npos) text.erase(comma);
    // A name holding either slash is refused, so the code can only name a file beside the song.
    if (text.empty() || text.find('/') != std::string::npos || text.find('\\') != std::string::npos) return 0;
    const OSType ext = GetExtension(text.c_str());
    // Any extension other than .cdg gives 0, which the caller treats as no value.
    return ext == Key(".cdg") ? ext : 0;
}

// Marks a song as having a corrupted ID3 tag on the main thread. The song is looked up by ID when
// the proc runs, so a song that is gone by then is skipped.
class CMainThreadProc_BadID3 : public CMainThreadProc {
public:
    explicit CMainThreadProc_BadID3(unsigned long songID)
        : CMainThreadProc("CMainThreadProc_BadID3"), i_songID(songID) {}
    void operator()() override {
        CSongDatabase* db = CSongDatabase::Get();
        if (CSong* songP = db ? db->GetSong_NoIdle(i_songID) : nullptr) songP->UpdateRenamed(false, kBadSong_CorruptedID3);
    }

private:
    unsigned long i_songID;
};

class CPostDialog_ReCompress : public CPostDialog {
public:
    void Show() override {
        SuperString menu = SSLocalize("Menu/Edit");
        menu.append_cstr("->");
        menu.append(SSLocalize("Menu/Edit/Trash Original Files?"));
        menu.Enquote(kEnquote_Curly);
        SuperString message = SSLocalizeWithDefaultValue(
            "bad_tags_blurb", nullptr, nullptr,
            "The song's MP3 ID3 Tags (Meta data) could not be updated due to an error. If you can play the "
            "song, you should re-encode it, which will fix the error. Otherwise you should select the song "
            "and from the menu bar pick %s.",
            "the %s is <<Edit->Trash Original Files>>");
        // Puts the quoted menu path, Edit->Trash Original Files, in place of %s.
        message.Replace("%s", menu, false);
        // The dialog leaves out a button without a text: the default one
        // needs its own.
        const std::vector<Quick3ButtonRec> buttons = {
            {SSLocalize("OK"), 'O', kQuick3_Default},
            {GetLocalized_Cancel(), 'C', kQuick3_Cancel},
            {GetLocalized_Explain(), 'D', kQuick3_Plain},
        };
        // An answer of 2 opens the web service's Bad ID3 Tags page; any other answer just closes
        // the dialog.
        if (Quick3Button(SSLocalize("Bad ID3 Tags"), message, buttons) == 2) {
            SuperString url = GetServiceBaseURL(kService_Web);
            url.append_cstr("/wiki/Bad_ID3_Tags");
            LaunchURL(url.utf8_cstr());
        }
    }
};

// With no hook, the reported tag types pass through unchanged. The lock is held during the hook
// call, so SetUpdateHook waits until the call returns.
unsigned RunUpdateHook(const SuperString& path, unsigned written) {
    std::lock_guard<std::mutex> lock(s_hookMutex);
    return s_updateHook ? s_updateHook(path, written) : written;
}

} // namespace

// FieldText calls this only for Latin-1 and UTF-8 fields.
CFStringEncoding Encoding_ID3_To_CF(int id3Encoding) {
    switch (id3Encoding) {
    case CID3Tag::kLatin1:
        return kCFStringEncodingISOLatin1;
    case CID3Tag::kUTF16:
        return kCFStringEncodingUnicode;
    case CID3Tag::kUTF16BE:
        return kCFStringEncodingUTF16BE;
    case CID3Tag::kUTF8:
        return kCFStringEncodingUTF8;
    default:
        AssertAlert("\"illegal ID3 encoding type\" == NULL", __FILE__, __LINE__, true);
        return kCFStringEncodingASCII;
    }
}

void CMeta_MP3::SetUpdateHook(UpdateHook hook) {
    std::lock_guard<std::mutex> lock(s_hookMutex);
    s_updateHook = std::move(hook);
}

CMeta_MP3::CMeta_MP3(CSong* songP, CFileRef* fileP, bool read, bool* slowOut) : CMeta(fileP), i_songP(songP) {
    Logf("creating MP3 meta for <%s>\n", i_path.utf8_cstr());
    if (songP) {
        ustring zipPath;
        if (songP->GetFilePath_Full(SDB_SongFile_ZIP, &zipPath))
            Logf("creating orig path <%s>\n", reinterpret_cast<const char*>(zipPath.c_str()));
        else
            ::Log("but no zip\n", false);
    } else {
        ::Log("but no songP0\n", false);
    }
    // The timing covers only the tag library's load. slowOut is only ever set to true, so the
    // caller must initialise it.
    const auto start = std::chrono::steady_clock::now();
    i_tagP = new CID3Tag(i_path.utf8_cstr());
    if (slowOut && std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) *slowOut = true;
    // Without read, the tag is loaded but no values are taken from it.
    if (!read) return;

    Read();
    const UInt32 keys[] = {Key("name"), Key("arts"), Key("albm")};
    SuperString texts[3];
    bool allCaps = true;
    // Title case is applied only when all three of name, artist and album are all capitals, so one
    // mixed-case field leaves all three as they are.
    for (int i = 0; i < 3; ++i) {
        texts[i] = GetAsString(keys[i]);
        allCaps = allCaps && texts[i].IsAllCaps();
    }
    for (int i = 0; i < 3; ++i) {
        if (allCaps) texts[i].InterCaps(false, true);
        texts[i].NoQuotes(true);
        // Each cleaned value is set back, even when cleaning did not change it.
        SetValue(keys[i], texts[i]);
    }
}

CMeta_MP3::~CMeta_MP3() {
    // An exception from Write is mapped and swallowed, because a destructor must not throw. The
    // tag is deleted only afterwards, since Write_End uses it.
    try {
        Write();
    } catch (...) {
        MapCurrentException();
    }
    delete i_tagP;
}

// Always returns 0. A value that was read is stored through SetData, and anything refused is
// simply left unset.
OSStatus CMeta_MP3::CustomToCommon(UInt32 key) {
    if (!i_tagP) {
        AssertAlert("i_tagP", __FILE__, __LINE__, true);
        return 0;
    }
    const FrameRec* recP = FindFrameRec(key);
    if (!recP) return 0;
    CID3Tag::FieldData field;
    if (!i_tagP->GetField(recP->frame, recP->field, recP->second, &field)) return 0;
    // A text-versus-binary mismatch with the table is refused rather than misread.
    if (field.text != recP->text) {
        AssertAlert("fieldP->GetType() == customRec->fieldType", __FILE__, __LINE__, true);
        return 0;
    }

    CData* valueP = nullptr;
    if (key == Key("cavD")) {
        const std::string& bytes = field.bytes;
        // Graphics data must start with the six-byte marker and be no larger than
        // kMaxEmbeddedSize; otherwise nothing is stored.
        if (bytes.size() < 6 || std::memcmp(bytes.data(), "CAVSMC", 6) != 0) return 0;
        if (bytes.size() > kMaxEmbeddedSize) {
            Logf("## embedded graphics of %zu bytes refused\n", bytes.size());
            return 0;
        }
        // The bytes are copied into a CFData. This function's own reference is released after the
        // value is made from it.
        CFDataRef data = CFDataCreate(reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
        valueP = CData::GetTraits(key)->NewCData(data);
        CFRelease(data);
    } else if (key == Key("cavT")) {
        const OSType ext = GraphicsExtension(FieldText(field));
        if (!ext) return 0;
        // The extension code itself is stored as the integer value.
        valueP = new CData_Integer(key, long(ext));
    } else {
        SuperString text = FieldText(field);
        // Keys that can appear in file names are made recoverable, and CommonToCustom reverses
        // this with Recover.
        if (CData::GetTraits(key)->HasFlag(kTrait_InFileName)) text.MakeRecoverable(kCFRecover_All);
        if (key == Key("trak") || key == Key("cryr")) {
            // atol reads the leading number, so "3/12" gives 3 and text with no leading number
            // gives 0.
            valueP = new CData_Integer(key, std::atol(text.c_str()));
        } else {
            // A numeric genre such as "(17)" is replaced by the library's name for that number, or
            // by empty text when the number is unknown. "(Rock)" fails sscanf and is kept as it
            // is.
            if (key == Key("genr") && text.StartsWith(SuperString("("))) {
                int number = -1;
                if (std::sscanf(text.c_str(), "(%d)", &number) == 1) {
                    const char* genre = CID3Tag::GenreName(number);
                    text = genre ? SuperString(genre) : SuperString();
                }
            }
            // The last " (" is used. For example, "Song (Live)" has size 11 and open 4; the
            // substring from 6 of length 11 − 4 − 3 = 4 is "Live", which goes to 'rdtn', and the
            // title becomes "Song".
            if (key == Key("name") && RenditionPref()) {
                const std::string bytes = ToUTF8(text);
                const size_t open = bytes.rfind(" (");
                if (!bytes.empty() && bytes.back() == ')' && open != std::string::npos) {
                    SetValue(Key("rdtn"), FromUTF8(bytes.substr(open + 2, bytes.size() - open - 3)));
                    text = FromUTF8(bytes.substr(0, open));
                }
            }
            // A null string is stored as empty text, so the key still receives a value.
            valueP = new CData_String(key, text.ref() ? text.ref() : CFSTR(""));
        }
    }
    if (valueP) {
        // SetData is given the value, and then this function's reference is dropped.
        SetData(key, valueP, false);
        valueP->Release();
    }
    return 0;
}

OSStatus CMeta_MP3::CommonToCustom(UInt32 key) {
    CData* valueP = CopyData(key, kRead_IfCalc);
    if (!valueP) return 0;
    SuperString text = valueP->GetCachedStr();
    valueP->Release();
    // Undoes the recoverable form that CustomToCommon applied to file-name keys.
    text.Recover();
    // Puts the rendition that reading split off back onto the title.
    if (key == Key("name") && RenditionPref()) text = AppendRendition(text);
    // Empty text adds no frame. Because Write_Start cleared the tag, the field is absent from the
    // written file.
    if (text.empty()) return 0;
    if (!i_tagP) {
        AssertAlert("i_tagP", __FILE__, __LINE__, true);
        return 0;
    }
    const FrameRec* recP = FindFrameRec(key);
    std::vector<UInt16> units;
    text.Get(units, false);
    // The library writes an empty UTF-16 comment description as one byte,
    // which readers refuse: a comment that Latin 1 holds goes as Latin 1.
    std::string latin1;
    // For example, "Café" has every unit ≤ 0xFF and goes as Latin-1, while any unit above 0xFF, or
    // a zero unit, switches back to UTF-16 and stops the scan.
    bool useLatin1 = key == Key("cmmt");
    for (UInt16 u : units) {
        if (!useLatin1) break;
        if (u == 0 || u > 0xFF) useLatin1 = false;
        latin1.push_back(char(u));
    }
    const std::vector<uint16_t> utf16(units.begin(), units.end());
    // Only the comment can take the Latin-1 form; every other key is written as UTF-16.
    i_tagP->AddTextFrame(recP ? recP->frame : CID3Tag::kNoFrame, utf16, useLatin1 ? &latin1 : nullptr);
    return 0;
}

OSStatus CMeta_MP3::Write_Start() {
    if (!i_tagP) {
        AssertAlert("i_tagP", __FILE__, __LINE__, true);
        return -43;
    }
    // A tag refused unread cannot be replaced without the library reading it.
    if (!i_tagP->IsSound()) {
        Logf("### ID3 tag refused as damaged: <%s>\n", i_path.utf8_cstr());
        return -50;
    }
    // An empty file gets no duplicate; Write_End then returns at its zero-size check before it
    // updates anything.
    i_dupeRef = *i_fileRefP;
    if (i_dupeRef.size() != 0) {
        ::Log("** duplicating to a temp file");
        i_dupeRef.Duplicate();
    }
    // Removes the old tags and frames so that only the frames CommonToCustom adds are written.
    i_tagP->Strip();
    i_tagP->Clear();
    return 0;
}

OSStatus CMeta_MP3::Write_End() {
    if (!i_tagP) {
        AssertAlert("i_tagP", __FILE__, __LINE__, true);
        return -43;
    }
    try {
        // Padding is turned on before the update, ahead of the size checks.
        i_tagP->SetPadding(true);
        CFileRef file(*i_fileRefP);
        const UInt64 oldSize = file.size();
        ::Log("** about to push ID3 tags");
        Logf("** orig location: <%s>\n", file.path().utf8_cstr());
        // A zero-size file is left as it is and reported as success.
        if (oldSize == 0) {
            ::Log("** TOTAL FAIL, the file size is like zero");
            return 0;
        }
        // The file must still be at the path the tag was loaded from, and the duplicate must exist
        // somewhere else. Otherwise the throw is caught below and mapped to the return code.
        if (file.path() != i_path) throw -43;
        if (i_dupeRef.IsEmpty() || i_dupeRef.path() == i_path) throw -43;
        Logf("** dupe location: <%s>\n", i_dupeRef.path().utf8_cstr());
        Logf("** size of MP3 file before update: %llu\n", (unsigned long long)oldSize);

        // Requests every tag type except ID3v1.
        unsigned written = i_tagP->Update(~unsigned(CID3Tag::kTypeID3v1));
        written = RunUpdateHook(i_path, written);
        // The write counts as failed when ID3v2 is missing from the types reported after the hook.
        const int failed = (written & CID3Tag::kTypeID3v2) ? 0 : 1;
        if (failed) {
            Logf("### Error ID3E_InvalidTagVersion: %d\n", failed);
            if (i_songP) (new CMainThreadProc_BadID3(i_songP->GetSongID()))->call(kCMT_Post);
            // exchange returns the old flag, so only the first failure in a run queues the dialog.
            if (!s_reCompressShown.exchange(true)) (new CPostDialog_ReCompress)->call("bad ID3 tags");
        }
        // Re-resolves the path so that the size read next is the size after the update.
        file.SetPath(i_path);
        const UInt64 newSize = file.size();
        Logf("** size of MP3 file after update: %llu\n", (unsigned long long)newSize);

        // Trashed without the ".xattr" side file: it belongs to the name.
        const bool revert = failed || newSize < oldSize / 2;
        if (revert) {
            ::Log("Updating tags messed up the file!  Reverting to original");
            // The damaged file goes to the trash, the duplicate takes the original name, and the
            // file reference then points at the duplicate.
            FSRef damaged = *file.refP();
            if (int err = p_FSrMoveToTrash(&damaged)) throw err;
            FSRef dupe = *i_dupeRef.refP();
            if (int err = FSrRename(&dupe, file.GetName())) throw err;
            ::Log("testing that original still stands:");
            i_fileRefP->SetRef(dupe);
            Logf("** orig location: <%s>\n", i_fileRefP->path().utf8_cstr());
            Logf("** size of MP3 file original: %llu\n", (unsigned long long)oldSize);
        } else {
            // On success the duplicate goes to the trash and the reference follows the updated
            // file.
            FSRef dupe = *i_dupeRef.refP();
            if (int err = p_FSrMoveToTrash(&dupe)) throw err;
            i_fileRefP->SetRef(*file.refP());
        }
        // Clears the duplicate so a later write makes its own.
        i_dupeRef.zero();
        Logf("** result code: <%d>, here's the flags: 0x%.8lX\n", failed, (unsigned long)written);
        if (failed) Logf("** WTF %d\n", failed);
        if (!revert) return 0;
        // A reverted file holds none of the new tags: that is no success. Nor
        // is it to be tried again when the adapter goes: the same update
        // would damage the file the same way, and send a second copy of the
        // damage to the trash.
        i_changedB = false;
        return 1;
    } catch (...) {
        const int err = MapCurrentException();
        Logf("** WTF %d\n", err);
        return err;
    }
}

/*
 * Keeps a song's metadata in the SVDatabase row for the song's ID. It falls back on CMeta's own
 * storage when no store exists, and always for the song ID key itself. Reads go to the store.
 * Values the song can work out, such as format, bit rate or play length, come from CB_GetData,
 * which may first re-read the song's meta file when that file's stamp has changed. Writes check
 * and route each value, and ValueWasSet then leads to CB_ValueSet, which tells the song, the list
 * updater and the posted tasks what changed. A song with i_parserSongB set writes straight into
 * the store.
 */
#include "songs/CSongMeta.h"

#include <sys/stat.h>

#include <exception>

#include "foundation/AssertAlert.h"
#include "foundation/CDHMSF.h"
#include "foundation/FourCharCodes.h"
#include "files/CFileRef.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "prefs/CPreferences.h"
#include "producer/CEditor.h"
#include "library/ILibraryUi.h"
#include "songs/CDataTraits.h"
#include "songs/CRefreshControl.h"
#include "songs/CSong.h"
#include "songs/CUpdateItems.h"
#include "songs/MT_ValueSet.h"
#include "songs/SongMetaHooks.h"
#include "storage/SVDatabase.h"
#include "stores/CMusicStore.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

constexpr UInt32 kKey_SongID = FourCC("soID");
constexpr UInt32 kKey_OwnerList = FourCC("plID");
constexpr UInt32 kKey_Pitch = FourCC("PICH");
constexpr UInt32 kKey_Cents = FourCC("cent");
constexpr UInt32 kKey_Tempo = FourCC("TMPO");
constexpr UInt32 kKey_Vocal = FourCC("vChn");
constexpr UInt32 kKey_Graphics = FourCC("gChn");
constexpr UInt32 kKey_Slip = FourCC("Slip");
constexpr UInt32 kKey_TrimStart = FourCC("Tsrt");
constexpr UInt32 kKey_TrimEnd = FourCC("Tend");
constexpr UInt32 kKey_SilenceEnd = FourCC("ssNd");
constexpr UInt32 kKey_Duration = FourCC("drtn");
constexpr UInt32 kKey_Label = FourCC("colr");
constexpr UInt32 kKey_Track = FourCC("trak");
constexpr UInt32 kKey_Year = FourCC("cryr");
constexpr UInt32 kKey_Artist = FourCC("arts");
constexpr UInt32 kKey_Cooperative = FourCC("Coop");
constexpr UInt32 kKey_Format = FourCC("Frmt");
constexpr UInt32 kKey_StoreName = FourCC("StrN");
constexpr UInt32 kKey_CopyFlags = FourCC("cMfl");
constexpr UInt32 kKey_Software = FourCC("soft");
constexpr UInt32 kKey_PushLevel = FourCC("mPsh");
constexpr UInt32 kKey_PlayLength = FourCC("aDur");
constexpr UInt32 kKey_BitRate = FourCC("bRat");
constexpr UInt32 kKey_DateAdded = FourCC("DAdd");

constexpr UInt32 kType_Zip = FourCC(".zip");
constexpr UInt32 kType_Wma = FourCC(".wma");
// CB_ValueSet does nothing for a song with this ID.
constexpr unsigned long kNoSongID = static_cast<unsigned long>(-1);

bool Initializing() {
    return gApp && gApp->IsInitializing();
}

bool Quitting() {
    return gApp && gApp->IsShutdown();
}

// The fallback also stands when no preferences object exists.
bool PrefBool(const char* key, bool fallback) {
    CPreferences* prefs = CPreferences::Get();
    return prefs ? prefs->GetAs_Bool(key, fallback) : fallback;
}

// The value's integer, or the key's default when it was deleted; a value of
// another kind is a caller's fault.
long IntegerOf(UInt32 key, CData* value) {
    if (!value) return CData::GetTraits(key)->DefaultInteger();
    auto* intP = dynamic_cast<CData_Integer*>(value);
    if (!intP) {
        AssertAlert("intP", __FILE__, __LINE__);
        return CData::GetTraits(key)->DefaultInteger();
    }
    return intP->Get();
}

double FloatOf(UInt32 key, CData* value) {
    if (!value) return CData::GetTraits(key)->DefaultFloat();
    auto* floatP = dynamic_cast<CData_Float*>(value);
    if (!floatP) {
        AssertAlert("floatP", __FILE__, __LINE__);
        return CData::GetTraits(key)->DefaultFloat();
    }
    return floatP->Get();
}

// The push a changed key sets off: its lowest place bit decides.
MetaPipeType PushKindOf(CDataTraits* traitsP) {
    // With several flags set, tags win over file name, and file name over meta file; a key with
    // none of them posts nothing.
    if (traitsP->HasFlag(kTrait_InTags)) return MetaPipeType(2);
    if (traitsP->HasFlag(kTrait_InFileName)) return MetaPipeType(3);
    if (traitsP->HasFlag(kTrait_InMetaFile)) return MetaPipeType(4);
    return kMetaPipe_NONE;
}

// "999 bps" below a thousand, else whole thousands: "128 kbps".
SuperString BitRateText(long bitsPerSecond) {
    SuperString text;
    // Thousands are truncated: 999 gives "999 bps", 128000 gives "128 kbps", 1999 gives "1 kbps".
    if (bitsPerSecond < 1000)
        text.ssprintf("%ld bps", bitsPerSecond);
    else
        text.ssprintf("%ld kbps", bitsPerSecond / 1000);
    return text;
}

// Marks the value as owned by owner and, when the caller passed a flag, tells it not to store the
// value; the value is returned so that a new one can be wrapped in the call.
CData* Ephemeral(CData* value, CMeta* owner, bool* noStoreOut) {
    value->SetEphemeral(owner);
    if (noStoreOut) *noStoreOut = true;
    return value;
}

// The song mirroring this one's changes, from the song's own dictionary.
CSong* SubstituteOf(CSong* song) {
    // The pointer is kept in the dictionary as a 64-bit number; a missing entry or one of another
    // type gives null.
    CFTypeRef value = song->i_songDict.GetValue(CFSTR("substitute"));
    if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return nullptr;
    SInt64 address = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &address);
    return reinterpret_cast<CSong*>(static_cast<intptr_t>(address));
}

// A new key adjust reaches the playing song unless a current singer's own
// setting for it applies. The singers are the main thread's: a worker's
// change is looked at there.
void ApplyPitch(CSong* song, short pitch) {
    // The song's own database, else the shared one.
    CSongDatabase* db = song->GetDB() ? song->GetDB() : CSongDatabase::Get();
    if (!(db && db->GetSinger(static_cast<unsigned long>(-1)))) song->PitchChanged(pitch);
}

// Carries the song's ID, not the song: the song is looked up again on the main thread, and one no
// longer found is skipped.
class MT_ApplyPitch : public CMainThreadProc {
public:
    MT_ApplyPitch(unsigned long songID, short pitch)
        : CMainThreadProc("MT_ApplyPitch"), i_songID(songID), i_pitch(pitch) {}
    void operator()() override {
        CSongDatabase* db = CSongDatabase::Get();
        if (CSong* song = db ? db->GetSong_NoIdle(i_songID) : nullptr) ApplyPitch(song, i_pitch);
    }

private:
    unsigned long i_songID;
    short i_pitch;
};

} // namespace

// ---------------------------------------------------------------------------
// Lifetime

CSongMeta::CSongMeta(CSong* song) : i_songID(SDB_kUninitializedID), i_songP(song) {}

// While quitting, the row is left in place; otherwise the whole row for the song's ID goes with
// the metadata.
CSongMeta::~CSongMeta() {
    if (SVDatabase* store = SVDatabase::Get(); store && !Quitting()) {
        try {
            store->Delete(GetSongID(true), kSVDatabase_WholeRow);
        } catch (...) {
            // A row left half deleted would come back as a song of nothing.
            std::terminate();
        }
    }
}

bool CSongMeta::IsAddingToLibrary() {
    if (i_parserSongB) return true;
    if (i_songP && i_songP->IsAddingToLib()) return true;
    return CMeta::IsAddingToLibrary();
}

// Resolves lazily: only a resolving call replaces the uninitialized ID with the stored 'soID'
// value, and later calls return the cached one.
unsigned long CSongMeta::GetSongID(bool resolve) {
    if (i_songID.load() == SDB_kUninitializedID && resolve)
        i_songID = static_cast<unsigned long>(CMeta::GetAsInteger(kKey_SongID));
    return i_songID.load();
}

// A null store sends a key to CMeta: the song ID stays in CMeta's map, since every store row is
// reached through it.
SVDatabase* CSongMeta::RoutedStore(UInt32 key) {
    return key == kKey_SongID ? nullptr : SVDatabase::Get();
}

// Looks the song up in the cache only for keys kept in the file name, for saved songs, outside
// library adds and while not loading; the record itself is not used here.
void CSongMeta::GetCacheIfNecessary(UInt32 key) {
    if (IsAddingToLibrary() || !i_songP) return;
    if (!CData::GetTraits(key)->HasFlag(kTrait_InFileName) || i_loadingB.Get()) return;
    if (!i_songP->Is_Saved_Song(false)) return;
    SongCacheRec rec;
    i_songP->FindInCache(&rec, false, false);
}

// ---------------------------------------------------------------------------
// Reads

CData* CSongMeta::GetData(UInt32 key, bool willRelease, char mode) {
    // Store reads hand the caller a value to release, so a caller that won't release it is
    // flagged; value starts null and is returned as is when CopyAs_CData leaves it untouched.
    SVDatabase* store = RoutedStore(key);
    if (!store) return CMeta::GetData(key, willRelease, mode);
    if (!willRelease) AssertAlert("will_releaseB", __FILE__, __LINE__);
    CData* value = nullptr;
    store->CopyAs_CData(i_songP, key, mode, &value);
    return value;
}

// The store value is read as a 32-bit integer; a key with no stored value gives its traits'
// default.
long CSongMeta::GetAsInteger(UInt32 key) {
    if (key == kKey_SongID) return static_cast<long>(GetSongID(true));
    SVDatabase* store = SVDatabase::Get();
    if (!store) return CMeta::GetAsInteger(key);
    int value = 0;
    if (store->GetAs_SInt32(GetSongID(true), key, &value)) return value;
    return CData::GetTraits(key)->DefaultInteger();
}

// asPath matters only without a store; with one, the whole row for the song's ID comes back.
CFMutableDictionaryRef CSongMeta::CopyAllKeys_AsDict(bool asPath) {
    SVDatabase* store = SVDatabase::Get();
    if (!store) return CMeta::CopyAllKeys_AsDict(asPath);
    return store->CopyAllKeys(GetSongID(true));
}

// ---------------------------------------------------------------------------
// Writes

bool CSongMeta::SetValue(UInt32 key, CFStringRef text) {
    // Null or empty text is refused with false and changes nothing.
    if (!text || CFStringGetLength(text) == 0) return false;
    if (!i_parserSongB) GetCacheIfNecessary(key);
    SuperString value(text);
    // Skipped while the app initializes, so values loaded at startup keep their stored form.
    if (key == kKey_Artist && !Initializing() && PrefBool("Move 'The' to end of Artits title", true))
        value.TheToEnd();
    value = CData::GetTraits(key)->ConvertEditStr(value);
    // A parser song's value goes straight into the store, skipping CMeta::SetValue and what it
    // sets off.
    if (i_parserSongB)
        if (SVDatabase* store = SVDatabase::Get()) return store->SetValue(GetSongID(true), key, value, true);
    return CMeta::SetValue(key, value.ref());
}

bool CSongMeta::SetValue(UInt32 key, long value) {
    if (key == kKey_Label && i_songP && i_songP->i_editorP && i_songP->Is_KDN()) {
        // The producer's editor owns the label of its song: the change is its
        // undoable command.
        i_songP->i_editorP->Cmd_ChangeLabel(value);
        return false;
    }
    // -1, or the number the track already has, changes nothing.
    if (key == kKey_Track && !i_parserSongB) {
        if (value == -1 || value == GetAsInteger(kKey_Track)) return false;
        // A CD's track numbers come with its table of contents.
        if (i_songP && i_songP->Is_On_CD() && (value == 0 || !i_loadingB.Get())) return false;
    }
    if (key == kKey_Year && value == -1) return false;
    if (key != kKey_SongID && !i_parserSongB) GetCacheIfNecessary(key);
    CDataTraits* traitsP = CData::GetTraits(key);
    // Keys whose traits have no type are stored unvalidated.
    if (traitsP->GetType() != CData::ValType_NONE) value = traitsP->Validate(value);
    if (i_parserSongB) {
        if (SVDatabase* store = SVDatabase::Get()) {
            // For a parser song the value is narrowed to int; the song ID goes on to
            // CMeta::SetValue as well, so that ValueWasSet caches the new ID.
            const bool stored = store->SetValue(GetSongID(true), key, int(value), true);
            if (key != kKey_SongID) return stored;
        }
    }
    return CMeta::SetValue(key, value);
}

bool CSongMeta::SetValue(UInt32 key, BoolValueType value) {
    if (i_parserSongB)
        if (SVDatabase* store = SVDatabase::Get()) return store->SetValue(GetSongID(true), key, value);
    return CMeta::SetValue(key, value);
}

bool CSongMeta::SetValue(UInt32 key, CFDateRef date) {
    if (!date) {
        AssertAlert("dateRef", __FILE__, __LINE__);
        return false;
    }
    if (i_parserSongB)
        if (SVDatabase* store = SVDatabase::Get()) return store->SetValue(GetSongID(true), key, date, true);
    return CMeta::SetValue(key, date);
}

bool CSongMeta::SetData(UInt32 key, CData* valueP, bool force) {
    SVDatabase* store = RoutedStore(key);
    if (!store) return CMeta::SetData(key, valueP, force);
    if (!valueP) {
        AssertAlert("valueP != NULL", __FILE__, __LINE__);
        return false;
    }
    CData* reported = valueP;
    // A default value is stored as no value: the key is deleted and the change is reported below
    // with a null value. Deleting a key that holds nothing returns false, so setting the default
    // on an absent key reports nothing.
    if (CData::GetTraits(key)->IsDefaultValue(valueP)) {
        CMetaMapCritical critical(this);
        // i_suppressCBB stays set only for the deletion; the one report is the ValueWasSet below.
        ScMetaFlag quiet(i_suppressCBB, true);
        if (!DeleteData(key, false)) return false;
        reported = nullptr;
    } else if (!store->SetValue(GetSongID(true), valueP)) {
        return false;
    }
    ValueWasSet(key, reported, false);
    return true;
}

bool CSongMeta::DeleteData(UInt32 key, bool keepReference) {
    if (key == kKey_SongID) {
        AssertAlert("key != CM_Key_SONG_ID", __FILE__, __LINE__);
        return false;
    }
    SVDatabase* store = SVDatabase::Get();
    if (!store) return CMeta::DeleteData(key, keepReference);
    // With a store, keepReference always refuses the deletion.
    if (keepReference) return false;
    // A key with no stored value returns false and reports nothing.
    CData* present = GetData(key, true, kRead_Stored);
    if (!present) return false;
    present->Release();
    if (!store->Delete(GetSongID(true), key)) return false;
    ValueWasSet(key, nullptr, false);
    return true;
}

void CSongMeta::ValueWasSet(UInt32 key, CData* valueP, bool writeThrough) {
    unsigned long id = i_songID.load();
    // A deleted value sets the song's field to the key's default through IntegerOf.
    if (key == kKey_OwnerList && i_songP) i_songP->i_ownerPlayListID = UInt64(IntegerOf(key, valueP));
    if (key == kKey_SongID && valueP) {
        if (auto* intP = dynamic_cast<CData_Integer*>(valueP)) {
            const unsigned long newID = static_cast<unsigned long>(intP->Get());
            // The write-through below goes to the row of the ID held before this call, or to the
            // new ID when none was held yet.
            if (id == SDB_kUninitializedID) id = newID;
            i_songID = newID;
        }
    }
    if (writeThrough) {
        if (SVDatabase* store = SVDatabase::Get()) {
            if (!valueP)
                AssertAlert("valueP0", __FILE__, __LINE__);
            else
                store->SetValue(id, valueP);
        }
    }
    // The base is always told not to write through: any store write was done above.
    CMeta::ValueWasSet(key, valueP, false);
}

// ---------------------------------------------------------------------------
// Derived values

CData* CSongMeta::CB_GetData(UInt32 key, bool willRelease, bool* noStoreOut) {
    // Any exception while deriving gives null, as if the key had no value.
    try {
        CSong* song = i_songP;
        if (!song) return nullptr;
        switch (key) {
        case kKey_Cooperative:
            // A WMA file always reports true here.
            if (song->GetFileType(false) == kType_Wma) return new CData_Bool(key, kBoolValue_True);
            return StoreValue(key);
        case kKey_Format:
            if (CData* format = FormatValue()) return format;
            return StoreValue(key);
        case kKey_StoreName:
            if (CMusicStore* store = song->GetMusicStore(true))
                return Ephemeral(new CData_String(key, store->GetStoreName().ref()), this, noStoreOut);
            return StoreValue(key);
        case kKey_CopyFlags:
            // Computed anew on each read and not marked ephemeral.
            return new CData_Integer(key, long(song->CopyMetaFlags(kBoolValue_Mixed)));
        case kKey_Software: {
            const SuperString version =
                GetEnvironment().softwareVersion ? GetEnvironment().softwareVersion() : SuperString("Sonvi");
            return Ephemeral(new CData_String(key, version.ref()), this, noStoreOut);
        }
        case kKey_PushLevel:
            return StoreValue(key);
        case kKey_OwnerList:
        case kKey_SongID:
            // These keys have no derived value; they come only from storage.
            return nullptr;
        default:
            break;
        }

        const bool adding = IsAddingToLibrary();
        // While the app initializes, duration and bit rate are not derived; during a library add
        // nothing below is derived. Both go to the music store's value.
        if (!(Initializing() && (key == kKey_Duration || key == kKey_BitRate))) {
            if (!adding) {
                if (CData* fetched = FetchFromMetaFile(key, willRelease, noStoreOut)) return fetched;
                if (key == kKey_PlayLength) {
                    CDHMSF length;
                    // The duration is turned into minutes, seconds and frames text, not stored.
                    length.Set(song->GetDuration(1));
                    char text[kTimeCodeBufferSize];
                    CopyMSFToC(length, text, 0);
                    return Ephemeral(new CData_String(key, SuperString(text).ref()), this, noStoreOut);
                }
                if (key == kKey_BitRate) {
                    // Stored loudly: the lists learn of the new value.
                    auto* rate = new CData_String(key, BitRateText(song->GetBitRate()).ref());
                    rate->SetQuiet(false);
                    return rate;
                }
            }
        }
        return StoreValue(key);
    } catch (...) {
        return nullptr;
    }
}

CData* CSongMeta::FetchFromMetaFile(UInt32 key, bool willRelease, bool* noStoreOut) {
    CDataTraits* traitsP = CData::GetTraits(key);
    // Refused while i_storeSongB is set and for keys kept in the library.
    if (i_storeSongB.Get() || traitsP->HasFlag(kTrait_InLibrary)) return nullptr;
    struct ScDepth {
        explicit ScDepth(std::atomic<SInt16>& depth) : i_depth(depth), i_level(++depth) {}
        ~ScDepth() { --i_depth; }
        std::atomic<SInt16>& i_depth;
        SInt16 i_level;
    } depth(i_pullDepth);
    // Only the outermost call reads: the pull and the GetData below may reach this method again,
    // and those nested calls see a depth above 1 and return null.
    if (depth.i_level != 1) return nullptr;
    bool needed;
    {
        ScMutex lock(&i_storeSongB);
        const UInt32 flags = static_cast<UInt32>(GetAsInteger(kKey_CopyFlags));
        // Needed when the key's trait flags meet the song's 'cMfl' flags, or for Date Added unless
        // the preference says it really is updated.
        needed = (traitsP->GetFlags() & flags) != 0 ||
                 (key == kKey_DateAdded && !PrefBool("Date Added Field *really* Updated", false));
    }
    // Read again only when the file is new to the song or has changed: a key
    // added to it later is found, and a list sorting by such a key costs a
    // look at the file's stamp per song, not a read.
    if (!needed || !MetaFileChanged() || !i_songP->PullMetaDict(true, false)) return nullptr;
    // The re-read value is handed out but not stored by the caller.
    CData* value = GetData(key, willRelease, kRead_IfCalc);
    if (value && noStoreOut) *noStoreOut = true;
    return value;
}

CSongMeta::FileStamp CSongMeta::StampOf(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return FileStamp();
    // The modification time in nanoseconds: 2 s and 5 ns give 2000000005. A failed stat gives a
    // default stamp.
    return FileStamp{UInt64(info.st_dev), UInt64(info.st_ino), SInt64(info.st_size),
                     SInt64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void CSongMeta::NoteMetaFileRead(const FSRef& file) {
    const FileStamp stamp = StampOf(file.path);
    ScMutex lock(&i_stampMutex);
    i_readStamp = stamp;
}

bool CSongMeta::MetaFileChanged() {
    CFileRef stored;
    // With no meta file on record, true is returned once, so the pull looks for the file a single
    // time.
    if (i_songP->GetFileRef_direct(SDB_SongFile_META, &stored) != 0) return !i_searchedB.exchange(true);
    const FileStamp now = StampOf(stored.refP()->path);
    // Gone from where it was: the pull looks for it, once.
    if (now.size < 0) return !i_searchedB.exchange(true);
    ScMutex lock(&i_stampMutex);
    // Device, inode, size and modification time must all equal the stamp NoteMetaFileRead recorded
    // after the last read.
    return !(now == i_readStamp);
}

CData* CSongMeta::StoreValue(UInt32 key) {
    CMusicStore* store = i_songP ? i_songP->GetMusicStore(true) : nullptr;
    CData* value = store ? store->CB_GetData(this, key) : nullptr;
    // Any value from the music store is marked as owned by this metadata.
    if (value) value->SetEphemeral(this);
    return value;
}

CData* CSongMeta::FormatValue() {
    CSong* song = i_songP;
    UInt32 type = 0;
    SDB_SongFileType from = SDB_SongFile_NONE;
    // The first role with a file extension names the format, in the order audio, video, zip.
    for (SDB_SongFileType role : {SDB_SongFile_AUDIO, SDB_SongFile_VIDEO, SDB_SongFile_ZIP}) {
        UInt32 ext = 0;
        if (song->If_GetFileExt_Relative(role, &ext) && ext) {
            type = ext;
            from = role;
            break;
        }
    }
    if (type && type != kType_Zip) {
        // A movie beside its audio: the audio's kind names the song.
        UInt32 audio = 0;
        if (from == SDB_SongFile_VIDEO && song->If_GetFileRef(SDB_SongFile_AUDIO) &&
            song->If_GetFileExt_Relative(SDB_SongFile_AUDIO, &audio) && audio)
            type = audio;
    } else if (type == kType_Zip) {
        type = 0;
        SuperString audio, video;
        const auto names = SongMetaHooks().zipMemberNames;
        // The zip's audio member is preferred over its video one; the member's extension,
        // lowercased, names the format, and no hook or no member leaves no format.
        if (song->If_GetFileRef(SDB_SongFile_ZIP) && names && names(song, &audio, &video)) {
            const SuperString& member = audio.empty() ? video : audio;
            if (!member.empty()) {
                type = GetExtension(member.utf8_cstr());
                OSType_ToLower(&type);
            }
        }
    }
    if (!type) return nullptr;
    return new CData_String(kKey_Format, OSTypeToString(type).ref());
}

// ---------------------------------------------------------------------------
// Reactions

void CSongMeta::CB_ValueSet(UInt32 key, CData* value) {
    if (IsAddingToLibrary()) return;
    const unsigned long songID = GetSongID(true);
    // Songs with no ID, or metadata with no song, get no reactions.
    if (songID == kNoSongID || !i_songP) return;
    CSong* song = i_songP;
    CDataTraits* traitsP = CData::GetTraits(key);

    // The mirror song gets a copy of the change, unless it is this song itself.
    if (CSong* mirror = SubstituteOf(song); mirror && mirror != song && mirror->GetMeta())
        mirror->GetMeta()->DuplicateData(key, value);

    const bool storeSong = song->Is_In_MusicStore();

    // Each change is queued by song ID and key; without the updater or its timer the change is
    // flagged and not queued.
    if (!S_updateItemsP)
        AssertAlert("S_updateItemsP", __FILE__, __LINE__);
    else if (!S_updateItemsP->GetTimer())
        AssertAlert("S_updateItemsP->GetTimer()", __FILE__, __LINE__);
    else
        S_updateItemsP->Add(songID, key);

    switch (key) {
    case kKey_Pitch: {
        const short pitch = short(IntegerOf(key, value));
        // On a worker the pitch is posted to the main thread by song ID, since ApplyPitch looks at
        // the singers.
        if (IsPreemptiveThread())
            (new MT_ApplyPitch(songID, pitch))->call(kCMT_Async);
        else
            ApplyPitch(song, pitch);
        break;
    }
    case kKey_Vocal:
        song->VocalTrackChanged(KT_SuppressTrackType(IntegerOf(key, value)));
        break;
    case kKey_Graphics:
        song->GraphicChannelChanged(UInt16(IntegerOf(key, value)));
        break;
    case kKey_Cents:
        song->CentsChanged(float(FloatOf(key, value)));
        break;
    case kKey_Tempo:
        song->TempoChanged(float(FloatOf(key, value)));
        break;
    case kKey_Slip:
        song->SlipChanged(float(FloatOf(key, value)));
        break;
    case kKey_TrimStart:
    case kKey_TrimEnd:
    case kKey_SilenceEnd:
        // Not during startup.
        if (!(gApp && gApp->IsStartup())) (new CRefreshControl(kBW_LCD))->call(kCMT_Async);
        break;
    default:
        break;
    }

    // Pitch, vocal and graphics changes of a song outside a music store, and a slip change of any
    // song, post the deletion of its burn image; a duration change posts a summary update.
    if (((key == kKey_Pitch || key == kKey_Vocal || key == kKey_Graphics) && !storeSong) || key == kKey_Slip)
        (new MT_ValueSet(songID, SDB_ForEachType_DELETE_BURN_IMAGE))->call(kCMT_Post);
    else if (key == kKey_Duration && !storeSong)
        (new MT_ValueSet(songID, SDB_ForEachType_UPDATE_SUMMARY))->call(kCMT_Post);

    // Songs neither in a music store nor saved stop here.
    if (!(storeSong || song->Is_Saved_Song(false))) return;
    const bool loading = i_loadingB.Get();
    if (storeSong) {
        // A store's catalogue is its list's file: the songs are never pushed.
        CPlayList::SetDirty(song->Get_MusicStore_Playlist(false), true, nullptr);
        return;
    }
    // Library keys mark the song dirty, with the key and song named in the reason, except while
    // loading.
    if (traitsP->HasFlag(kTrait_InLibrary) && !loading) {
        SuperString reason;
        reason.ssprintf("Meta value <%s> changed for song <<%s>>", traitsP->GetTitle().utf8_cstr(),
                        song->GetName(kCS_Name_Plain).utf8_cstr());
        song->SetDirty(reason, true);
    }
    // The push to the song's files is posted by song ID, except while loading.
    if (const MetaPipeType kind = PushKindOf(traitsP); kind != kMetaPipe_NONE && !loading)
        MT_ValueSet::Post(songID, kind);
}

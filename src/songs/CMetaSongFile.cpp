/*
 * Holds a song file's reference and status in CMetaSongFile, behind the object's own lock, which
 * is skipped while one thread fills the library. CData_SongFile holds one such object and is its
 * back pointer. Its text, equality and order all come from that object's relative path. It also
 * converts to and from a dictionary that carries an extra "file status" number. CSM_PreAllocate
 * builds the role list, registers the dictionary maker and starts the refresh; CSM_PostDispose
 * undoes the list and the refresh.
 */
#include "songs/CMetaSongFile.h"

#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "platform/cf/CoreFoundation.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "songs/CUpdateItems.h"

// Empty until CSM_PreAllocate fills it, and emptied again by CSM_PostDispose.
std::vector<SDB_SongFileType> g_sftVec;

namespace {

// Made once and shared by CopyAsDict and SetFromDict, so writing and reading use the same entry
// name.
CFStringRef kFileStatusKey() {
    static CFStringRef key = CFSTR("file status");
    return key;
}

// The object's lock for a scope, none while the library is being filled by
// one thread.
class ScFileLock {
public:
    // With take false nothing is entered, so the destructor has nothing to exit; the lock is
    // released on every return path.
    ScFileLock(CMetaSongFile* file, bool take) : i_fileP(take ? file : nullptr) {
        if (i_fileP) i_fileP->enter();
    }
    ~ScFileLock() {
        if (i_fileP) i_fileP->exit();
    }
    ScFileLock(const ScFileLock&) = delete;
    ScFileLock& operator=(const ScFileLock&) = delete;

private:
    CMetaSongFile* i_fileP;
};

bool LibraryIsFilling() {
    const CMeta::Environment& env = CMeta::GetEnvironment();
    // A missing callback counts as not filling, so locking is the default.
    return env.isAddingToLibrary && env.isAddingToLibrary();
}

} // namespace

// ---- CMetaSongFile

CMetaSongFile::CMetaSongFile(SDB_SongFileStatusType status, const CFileRef& ref) : i_status(status) {
    i_ref = ref;
}

bool CMetaSongFile::Locking() {
    return !LibraryIsFilling();
}

SDB_SongFileStatusType CMetaSongFile::GetStatus() {
    ScFileLock lock(this, Locking());
    return i_status;
}

bool CMetaSongFile::Get(CFileRef* out) {
    ScFileLock lock(this, Locking());
    if (out) {
        // The reference is cleared before it is assigned; a null out still takes and drops the
        // lock, and the answer is always true.
        out->zero();
        *out = i_ref;
    }
    return true;
}

void CMetaSongFile::Set(SDB_SongFileStatusType status, const CFileRef& ref) {
    ScFileLock lock(this, Locking());
    pSet(status, ref);
}

void CMetaSongFile::pSet(SDB_SongFileStatusType status, const CFileRef& ref) {
    i_status = status;
    // Zeroing i_ref first would also wipe the source when ref is i_ref itself.
    if (&ref == &i_ref) return;
    i_ref.zero();
    i_ref = ref;
}

SuperString CMetaSongFile::UpdateStr() {
    // ScMutex locks even while the library fills. The thrown int is caught by
    // CData_SongFile::UpdateStr, which then keeps its old text.
    ScMutex lock(this);
    if (!GetCData()) {
        AssertAlert("GetCData()", __FILE__, __LINE__);
        throw 1;
    }
    ustring path = i_ref.path().utf8();
    CSongDatabase::StripSearchPath(&path);
    return FromUTF8(path);
}

CMetaObject& CMetaSongFile::operator=(CMetaObject& other) {
    auto* from = dynamic_cast<CMetaSongFile*>(&other);
    if (!from || from == this) return *this;
    // Locks this object, then the source; a non-file source or the object itself leaves it
    // unchanged.
    ScMutex lock(this);
    ScMutex otherLock(from);
    pSet(from->i_status, from->i_ref);
    return *this;
}

SuperString CMetaSongFile::Text() {
    CData* data = GetCData();
    return data ? data->GetCachedStr() : SuperString();
}

// The text forms are read without this object's lock: a value builds its
// text under its own lock and then takes the object's, never the reverse.
bool CMetaSongFile::operator==(CMetaObject& other) {
    auto* file = dynamic_cast<CMetaSongFile*>(&other);
    if (!file) return false;
    if (file == this) return true;
    if (!GetCData()) {
        AssertAlert("cdataP", __FILE__, __LINE__);
        return false;
    }
    if (!file->GetCData()) {
        AssertAlert("other_cdataP", __FILE__, __LINE__);
        return false;
    }
    return CFStringEqual(Text().ref(), file->Text().ref(), true);
}

bool CMetaSongFile::operator<(CMetaObject& other) {
    auto* file = dynamic_cast<CMetaSongFile*>(&other);
    if (!file || file == this) return false;
    const SuperString mine = Text(), theirs = file->Text();
    if (CFStringLess(mine.ref(), theirs.ref(), false)) return true;
    // Example: "a.mp3" < "B.mp3" ignoring case, so true. For "Song" and "song" both case-blind
    // tests fail, so the case-sensitive test decides. A non-file other gives false both ways.
    if (CFStringLess(theirs.ref(), mine.ref(), false)) return false;
    return CFStringLess(mine.ref(), theirs.ref(), true);
}

// ---- CData_SongFile

CData_SongFile::CData_SongFile(UInt32 key, CMetaSongFile* file) : CData_Object(key, file) {
    if (file) file->SetCData(this);
}

CData_SongFile::~CData_SongFile() {
    CMetaSongFile* file = i_value;
    // Clears the back pointer only if it still points here, so a value that took the object over
    // through Set keeps its link.
    if (file && file->GetCData() == this) file->SetCData(nullptr);
}

bool CData_SongFile::operator<(CData& other) {
    auto* value = dynamic_cast<CData_SongFile*>(&other);
    if (!value) return false;
    CMetaSongFile* mine = Get();
    CMetaSongFile* theirs = value->Get();
    // Both missing compare equal; a value with an object sorts before one without.
    if (!mine || !theirs) return mine && !theirs;
    return *mine < *theirs;
}

bool CData_SongFile::operator==(CData& other) {
    auto* value = dynamic_cast<CData_SongFile*>(&other);
    return value && *this == value->Get();
}

bool CData_SongFile::operator==(CMetaSongFile* file) {
    CMetaSongFile* held = Get();
    if (!held || !file) return false;
    // Called by name: C++20 would also weigh the reversed form.
    return held->operator==(*file);
}

bool CData_SongFile::Set(CMetaSongFile* file) {
    CMetaSongFile* held = Get();
    // A new object without a value gets the held object's value while CData_Object::Set runs,
    // since CMetaSongFile::operator== alerts and answers false for an object with no value.
    if (file && !file->GetCData() && held && held->GetCData()) file->SetCData(held->GetCData());
    const bool changed = CData_Object::Set(file);
    // The value that holds the object answers for it from now on, also when
    // it came from another value (a copy between containers).
    if (changed && file) file->SetCData(this);
    return changed;
}

void CData_SongFile::UpdateStr() {
    CMetaSongFile* held = Get();
    if (!held) return;
    SuperString text;
    try {
        text = held->UpdateStr();
    } catch (...) {
        return;
    }
    // Only storing the text takes the value's lock; the object's path is read before it.
    ScMutex lock(&i_mutex);
    i_str = text;
}

CFileRef* CData_SongFile::GetFileRef(CFileRef* out, SDB_SongFileStatusType* statusOut) {
    CMetaMapCritical critical(GetOwner());
    // Copy's reference is released at the end. With no object, out comes back unchanged. A NONE
    // status only alerts and still fills out.
    CMetaSongFile* file = Copy();
    if (!file) {
        AssertAlert("fileP", __FILE__, __LINE__);
        return out;
    }
    if (file->GetStatus() == SDB_SongFileStatus_NONE)
        AssertAlert("fileP->GetStatus() != SDB_SongFileStatus_NONE", __FILE__, __LINE__);
    file->Get(out);
    if (statusOut) *statusOut = file->GetStatus();
    file->Release();
    return out;
}

ustring* CData_SongFile::GetPath(ustring* out) {
    if (!out) return out;
    out->clear();
    // Any throw, such as an unset role, leaves the path empty.
    try {
        CFileRef ref;
        GetFileRef(&ref);
        *out = ref.path().utf8();
    } catch (...) {
        out->clear();
    }
    return out;
}

CFDictionaryRef CData_SongFile::CopyAsDict(bool asPath) {
    CFMutableDictionaryRef dict = nullptr;
    try {
        CFileRef ref;
        SDB_SongFileStatusType status = SDB_SongFileStatus_NONE;
        GetFileRef(&ref, &status);
        if (asPath) ref.ConverToPath();
        CFDictionaryRef refDict = ref.CopyAsDict();
        // The caller owns the mutable copy; the reference's own dictionary is released at once.
        dict = CFDictionaryCreateMutableCopy(0, refDict);
        CFRelease(refDict);
        if (!dict) return nullptr;
        SInt32 value = status;
        CFNumberRef number = CFNumberCreate(kCFNumberSInt32Type, &value);
        CFDictionarySetValue(dict, kFileStatusKey(), number);
        CFRelease(number);
    } catch (...) {
    }
    return dict;
}

void CData_SongFile::SetFromDict(CFDictionaryRef dict) {
    if (!dict) return;
    try {
        // Used when the entry is missing or is not a number.
        SInt32 status = SDB_SongFileStatus_ELSEWHERE;
        CFTypeRef number = CFDictionaryGetValue(dict, kFileStatusKey());
        if (number && CFGetTypeID(number) == CFNumberGetTypeID())
            CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &status);
        CFileRef ref;
        ref.SetFromDict(dict);
        // An empty reference returns before any object is made, so the held object stays.
        if (ref.IsEmpty()) return;
        auto* file = new CMetaSongFile(SDB_SongFileStatusType(status), ref);
        file->SetCData(this);
        // Another object held here would compare by this value's text: take
        // the new one in without comparing.
        if (Get()) {
            // Replaced under the owner's map lock and then the value's lock. Clearing i_str makes
            // the text rebuild for the new object, and DidSet runs after the value's lock is
            // dropped.
            CMetaMapCritical critical(GetOwner());
            {
                ScMutex lock(&i_mutex);
                ReleaseValue();
                i_value = file;
                i_str.clear();
                RetainValue();
            }
            DidSet();
        } else {
            Set(file);
        }
        // Set took its own reference.
        file->Release();
    } catch (...) {
    }
}

// ---- The role list

void CSM_PreAllocate() {
    // The key registry is made at start-up before the library; a library
    // made without it (a tool, a test) makes it here.
    CMetaManager::PreAllocate();
    // Filled only when empty, so repeated start-ups do not add duplicates.
    if (g_sftVec.empty())
        g_sftVec = {SDB_SongFile_AUDIO,       SDB_SongFile_VIDEO, SDB_SongFile_ZIP,     SDB_SongFile_AUDIO_CACHE,
                    SDB_SongFile_VIDEO_CACHE, SDB_SongFile_META,  SDB_SongFile_PROJECT, SDB_SongFile_LAUNCH};
    CDataTraits::SetFileValueMaker([](UInt32 key, CFDictionaryRef dict) -> CData* {
        // A dictionary without a usable reference yields a value that holds no object.
        auto* value = new CData_SongFile(key, nullptr);
        value->SetFromDict(dict);
        return value;
    });
    // The refresh made before the thread system was there (a tool, a test)
    // never fires: one made now does.
    if (S_updateItemsP && !S_updateItemsP->IsTimerRunning()) CUpdateItems::Dispose_UpdateItems(&S_updateItemsP);
    // Made only when none is left after the check above.
    if (!S_updateItemsP) S_updateItemsP = new CUpdateItems;
}

void CSM_PostDispose() {
    g_sftVec.clear();
    // Called after the list is emptied; it takes the pointer's address, as CSM_PreAllocate does.
    CUpdateItems::Dispose_UpdateItems(&S_updateItemsP);
}

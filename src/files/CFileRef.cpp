/*
 * Keeps a file's identity in up to three lazily filled forms, a verified FSRef, an alias record
 * and a path, and converts between them on demand through Update. The const getters call Update
 * too, so the forms are mutable. ScAlias holds either a record tagged "path" that carries the path
 * itself, or another record that MacAlias_Resolve turns into a path. While i_always_pathB is set,
 * the setters and getters collapse the object to the path form alone. Reference lists are saved to
 * and read from dictionaries, always written by path. Search folders come from a finder function
 * that callers can replace.
 */
#include "files/CFileRef.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <new>

#include "files/CFileRefMgr.h"
#include "files/CLibraryLink.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "foundation/MacAlias.h"
#include "platform/cf/CFURLAccess.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

constexpr char kPathRecordTag[4] = {'p', 'a', 't', 'h'};
constexpr size_t kPathRecordHeader = 12;

// The length must exceed the header, so a tagged record with an empty path does not count as a
// path record.
bool IsPathRecord(const UInt8* bytes, CFIndex length) {
    return length > CFIndex(kPathRecordHeader) && std::memcmp(bytes, kPathRecordTag, 4) == 0;
}

constexpr OSType kCurrentUserFolderType = 0x63757372; // 'cusr'

SuperString HomeFolderPath() {
    FSRef home;
    // Failures throw the error code, as the other helpers here do.
    if (int err = FSrFindFolder(kFS_UserDomain, kCurrentUserFolderType, &home)) throw err;
    std::string path;
    if (int err = FSRefMakePath(home, &path)) throw err;
    return FromUTF8(path);
}

} // namespace

// ---- Search folders ----

namespace {

// Only search path 0 has a default, the music folder; any other ID gives an empty reference.
CFileRef DefaultSearchPath(short pathID) {
    return pathID == 0 ? CFileRef(kDefaultFile_MusicFolder, kFS_OnAppropriateDisk) : CFileRef();
}

// Atomic, so swapping the finder and reading it from different threads do not race.
std::atomic<SearchPathFinder> s_searchPathFinder{&DefaultSearchPath};

} // namespace

SearchPathFinder SetSearchPathFinder(SearchPathFinder finder) {
    // A null finder restores the default. The previous finder is returned so the caller can put it
    // back.
    return s_searchPathFinder.exchange(finder ? finder : &DefaultSearchPath);
}

CFileRef FSrGetSearchPath(short pathID) {
    return s_searchPathFinder.load()(pathID);
}

// ---- ScAlias ----

void ScAlias::Set(const FSRef& ref, short relativeID) {
    std::string path;
    if (int err = FSRefMakePath(ref, &path)) throw err;
    // The record is the 4-byte tag, the relative ID big-endian in bytes 4 and 5, two fixed bytes,
    // then the UTF-8 path with no terminator; e.g. ID 1 and path "/a" give 14 bytes with 0x00 0x01
    // at bytes 4 and 5.
    std::vector<UInt8> bytes(kPathRecordHeader + path.size());
    std::memcpy(bytes.data(), kPathRecordTag, 4);
    bytes[4] = UInt8(UInt16(relativeID) >> 8);
    bytes[5] = UInt8(UInt16(relativeID) & 0xFF);
    bytes[6] = 0;
    bytes[7] = 1;
    std::memcpy(bytes.data() + kPathRecordHeader, path.data(), path.size());
    SetBytes(bytes.data(), bytes.size());
}

void ScAlias::Set(const SuperString& path, short relativeID) {
    SuperString full = path;
    // Joined as they are: a relative path brings its own leading "/". A
    // number that names no folder throws 1.
    if (relativeID != kRelativeID_NONE) full = FSrGetSearchPath(relativeID).path() + path;
    FSRef ref;
    // The record is built from the resolved reference's path, not from the joined text.
    if (int err = FSrCreateFromPath(full.utf8(), &ref, true)) throw err;
    Set(ref, relativeID);
}

void ScAlias::SetBytes(const void* bytes, size_t length) {
    CFDataRef data = CFDataCreate(static_cast<const UInt8*>(bytes), CFIndex(length));
    if (!data) throw int(kFS_MemFull);
    i_data.Adopt(data);
}

SuperString ScAlias::GetPath(bool) const {
    CFIndex length = i_data.GetLength();
    // An empty alias throws 1 rather than giving an empty path.
    if (length == 0) throw 1;
    const UInt8* bytes = i_data.GetBytePtr();
    if (IsPathRecord(bytes, length)) {
        // The ID is read back big-endian and sign-extended through short. Any ID other than
        // kRelativeID_NONE is reported, but the stored path is still returned unchanged.
        short relID = short((bytes[4] << 8) | bytes[5]);
        if (relID != kRelativeID_NONE) AssertAlert("rel_id == kRelativeID_NONE", __FILE__, __LINE__);
        return FromUTF8(std::string(reinterpret_cast<const char*>(bytes) + kPathRecordHeader,
                                    size_t(length) - kPathRecordHeader));
    }
    // Data without the tag goes to MacAlias_Resolve.
    return FromUTF8(MacAlias_Resolve(reinterpret_cast<const char*>(bytes), (unsigned long)length));
}

SuperString ScAlias::GetName() const {
    std::string path = ToUTF8(GetPath());
    // Takes the text after the last '/', e.g. "/Music/song.cdg" gives "song.cdg"; a path with no
    // slash is its own name.
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? FromUTF8(path) : FromUTF8(path.substr(slash + 1));
}

FSRef ScAlias::Resolve() const {
    SuperString path = GetPath();
    // Resolves through a temporary CFileRef, so refP's path-to-reference lookup applies. An empty
    // path fails as file not found.
    if (path.empty()) throw int(kFS_FileNotFound);
    CFileRef temp(path);
    return *temp.refP();
}

// ---- CFileRef: construction ----

CFileRef::CFileRef() = default;

CFileRef::CFileRef(const SuperString& path) {
    SetPath(path);
}

CFileRef::CFileRef(const FSRef& ref) {
    SetRef(ref);
}

// Delegates to operator=, so copying an empty reference leaves this one default-constructed.
CFileRef::CFileRef(const CFileRef& other) {
    *this = other;
}

CFileRef::CFileRef(long index, short volume) {
    SetDefault(index, volume);
}

CFileRef::CFileRef(long index, const CFileRef& onVolume) {
    short volume = 0;
    // Uses the volume that holds onVolume; refP throws if onVolume cannot be resolved.
    if (int err = FSGetVRefNum(*onVolume.refP(), &volume)) throw err;
    SetDefault(index, volume);
}

CFileRef::~CFileRef() {
    if (i_fileP) std::fclose(i_fileP);
    i_fileP = nullptr;
    i_always_pathB = false;
    DropRef();
    DropAlias();
    DropPath();
}

// Resets every field, including the relative ID, the pushback buffer and the encoding, where the
// destructor only releases.
void CFileRef::zero() {
    if (i_fileP) std::fclose(i_fileP);
    i_fileP = nullptr;
    i_relativeID = kRelativeID_NONE;
    DropRef();
    DropAlias();
    DropPath();
    i_always_pathB = false;
    i_pushBackVec.clear();
    i_encoding = 0x0600;
}

void CFileRef::SetDefault(long index, short volume) {
    CFileRefMgr* mgr = CFileRefMgr::Get(false);
    // Throws 1 when no manager exists; otherwise the manager maps index and volume to a reference,
    // which is copied in.
    if (!mgr) throw 1;
    zero();
    *this = (*mgr)(index, volume);
}

CFileRef& CFileRef::operator=(const CFileRef& other) {
    // Self-assignment and an empty source leave this object as it is, so assigning an empty
    // reference does not clear a filled one.
    if (this == &other || other.IsEmpty()) return *this;
    // A path-only source is first collapsed to its path, so the path branch below copies it.
    if (other.i_always_pathB) {
        if (!other.i_pathP) AssertAlert("i_pathP", __FILE__, __LINE__);
        other.DropRef();
        other.DropAlias();
    }
    // Alias first, then the reference, then the path: one form is copied, and the setters drop the
    // others on this side.
    if (other.i_aliasP) {
        SetAlias(*other.i_aliasP);
    } else if (other.i_fileRefP) {
        try {
            SetRef(*other.i_fileRefP);
        } catch (...) {
            // A stale reference leaves the target as it was.
        }
    } else if (other.i_pathP) {
        DropRef();
        DropAlias();
        i_pathP = std::make_unique<SuperString>(*other.i_pathP);
        // The path-only flag is copied only along with the path form.
        i_always_pathB = other.i_always_pathB;
    }
    return *this;
}

// ---- Setting the identity ----

void CFileRef::SetRef(const FSRef& ref) {
    // Throws the verification error, so a stale reference is never stored.
    if (int err = FSVerifyRef(ref)) throw err;
    if (i_fileRefP)
        *i_fileRefP = ref;
    else
        i_fileRefP = std::make_unique<FSRef>(ref);
    DropAlias();
    DropPath();
    // In path-only mode the reference becomes its path at once and is dropped.
    if (i_always_pathB) {
        // Verified a moment ago: the path is the reference's own.
        i_pathP = std::make_unique<SuperString>(FromUTF8(ref.path));
        DropRef();
    }
}

void CFileRef::SetAlias(const ScAlias& alias) {
    i_aliasP = std::make_unique<ScAlias>(alias);
    DropRef();
    DropPath();
    if (i_always_pathB) {
        // Path-only mode turns the alias into a path at once. On failure it throws with the alias
        // still set.
        if (int err = Update(kFileRefType_Alias, kFileRefType_Path)) throw err;
        DropAlias();
    }
}

void CFileRef::SetPath(const SuperString& path) {
    i_pathP = std::make_unique<SuperString>(path);
    DropRef();
    DropAlias();
}

void CFileRef::SetUrl(CFURLRef url) {
    // The URL must fit in 4096 bytes as a file-system path; otherwise kFS_Param is thrown.
    UInt8 buffer[4096];
    if (!url || !CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer)) throw int(kFS_Param);
    SetPath(FromUTF8(reinterpret_cast<const char*>(buffer)));
}

void CFileRef::SetUrl(const SuperString& url) {
    CFURLRef ref = CFURLCreateWithString(url.ref(), nullptr);
    if (!ref) throw int(kFS_Param);
    // The URL is released on both exits, including when SetUrl throws.
    try {
        SetUrl(ref);
    } catch (...) {
        CFRelease(ref);
        throw;
    }
    CFRelease(ref);
}

void CFileRef::SetRelative(short relativeID) {
    // Needs a resolvable reference. refP throws otherwise, before anything here changes.
    const FSRef* ref = refP();
    auto alias = std::make_unique<ScAlias>();
    alias->Set(*ref, relativeID);
    i_aliasP = std::move(alias);
    DropRef();
    DropPath();
    i_relativeID = relativeID;
}

// ---- Getting a form ----

const FSRef* CFileRef::refP() const {
    // In path-only mode the reference is rebuilt from the path on every call, so the returned
    // pointer holds only until the next call that drops it.
    if (i_always_pathB) {
        if (!i_pathP) AssertAlert("i_pathP", __FILE__, __LINE__);
        DropRef();
        DropAlias();
    }
    // A reference that no longer verifies is dropped if another form can rebuild it. With no other
    // form, throws 1.
    if (i_fileRefP && FSVerifyRef(*i_fileRefP) != 0) {
        if (!i_aliasP && !i_pathP) throw 1;
        DropRef();
    }
    if (!i_fileRefP) {
        // The alias is tried first and its error ignored, then the path; only the path's error
        // code is thrown.
        if (i_aliasP) Update(kFileRefType_Alias, kFileRefType_FSRef);
        if (!i_fileRefP && i_pathP) {
            if (int err = Update(kFileRefType_Path, kFileRefType_FSRef)) throw err;
        }
    }
    if (!i_fileRefP) throw 1;
    return i_fileRefP.get();
}

CFDataRef CFileRef::alias(short relativeID) const {
    // Restores i_relativeID on every exit, throws included, so the given ID applies only to the
    // alias built here.
    struct Restore {
        short& id;
        short saved;
        ~Restore() { id = saved; }
    } restore{i_relativeID, i_relativeID};
    i_relativeID = relativeID;
    if (i_fileRefP && FSVerifyRef(*i_fileRefP) != 0) DropRef();
    if (i_fileRefP) {
        // The alias is rebuilt from the reference on each call, with the given relative ID.
        if (int err = Update(kFileRefType_FSRef, kFileRefType_Alias)) throw err;
    } else if (i_pathP) {
        // When the path does not resolve, UpdateFromPath may still leave an alias made from the
        // path text.
        Update(kFileRefType_Path, kFileRefType_Alias);
    }
    if (!i_aliasP || !i_aliasP->data()) throw 1;
    CFDataRef data = i_aliasP->data();
    // The caller receives a retained reference and must release it.
    CFRetain(data);
    return data;
}

SuperString CFileRef::path(CFSPathModder* modder, bool pathOnly) const {
    int err = 0;
    // Refreshed from the reference when there is one, falling back to the alias. An existing path
    // alone is taken as it is.
    if (i_fileRefP) {
        err = Update(kFileRefType_FSRef, kFileRefType_Path);
        if (err && i_aliasP) err = Update(kFileRefType_Alias, kFileRefType_Path);
    } else if (i_pathP) {
        err = 0;
    } else if (i_aliasP) {
        err = Update(kFileRefType_Alias, kFileRefType_Path);
    } else {
        err = kFS_FileNotFound;
    }
    // The modder sees the path and may change the file reference it carries; a zero result marks
    // it changed.
    if (modder && i_pathP && err == 0) {
        if ((*modder)(i_pathP->utf8(), &modder->i_fileRef) == 0) modder->i_changedB = true;
    }
    // Dropped before the check below, so with pathOnly a failure leaves no form at all.
    if (pathOnly) {
        DropRef();
        DropAlias();
    }
    // Throws 1 when no path could be made.
    if (!i_pathP) throw 1;
    return *i_pathP;
}

void CFileRef::ensure_path_only() const {
    if (!i_always_pathB) return;
    if (!i_pathP) AssertAlert("i_pathP", __FILE__, __LINE__);
    DropRef();
    DropAlias();
}

void CFileRef::ConverToPath() {
    path();
    DropRef();
    DropAlias();
}

void CFileRef::Cleanup(unsigned short mask) {
    // A zero mask keeps only the best form present: the reference, else the alias, else the path.
    if (mask == 0) {
        if (i_fileRefP) {
            DropAlias();
            DropPath();
        } else if (i_aliasP) {
            DropPath();
        }
        return;
    }
    if (mask & kFileRefType_FSRef) DropRef();
    if (mask & kFileRefType_Alias) DropAlias();
    if (mask & kFileRefType_Path) {
        // Dropping the path in path-only mode would leave no form. It is reported, but the path is
        // still dropped.
        if (i_always_pathB) AssertAlert("!i_always_pathB", __FILE__, __LINE__);
        DropPath();
    }
}

int CFileRef::Update(unsigned short from, unsigned short mask) const {
    // Exceptions from the conversions become error codes through MapCurrentException, so callers
    // test the return value.
    try {
        switch (from) {
        case kFileRefType_FSRef:
            if (!i_fileRefP) {
                AssertAlert("i_fileRefP", __FILE__, __LINE__);
                return 1;
            }
            return UpdateFromRef(mask);
        case kFileRefType_Alias:
            if (!i_aliasP) {
                AssertAlert("i_aliasP", __FILE__, __LINE__);
                return 1;
            }
            return UpdateFromAlias(mask);
        case kFileRefType_Path:
            if (!i_pathP) {
                AssertAlert("i_pathP", __FILE__, __LINE__);
                return 1;
            }
            return UpdateFromPath(mask);
        default:
            AssertAlert("\"illegal fileRef type\" == NULL", __FILE__, __LINE__);
            return 0;
        }
    } catch (...) {
        return MapCurrentException();
    }
}

int CFileRef::UpdateFromRef(unsigned short mask) const {
    // Fails without touching the other forms if the reference no longer verifies.
    if (int err = FSVerifyRef(*i_fileRefP)) return err;
    if (mask & kFileRefType_Alias) {
        auto made = std::make_unique<ScAlias>();
        made->Set(*i_fileRefP, i_relativeID);
        i_aliasP = std::move(made);
    }
    // Verified above: the path is the reference's own, without a second look.
    if (mask & kFileRefType_Path) i_pathP = std::make_unique<SuperString>(FromUTF8(i_fileRefP->path));
    return 0;
}

int CFileRef::UpdateFromAlias(unsigned short mask) const {
    if (mask & kFileRefType_FSRef) {
        // Resolve throws on failure, and Update turns that into an error code.
        FSRef resolved = i_aliasP->Resolve();
        i_fileRefP = std::make_unique<FSRef>(resolved);
    }
    if (mask & kFileRefType_Path) i_pathP = std::make_unique<SuperString>(i_aliasP->GetPath());
    return 0;
}

int CFileRef::UpdateFromPath(unsigned short mask) const {
    // A path can only produce the other two forms; asking for the path from a path does nothing.
    if (!(mask & (kFileRefType_FSRef | kFileRefType_Alias))) return 0;
    // A leading '~' is expanded first. This replaces i_pathP through SetPath, which also drops the
    // reference and the alias.
    if (!i_pathP->empty() && i_pathP->utf8()[0] == '~') const_cast<CFileRef*>(this)->ExpandTilde(false);
    SuperString corrected = *i_pathP;
    FSRef resolved;
    // The resolver may correct the path's text. The corrected text replaces the stored one only
    // when it differs.
    int err = FSrResolveVolumePath(&corrected, &resolved);
    if (err == 0) {
        if (!(corrected == *i_pathP)) *i_pathP = corrected;
        i_fileRefP = std::make_unique<FSRef>(resolved);
    }
    if (mask & kFileRefType_Alias) {
        auto made = std::make_unique<ScAlias>();
        // When the path does not resolve, an alias is still attempted from the path text, and the
        // error is returned.
        if (err) {
            made->Set(*i_pathP, i_relativeID);
            i_aliasP = std::move(made);
            return err;
        }
        made->Set(*i_fileRefP, i_relativeID);
        i_aliasP = std::move(made);
        // The reference made along the way is kept only if it was asked for.
        if (!(mask & kFileRefType_FSRef)) DropRef();
    }
    return err;
}

void CFileRef::DropRef() const {
    i_fileRefP.reset();
}

void CFileRef::DropAlias() const {
    i_aliasP.reset();
}

void CFileRef::DropPath() const {
    i_pathP.reset();
}

CFURLRef CFileRef::CopyAs_CFURL() const {
    // Needs two forms: the path for the URL's text and the reference to learn whether the item is
    // a folder.
    std::string text = ToUTF8(path());
    FSCatalogInfo info;
    if (int err = FSGetCatalogInfo(*refP(), kFSCatInfoNodeFlags, &info, nullptr, nullptr)) throw err;
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(reinterpret_cast<const UInt8*>(text.c_str()),
                                                           CFIndex(text.size()),
                                                           (info.nodeFlags & kFSNodeIsDirectoryMask) != 0);
    if (!url) throw int(kFS_Param);
    return url;
}

SuperString CFileRef::GetAs_URLStr() const {
    // CopyAs_CFURL returns a created URL, which is released here once its string has been taken.
    CFURLRef url = CopyAs_CFURL();
    SuperString text(CFURLGetString(url));
    CFRelease(url);
    return text;
}

bool CFileRef::IsRelative() const {
    // Relative only when there is a path, the application and a library link exist, and the link
    // judges the path relative.
    return i_pathP && gApp && CLibraryLink::Get() &&
           CLibraryLink::IsRelativePath(reinterpret_cast<const char*>(i_pathP->utf8().c_str()));
}

void CFileRef::ExpandTilde(bool anywhere) {
    if (!i_pathP) throw 1;
    std::string text = ToUTF8(*i_pathP);
    if (!anywhere) {
        // Without anywhere, only a leading '~' is expanded, e.g. "~/Music" becomes the home
        // folder's path plus "/Music".
        if (text.empty() || text[0] != '~') return;
        SetPath(HomeFolderPath() + FromUTF8(text.substr(1)));
        return;
    }
    // With anywhere, the first "/~" is preferred and both characters are replaced by the home
    // path, e.g. "/x/~/a" gives "/x" plus the home path plus "/a". Failing that, the first '~'
    // alone is replaced.
    size_t split = text.find("/~");
    size_t skip = 2;
    if (split == std::string::npos) {
        split = text.find('~');
        skip = 1;
        if (split == std::string::npos) return;
    }
    SetPath(FromUTF8(text.substr(0, split)) + HomeFolderPath() + FromUTF8(text.substr(split + skip)));
}

// ---- Equality ----

bool CFileRef::operator==(const CFileRef& other) const {
    // Equality and ordering compare names only, with no compare options, so files of the same name
    // in different folders count as equal.
    return CFStringCompare(GetName().ref(), other.GetName().ref(), false) == 0;
}

bool CFileRef::operator<(const CFileRef& other) const {
    return CFStringCompare(GetName().ref(), other.GetName().ref(), false) < 0;
}

bool CFileRef::operator==(const FSRef& ref) const {
    // Compares resolved references; refP can throw.
    return *refP() == ref;
}

// ---- The dictionary form ----

namespace {
constexpr int kDictType_Alias = 2;
constexpr int kDictType_Path = 4;
} // namespace

// References are always saved by path: alias records are read, never written.
int CFileRef::GetBestTypeForDict() const {
    // Any form is written as a path, which is first filled from the reference or the alias. With
    // no form at all, throws 1.
    if (i_fileRefP) {
        if (!i_pathP) {
            if (int err = Update(kFileRefType_FSRef, kFileRefType_Path)) throw err;
        }
        return kDictType_Path;
    }
    if (i_aliasP) {
        if (!i_pathP) {
            if (int err = Update(kFileRefType_Alias, kFileRefType_Path)) throw err;
        }
        return kDictType_Path;
    }
    if (i_pathP) return kDictType_Path;
    throw 1;
}

CFDictionaryRef CFileRef::CopyAsDict() const {
    int type = GetBestTypeForDict();
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    if (!dict) throw 1;
    SInt32 value = type;
    CFNumberRef number = CFNumberCreate(kCFNumberSInt32Type, &value);
    CFDictionarySetValue(dict, CFSTR("type"), number);
    CFRelease(number);
    // GetBestTypeForDict has set i_pathP or thrown by now.
    CFDictionarySetValue(dict, CFSTR("path"), i_pathP->ref());
    return dict;
}

void CFileRef::SetFromDict(CFDictionaryRef dict) {
    SInt32 type = 0;
    CFTypeRef value = dict ? CFDictionaryGetValue(dict, CFSTR("type")) : nullptr;
    if (value && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &type);
    // A missing, non-numeric or zero type throws before the current forms are dropped.
    if (type == 0) throw 1;
    DropRef();
    DropAlias();
    DropPath();
    // A non-zero type that is neither alias nor path leaves the reference empty without throwing.
    if (type == kDictType_Alias) {
        CFTypeRef data = CFDictionaryGetValue(dict, CFSTR("alias"));
        // A record is only taken when it carries an absolute path; any other
        // leaves the reference empty, as an unknown type does.
        if (data && CFGetTypeID(data) == CFDataGetTypeID()) {
            ScAlias alias(static_cast<CFDataRef>(data), true);
            SuperString carried;
            try {
                carried = alias.GetPath();
            } catch (...) {
            }
            if (!carried.empty() && carried.utf8()[0] == '/') i_aliasP = std::make_unique<ScAlias>(alias);
        }
    } else if (type == kDictType_Path) {
        CFTypeRef text = CFDictionaryGetValue(dict, CFSTR("path"));
        // A path entry must hold a string. Otherwise throws 1, with the reference already emptied.
        if (!text || CFGetTypeID(text) != CFStringGetTypeID()) throw 1;
        i_pathP = std::make_unique<SuperString>(static_cast<CFStringRef>(text));
    }
    // Path-only mode keeps no alias, so one that was read becomes its path.
    if (i_always_pathB && i_aliasP) {
        if (int err = Update(kFileRefType_Alias, kFileRefType_Path)) throw err;
        DropAlias();
    }
}

CFDictionaryRef CFileRefVec_CopyAsDict(std::vector<CFileRef>& refs) {
    CFMutableArrayRef array = CFArrayCreateMutable(0);
    if (!array) throw 1;
    try {
        for (auto& ref : refs) {
            try {
                // The alias call is made for its effect of rebuilding the stored forms. Its data
                // is released at once and failures are ignored, so the reference is still written
                // by path.
                CFRelease(ref.alias(kRelativeID_NONE));
            } catch (...) {
            }
            CFDictionaryRef element = ref.CopyAsDict();
            CFArrayAppendValue(array, element);
            CFRelease(element);
        }
    } catch (...) {
        // If any reference cannot be written, the array is released and the error rethrown.
        CFRelease(array);
        throw;
    }
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    CFDictionarySetValue(dict, CFSTR("array"), array);
    CFRelease(array);
    return dict;
}

void CFileRefVec_SetFromDict(CFDictionaryRef dict, std::vector<CFileRef>* refs) {
    CFTypeRef value = dict ? CFDictionaryGetValue(dict, CFSTR("array")) : nullptr;
    // A missing or non-array entry, or a null output, leaves refs as they were.
    if (!value || CFGetTypeID(value) != CFArrayGetTypeID() || !refs) return;
    auto array = static_cast<CFArrayRef>(value);
    // Cleared first, so a bad element throws with only the elements before it kept.
    refs->clear();
    for (CFIndex i = 0, n = CFArrayGetCount(array); i < n; ++i) {
        CFTypeRef element = CFArrayGetValueAtIndex(array, i);
        if (!element || CFGetTypeID(element) != CFDictionaryGetTypeID()) throw 1;
        CFileRef ref;
        ref.SetFromDict(static_cast<CFDictionaryRef>(element));
        refs->push_back(ref);
    }
}

// ---- Logging ----

namespace {

void LogTree(const FSRef& folder, int depth) {
    std::vector<std::string> names;
    // Unreadable folders are skipped silently; depth sets each name's tab indent.
    if (FSListFolder(folder, &names) != 0) return;
    for (const auto& name : names) {
        FSRef child;
        if (FSMakeChildRef(folder, name, &child) != 0) continue;
        std::string tabs(size_t(depth), '\t');
        Logf("%s -> %s\n", tabs.c_str(), name.c_str());
        FSCatalogInfo info;
        if (FSGetCatalogInfo(child, kFSCatInfoNodeFlags, &info, nullptr, nullptr) == 0 &&
            (info.nodeFlags & kFSNodeIsDirectoryMask))
            LogTree(child, depth + 1);
    }
}

} // namespace

void CFileRef::LogRef(bool direct, bool listFolder, bool force) {
    CFileRef parent(*this);
    // The parent is logged under the item's name; if the parent cannot be reached, nothing is
    // logged.
    if (int err = parent.Ascend(1)) {
        LogErr("### Error CFileRef::Log::Ascend", err);
        return;
    }
    // Logging failures here are ignored, but a failed catalog lookup below throws.
    try {
        LogFSRef(GetName().utf8_cstr(), *parent.refP(), force);
    } catch (...) {
    }
    if (direct) {
        try {
            LogFSRef("Direct:", *refP(), force);
        } catch (...) {
        }
    }
    if (listFolder) {
        FSCatalogInfo info;
        if (int err = FSGetCatalogInfo(*refP(), kFSCatInfoNodeFlags, &info, nullptr, nullptr)) throw err;
        if (info.nodeFlags & kFSNodeIsDirectoryMask) {
            Log("----ListDirectory START----");
            LogTree(*refP(), 0);
            Log("---- ListDirectory END ----");
        }
    }
}

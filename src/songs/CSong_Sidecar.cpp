// A song's metadata sidecar: an XML property list named like the song's
// file with ".xml", next to its media, holding the values whose key traits
// the song's copy flags select. Read back when the song's metadata is
// pulled; a sidecar holding "Ruler Times" is a producer project instead.

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <vector>

#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/FinderServices.h"
#include "files/PathResolution.h"
#include "foundation/FourCharCodes.h"
#include "foundation/ScCFTypeRef.h"
#include "library/CSongDatabase.h"
#include "platform/cf/CoreFoundation.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "threads/CAppState.h"

namespace {

constexpr UInt32 kCopy_Always = 0x80;
constexpr UInt32 kCopy_WithTags = 0xA0;
constexpr UInt32 kTraitExcludable = 0x200;
constexpr OSType kAnyType = 0x3F3F3F3Fu; // '????'

UInt32 K(const char* code) {
    return CharToOSType(code);
}

SuperString WithExtension(const SuperString& name, const char* extension) {
    std::string text = name.utf8_cstr();
    SplitOffExtension(text);
    return FromUTF8(text + extension);
}

bool IsMP3Name(const SuperString& name) {
    return QString::fromUtf8(name.utf8_cstr()).endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive);
}

// A path with "." and ".." worked out and, where it exists, links followed.
QString RealPath(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

bool Inside(const QString& path, const QString& folder) {
    return FSPathIsInFolder(SuperString(path), SuperString(folder));
}

// A project's time map: a non-empty "Keyframes" array.
bool HasTimeMap(CFDictionaryRef project) {
    if (!project) return false;
    CFTypeRef frames = CFDictionaryGetValue(project, CFSTR("Keyframes"));
    return frames && CFGetTypeID(frames) == CFArrayGetTypeID() && CFArrayGetCount(CFArrayRef(frames)) > 0;
}

bool IsTrue(CFTypeRef value) {
    if (!value) return false;
    if (CFGetTypeID(value) == CFBooleanGetTypeID()) return CFBooleanGetValue(CFBooleanRef(value));
    SInt32 number = 0;
    return CFGetTypeID(value) == CFNumberGetTypeID() &&
           CFNumberGetValue(CFNumberRef(value), kCFNumberSInt32Type, &number) && number != 0;
}

} // namespace

UInt32 CSong::CopyMetaFlags(BoolValueType mode) {
    if (mode == kBoolValue_True) return kCopy_WithTags;
    if (mode != kBoolValue_Mixed) return kCopy_Always;
    if (GetOwnerPlayListID() != 0) return kCopy_Always;
    return GetFileType(false) == K(".mp3") ? kCopy_Always : kCopy_WithTags;
}

CFMutableDictionaryRef CSong::CopyMetaDict(BoolValueType mode, bool exclude) {
    UInt32 flags = kCopy_WithTags;
    if (mode != kBoolValue_True) {
        // 'cMfl' is worked out when the song has none stored.
        const UInt32 key = K("cMfl");
        flags = i_metaP->ContainsKey(key) ? static_cast<UInt32>(i_metaP->GetAsInteger(key))
                                          : CopyMetaFlags(kBoolValue_Mixed);
    }
    CFMutableDictionaryRef dict = i_metaP->CopyAllKeys_AsDict(true);
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<CFTypeRef> keys(static_cast<size_t>(count));
    if (count > 0) CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
    for (CFTypeRef keyRef : keys) {
        CDataTraits* traits = CMetaManager::GetTraits(SuperString(CFStringRef(keyRef)).GetAs_OSType());
        const bool wanted =
            traits && traits->HasFlag(flags) && !(exclude && traits->HasFlag(kTraitExcludable));
        if (!wanted) CFDictionaryRemoveValue(dict, keyRef);
    }
    return dict;
}

bool CSong::GetMetaFile(FSRef* out, bool create) {
    FSRef file;
    if (GetFileRef(SDB_SongFile_META, &file, false, true) != 0) {
        SuperString name;
        FSRef folder;
        bool named = false;
        for (SDB_SongFileType role :
             {SDB_SongFile_PROJECT, SDB_SongFile_ZIP, SDB_SongFile_VIDEO, SDB_SongFile_AUDIO})
            if ((named = GetSongFileNameAndParent(this, role, &name, &folder))) break;
        if (!named) return false;
        name = WithExtension(name, ".xml");
        if (create) {
            if (FSrFindOrCreateFile(folder, name, &file, kAnyType, kAnyType, nullptr) != 0) return false;
        } else {
            bool exists = false;
            if (FSrFileExists(folder, name, &exists, &file) != 0 || !exists) return false;
        }
        if (SetFileRef(SDB_SongFile_META, &file, false) != 0) return false;
    }
    if (out) *out = file;
    return true;
}

int CSong::WriteMetaToFile(FSRef* file, BoolValueType mode, bool exclude, bool* hadData) {
    ScCFTypeRef<CFMutableDictionaryRef> dict(CopyMetaDict(mode, exclude), false);
    const bool empty = CFDictionaryGetCount(dict.Get()) == 0;
    FSRef own;
    if (!file) {
        if (!GetMetaFile(&own, !empty)) return empty ? 0 : kFS_FileNotFound;
        file = &own;
    }
    if (hadData) *hadData = !empty;
    if (!empty) return Write_PList(dict.Get(), file, CPlistFormat());
    // Nothing to keep: no sidecar rather than an empty one.
    const int err = Is_FSrVerify(*file) ? FSrDeleteFile(file, false) : kFS_FileNotFound;
    return err == kFS_FileNotFound ? 0 : err;
}

int CSong::WriteMetaToFolder(const FSRef& folder, const SuperString& fileName, bool exclude) {
    FSRef file;
    if (int err =
            FSrFindOrCreateFile(folder, WithExtension(fileName, ".xml"), &file, kAnyType, kAnyType, nullptr))
        return err;
    return WriteMetaToFile(&file, IsMP3Name(fileName) ? kBoolValue_False : kBoolValue_True, exclude, nullptr);
}

bool CSong::IsShowScreenSong() {
    ScCFTypeRef<CFDictionaryRef> project(i_metaP->CopyAsDict(K("prod")), false);
    return HasTimeMap(project.Get()) && IsTrue(CFDictionaryGetValue(project.Get(), CFSTR("is showscreen")));
}

void CSong::SetShowScreenSong(bool on) {
    ScCFTypeRef<CFDictionaryRef> project(i_metaP->CopyAsDict(K("prod")), false);
    if (!HasTimeMap(project.Get())) return;
    ScCFTypeRef<CFMutableDictionaryRef> changed(CFDictionaryCreateMutableCopy(0, project.Get()), false);
    CFDictionarySetValue(changed.Get(), CFSTR("is showscreen"), on ? kCFBooleanTrue : kCFBooleanFalse);
    i_metaP->SetValue(K("prod"), static_cast<CFDictionaryRef>(changed.Get()));
    if (gApp && gApp->IsShutdown()) return;
    if (CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get()) db->PushMeta(this, MetaPipeType(4));
}

bool CSong::PullMetaDict(bool force, bool) {
    if (!i_metaP) return false;
    bool pending = false;
    {
        CMetaMapCritical critical(i_metaP);
        pending = IsPushing();
    }
    const bool pulled = i_metaP->i_pulledB.Get();
    if (pulled && !force) return true;
    i_metaP->i_pulledB.Set(true);
    FSRef sidecar;
    if (!GetMetaFile(&sidecar, false)) return pulled;

    // Stamped before it is read: a change made meanwhile is read next time.
    i_metaP->NoteMetaFileRead(sidecar);
    CFDictionaryRef read = nullptr;
    if (!Read_PList(sidecar, &read) || !read) return true;
    ScCFTypeRef<CFDictionaryRef> owner(read, false);
    ScSetReset_MetaLoading loading(i_metaP, true);
    if (CFDictionaryContainsKey(read, CFSTR("Ruler Times"))) {
        i_metaP->SetValue(K("prod"), read);
        return true;
    }
    // A sidecar may come out of a downloaded zip: the files it names are
    // taken only inside its own folder, their status worked out anew.
    ScCFTypeRef<CFMutableDictionaryRef> entries(CFDictionaryCreateMutableCopy(0, read), false);
    const QString folder = RealPath(QFileInfo(QString::fromUtf8(sidecar.path.c_str())).absolutePath());
    const CFIndex count = CFDictionaryGetCount(read);
    std::vector<CFTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    if (count > 0) CFDictionaryGetKeysAndValues(read, keys.data(), values.data());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (CFGetTypeID(keys[i]) != CFStringGetTypeID()) continue;
        const SuperString text(static_cast<CFStringRef>(keys[i]));
        const SDB_SongFileType role = MetaToSongFileType(text.GetAs_OSType());
        if (role == SDB_SongFile_NONE || OSTypeToString(text.GetAs_OSType()) != text) continue;
        CFDictionaryRemoveValue(entries.Get(), keys[i]);
        if (CFGetTypeID(values[i]) != CFDictionaryGetTypeID()) continue;
        if (pending && GetFileStatus(role) != SDB_SongFileStatus_NONE) continue;
        try {
            CFileRef ref;
            ref.SetFromDict(CFDictionaryRef(values[i]));
            ustring path = ref.path().utf8();
            CSongDatabase::AddSearchPath(&path);
            if (!Inside(RealPath(QString::fromUtf8(reinterpret_cast<const char*>(path.c_str()))), folder))
                continue;
            SetCFile(role, CFileRef(FromUTF8(std::string(path.begin(), path.end()))), false, false);
        } catch (...) {
            // A role that names no usable file is left out.
        }
    }
    i_metaP->SetFromDict(entries.Get(), pending);
    return true;
}

/*
 * Keeps a file's metadata keys as text in extended attributes, one attribute per key, named from a
 * fixed namespace and prefix plus the key's four characters. Where the path cannot take
 * attributes, CommonToCustom and CustomToCommon do nothing, and Write_End stores the whole
 * container as a property list in the ".xattr" neighbour file instead. Read loads that side file,
 * when it exists, before the base read. The destructor writes and maps any exception instead of
 * throwing. Copy carries metadata from one file to another through an FDB_Entry record.
 */
#include "songs/CMeta_Spotlight.h"

#include <cerrno>
#include <string>

#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "files/FileOperations.h"
#include "files/FinderServices.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "foundation/ScCFTypeRef.h"
#include "platform/files/FSXattr.h"
#include "threads/CThreads.h"

namespace {

// Together with kPrefix and a key these form names such as "user.com.meta.arts".
const char kNamespace[] = "user.";
const char kPrefix[] = "com.meta.";

// The errors counted as a refusal of access: only these lead CommonToCustom to make the file
// writeable and try once more.
bool IsAccessRefusal(int err) {
    return err == EACCES || err == -45 || err == -61 || err == -5000;
}

} // namespace

CMeta_Spotlight::CMeta_Spotlight(CFileRef* fileP, bool read) : CMeta(fileP) {
    if (read) Read();
}

CMeta_Spotlight::~CMeta_Spotlight() {
    // An exception is mapped here and never leaves the destructor.
    try {
        Write();
    } catch (...) {
        MapCurrentException();
    }
}

bool CMeta_Spotlight::MustUseXattr(const SuperString& path) {
    return FSMustUseSideFile(ToUTF8(path));
}

bool CMeta_Spotlight::MustUseSideFile() const {
    return MustUseXattr(i_path);
}

SuperString CMeta_Spotlight::Key_CommonToCustom(UInt32 key) {
    SuperString name(kNamespace);
    name.append_cstr(kPrefix);
    name.append(OSTypeToString(key));
    return name;
}

UInt32 CMeta_Spotlight::Key_CustomToCommon(const SuperString& name) {
    std::string bytes = ToUTF8(name);
    // rfind with position 0 is a prefix test: "user." is cut only when the name starts with it.
    if (bytes.rfind(kNamespace, 0) == 0) bytes.erase(0, sizeof kNamespace - 1);
    // Whatever follows is cut by the prefix's length, nine characters, unchecked: "com.meta.genr"
    // leaves "genr". min keeps a shorter name from overrunning and leaves it empty.
    bytes.erase(0, std::min(bytes.size(), sizeof kPrefix - 1));
    return FromUTF8(bytes).GetAs_OSType();
}

bool CMeta_Spotlight::GetExternalXatRef(FSRef* out, bool create) {
    // No file or no path answers false without touching the file system; any exception while
    // finding or making the neighbour also answers false.
    if (!i_fileRefP || i_path.empty()) return false;
    try {
        CFileRef side(i_path);
        if (!side.GetNeighborFile(".xattr", create)) return false;
        if (out) *out = *side.refP();
        return true;
    } catch (...) {
        return false;
    }
}

OSStatus CMeta_Spotlight::Read() {
    FSRef side;
    if (GetExternalXatRef(&side, false)) {
        CFDictionaryRef dict = nullptr;
        // A side file that cannot be read is ignored.
        if (Read_PList(side, &dict)) {
            SetFromDict(dict, false);
            CFRelease(dict);
        }
    }
    return CMeta::Read();
}

OSStatus CMeta_Spotlight::CommonToCustom(UInt32 key) {
    // In side-file mode the attributes are left untouched; Write_End stores every key there
    // instead.
    if (MustUseSideFile()) return 0;
    const std::string path = ToUTF8(i_path);
    const std::string name = ToUTF8(Key_CommonToCustom(key));
    CData* valueP = CopyData(key, kRead_IfCalc);
    SuperString text;
    if (valueP) {
        text = valueP->GetCachedStr();
        valueP->Release();
        // A value whose cached text is empty returns at once, so an attribute already on the file
        // keeps its old text.
        if (text.empty()) return 0;
    }
    for (int attempt = 0;; ++attempt) {
        int err = valueP ? FSSetXattr(path, name, ToUTF8(text)) : FSRemoveXattr(path, name);
        // Removing an attribute that is not there counts as success.
        if (!valueP && err == ENODATA) err = 0;
        if (!err) return 0;
        if (!IsAccessRefusal(err)) return err;
        // Trace: the first refusal (attempt 0) makes the file writeable and loops; a second
        // refusal (attempt 1) ends with -5000.
        if (attempt > 0) return -5000;
        if (i_fileRefP) i_fileRefP->MakeWriteable(true);
    }
}

OSStatus CMeta_Spotlight::CustomToCommon(UInt32 key) {
    if (MustUseSideFile()) return 0;
    std::string value;
    // A missing, unreadable or empty attribute leaves the key as it was.
    if (FSGetXattr(ToUTF8(i_path), ToUTF8(Key_CommonToCustom(key)), &value) != 0 || value.empty()) return 0;
    SetValue(key, FromUTF8(value));
    return 0;
}

OSStatus CMeta_Spotlight::Write_End() {
    FSRef side;
    // An empty container skips this branch even in side-file mode and reaches the removal below,
    // so the side file is deleted.
    if (size() > 0 && MustUseSideFile()) {
        if (!GetExternalXatRef(&side, true)) return -43;
        ScCFTypeRef<CFMutableDictionaryRef> dict(CopyAllKeys_AsDict(false), false);
        // A failed write leaves the container changed, so it is tried again.
        return Write_PList(dict.Get(), &side, CPlistFormat());
    }
    // Outside side-file mode, a side file left from before is deleted once its values have been
    // read.
    if (GetExternalXatRef(&side, false)) FSrDeleteFile(&side, false);
    return 0;
}

void CMeta_Spotlight::swap(CMeta_Spotlight& other) {
    // Only the file reference and path are exchanged, not the values; since both containers are
    // marked changed, their next writes put each container's values into the other's file.
    std::swap(i_fileRefP, other.i_fileRefP);
    std::swap(i_path, other.i_path);
    i_changedB = true;
    other.i_changedB = true;
}

OSStatus CMeta_Spotlight::Copy(const FSRef& from, FSRef& to) {
    try {
        CFileRef fromRef(from);
        CFileRef toRef(to);
        OSStatus err = 0;
        {
            // Inner scope: the destructors of source and target, which write, run at its closing
            // brace, before to is refreshed from toRef.
            CMeta_Spotlight source(&fromRef, true);
            CMeta_Spotlight target(&toRef, false);
            FDB_Entry entry;
            // The target is not read first; SetMetaData clears it, so the record's keys replace
            // everything it held. A source with an empty record copies nothing.
            if (source.GetMetaData(&entry)) err = target.SetMetaData(entry);
        }
        to = *toRef.refP();
        if (err) LogErr("copying meta info", err);
        return err;
    } catch (...) {
        const int err = MapCurrentException();
        LogErr("copying meta info", err);
        return err;
    }
}

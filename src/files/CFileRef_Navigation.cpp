// CFileRef: queries on the named object and moving through the folder tree.

#include <QString>

#include <new>
#include <string>

#include "files/CFileRef.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"

namespace {

// Splits at "/" keeping empty parts.
std::vector<std::string> Components(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Every slash ends a part, so "a//b/" gives "a", "", "b" and "" (four parts); text with no
    // slash gives one part, the whole text, and empty text gives one empty part.
    for (;;) {
        size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// A relative path from outside stays below its folder.
bool StaysBelow(const std::string& text) {
    // Only parts that are exactly "." or ".." fail, so a name such as "..a" passes.
    for (const std::string& part : Components(text))
        if (part == "." || part == "..") return false;
    // An embedded NUL byte also fails the check.
    return text.find('\0') == std::string::npos;
}

// Cuts at the last dot, so "Song.cdg.mp3" becomes "Song.cdg" and ".hidden" becomes empty; a name
// without a dot comes back unchanged.
SuperString StripExtension(const SuperString& name) {
    std::string text = ToUTF8(name);
    size_t dot = text.rfind('.');
    return dot == std::string::npos ? name : FromUTF8(text.substr(0, dot));
}

} // namespace

// ---------------------------------------------------------------------------
// Queries

SuperString CFileRef::GetName() const {
    // A path wins over a file reference, and a file reference wins over an alias; with none of
    // them the name is empty.
    if (i_pathP) {
        std::string text = ToUTF8(*i_pathP);
        size_t slash = text.rfind('/');
        // A path with no slash, or one ending in a slash such as "/a/b/", is returned whole rather
        // than cut to its last part.
        if (slash == std::string::npos || slash + 1 == text.size()) return *i_pathP;
        return FromUTF8(text.substr(slash + 1));
    }
    if (i_fileRefP) {
        SuperString name;
        if (int err = FSrGetName(*i_fileRefP, &name)) throw err;
        return name;
    }
    if (i_aliasP) return i_aliasP->GetName();
    return SuperString();
}

bool CFileRef::Exists() const {
    // A resolved file reference counts as existing without any check on disk.
    if (i_fileRefP) return true;
    if (!i_aliasP && !i_pathP) return false;
    try {
        // The parent is found on a copy and the name is looked up in it, so this object never
        // moves.
        CFileRef parent(*this);
        if (parent.Ascend(1) != 0) return false;
        try {
            // refP throws an int when the parent cannot be resolved, which means the object does
            // not exist.
            parent.refP();
        } catch (int) {
            return false;
        }
        // Descend also follows an alias file, so an alias whose target is missing can report
        // false.
        return parent.Descend(GetName()) == 0;
    } catch (...) {
        return false;
    }
}

bool CFileRef::IsFolder() const {
    bool folder = false;
    if (int err = FSrIsFolder(*refP(), &folder)) throw err;
    return folder;
}

bool CFileRef::IsVisible() {
    bool visible = true;
    if (int err = FSrIsVisible(*refP(), &visible)) throw err;
    return visible;
}

UInt64 CFileRef::size() {
    const FSRef& ref = *refP();
    // Folders report the number of items they hold, not bytes, so an empty folder also counts as
    // empty below.
    if (IsFolder()) {
        unsigned int count = 0;
        if (int err = FSrCountFilesInFolder(ref, &count)) throw err;
        return count;
    }
    unsigned long long bytes = 0;
    if (int err = FSrGetEOF(ref, &bytes)) throw err;
    return bytes;
}

bool CFileRef::empty() {
    return size() == 0;
}

double CFileRef::GetModDate() {
    FSCatalogInfo info;
    if (int err = FSGetCatalogInfo(*refP(), kFSCatInfoContentMod, &info, nullptr, nullptr)) throw err;
    return info.contentModDate;
}

short CFileRef::VolRefNum() const {
    short vRefNum = 0;
    if (int err = FSrGetVRefNum(*refP(), &vRefNum)) throw err;
    return vRefNum;
}

// The dot is kept and the text is lowercased, so "Song.MP3" gives ".mp3"; a name without a dot
// gives an empty extension.
SuperString CFileRef::GetExtension() const {
    std::string name = ToUTF8(GetName());
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return SuperString();
    SuperString ext = FromUTF8(name.substr(dot));
    ext.ToLower();
    return ext;
}

OSType CFileRef::GetExtensionType() const {
    return ::GetExtension(GetExtension().utf8_cstr());
}

void CFileRef::SetExtensionType(OSType type) {
    FSRef ref = *refP();
    // The string from OSTypeToString is appended as it is; the rename happens on disk, and this
    // then points at the renamed item.
    SuperString newName = StripExtension(GetName()) + OSTypeToString(type);
    if (int err = FSrRename(&ref, newName)) throw err;
    SetRef(ref);
}

bool CFileRef::IsWritableFolder() {
    try {
        // Any failure, including a reference that cannot be resolved, counts as not a writable
        // folder.
        if (!IsFolder()) return false;
    } catch (...) {
        return false;
    }
    return FSrCanWriteToFolder(*refP());
}

// Climbs while each parent is a writable folder, leaving ref at the highest one; a failing
// GetParent throws out of the loop.
void CFileRef::GetGreatestWritableAncestor(CFileRef& ref) {
    for (;;) {
        CFileRef up = ref.GetParent();
        // A volume's root is its own parent.
        if (*up.refP() == *ref.refP() || !up.IsWritableFolder()) return;
        ref = up;
    }
}

// ---------------------------------------------------------------------------
// Navigation

namespace {

// Turns exceptions from SetRef into codes so navigation can return int; other exception types
// still propagate.
int MoveTo(CFileRef& ref, const FSRef& target) {
    try {
        ref.SetRef(target);
        return 0;
    } catch (int err) {
        return err;
    } catch (const std::bad_alloc&) {
        return -41;
    } catch (const std::exception&) {
        return -5361;
    }
}

} // namespace

int CFileRef::GetParent(FSRef* parent) {
    if (!parent) return kFS_Param;
    // With only a path set, the parent is worked out from the text: "/Music/Song.mp3" gives
    // "/Music", and "/Song.mp3" or a text without a slash gives an empty text.
    if (i_pathP && !i_fileRefP && !i_aliasP) {
        SuperString text;
        try {
            text = path();
        } catch (int err) {
            return err;
        }
        if (text.empty()) return kFS_FileNotFound;
        std::string bytes = ToUTF8(text);
        size_t slash = bytes.rfind('/');
        std::string up = slash == std::string::npos ? std::string() : bytes.substr(0, slash);
        return FSrCreateFromPath(ustring(up.begin(), up.end()), parent, false);
    }
    try {
        return FSrGetParentFolder(*refP(), parent);
    } catch (int err) {
        return err;
    }
}

CFileRef CFileRef::GetParent() const {
    CFileRef up(*this);
    if (int err = up.Ascend(1)) throw err;
    return up;
}

// Each level asks for the parent of the current state; on an error this stays at the last level
// reached. A count of zero or less does nothing.
int CFileRef::Ascend(short levels) {
    for (short i = 0; i < levels; ++i) {
        FSRef parent;
        if (int err = GetParent(&parent)) return err;
        if (int err = MoveTo(*this, parent)) return err;
    }
    return 0;
}

// With exists given, the method only looks and leaves this unchanged when the folder is missing;
// without it, the folder is found or created.
int CFileRef::GetChildFolder(const SuperString& name, bool* exists) {
    if (exists) *exists = false;
    if (!FSIsSafeName(name)) return kFS_BadName;
    FSRef here;
    try {
        here = *refP();
    } catch (int err) {
        return err;
    }
    FSRef child;
    if (exists) {
        if (int err = FSrFolderExists(here, name, exists, &child, true)) return err;
        if (!*exists) return 0;
    } else if (int err = FSrFindOrCreateFolder(here, name, &child, nullptr, true)) {
        return err;
    }
    return MoveTo(*this, child);
}

int CFileRef::GetChild(const SuperString& name, bool* exists, OSType fileType, OSType creator) {
    if (exists) *exists = false;
    std::string text = ToUTF8(name);
    if (text.find('/') != std::string::npos) {
        // text holds a slash, so it is not empty and text[0] can be read.
        if (text[0] == '/' || !StaysBelow(text)) return kFS_BadName;
        std::vector<std::string> parts = Components(text);
        // The walk runs on a copy, so this moves only when every step succeeds.
        CFileRef walker(*this);
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            // Empty parts from doubled slashes are skipped, so "a//b" walks like "a/b"; without
            // exists, missing folders on the way are created.
            if (parts[i].empty()) continue;
            if (int err = walker.GetChildFolder(FromUTF8(parts[i]), exists)) return err;
            // A missing folder on the way: the whole path does not exist.
            if (exists && !*exists) return 0;
        }
        // A trailing slash leaves an empty last part, so "a/b/" stops at folder b.
        if (!parts.back().empty()) {
            if (int err = walker.GetChild(FromUTF8(parts.back()), exists, fileType, creator)) return err;
            if (exists && !*exists) return 0;
        }
        *this = walker;
        return 0;
    }
    if (!FSIsSafeName(name)) return kFS_BadName;
    FSRef here;
    try {
        here = *refP();
    } catch (int err) {
        return err;
    }
    FSRef child;
    // fileType and creator are used only when the file is created.
    if (exists) {
        if (int err = FSrFileExists(here, name, exists, &child)) return err;
        if (!*exists) return 0;
    } else if (int err = FSrFindOrCreateFile(here, name, &child, fileType, creator, nullptr)) {
        return err;
    }
    return MoveTo(*this, child);
}

int CFileRef::Descend(const SuperString& relPath) {
    SuperString text = relPath;
    bool longPath = false;
    // Colons are dropped and backslashes become slashes, so a remainder "C:\Music\a.mp3" would
    // become "/Volumes/C/Music/a.mp3".
    if (PopWindowsLongPath(&text, false)) {
        std::string bytes = ToUTF8(text), out = "/Volumes/";
        for (char c : bytes) {
            if (c == ':') continue;
            out += c == '\\' ? '/' : c;
        }
        text = FromUTF8(out);
        longPath = true;
    }
    std::string bytes = ToUTF8(text);
    if (bytes.find('/') != std::string::npos) {
        // Texts from outside never leave this folder.
        if ((!longPath && bytes[0] == '/') || !StaysBelow(bytes)) return kFS_FileNotFound;
        SuperString here;
        try {
            here = path();
        } catch (int err) {
            return err;
        }
        // With the current path "/" and a converted long path the join starts with "///" and is
        // rejected below.
        std::string candidate = ToUTF8(here) + "/" + bytes;
        if (candidate.compare(0, 3, "///") == 0) return kFS_FileNotFound;
        // A path-only reference is checked before it is taken, so a miss leaves this unchanged.
        CFileRef target{FromUTF8(candidate)};
        if (!target.Exists()) return kFS_FileNotFound;
        *this = target;
    } else {
        // A ":" is the old separator's spelling of a name that holds one; on
        // this file system the name is stored as it is written.
        if (bytes.find(':') != std::string::npos) Log("has OLD separator");
        // An unsafe name is reported as kFS_FileNotFound, not kFS_BadName.
        if (!FSIsSafeName(text)) return kFS_FileNotFound;
        FSRef here;
        try {
            here = *refP();
        } catch (int err) {
            return err;
        }
        bool found = false;
        FSRef child;
        int err = FSrObjectExists(here, text, &found, &child);
        if (err) {
            LogErr("### Error CFileRef::Descend::FSrObjectExists", err);
            return err;
        }
        if (!found) return kFS_FileNotFound;
        if ((err = MoveTo(*this, child))) return err;
    }
    // An alias file leads to its target.
    try {
        // Runs after either branch; if resolving fails, this already points at the alias file
        // itself.
        FSRef ref = *refP();
        bool wasAliased = false;
        if (int err = FSResolveAliasFile(&ref, nullptr, &wasAliased)) return err;
        if (wasAliased) return MoveTo(*this, ref);
    } catch (int err) {
        return err;
    } catch (const std::bad_alloc&) {
        return -41;
    } catch (const std::exception&) {
        return -5361;
    }
    return 0;
}

bool CFileRef::GetNeighborFile(const SuperString& suffix, bool create, SuperString baseName) {
    try {
        // "Song.mp3" with the suffix ".cdg" looks for "Song.cdg" in the same folder; with create
        // set, a missing file is created.
        if (baseName.empty()) baseName = StripExtension(GetName());
        CFileRef sibling(*this);
        if (sibling.Ascend(1) != 0) return false;
        SuperString name = baseName + suffix;
        bool exists = false;
        int err = sibling.GetChild(name, create ? nullptr : &exists, kUnknownType, kUnknownType);
        if (err == 0 && !create && !exists) {
            // Karaoke pairs often differ in case only (Song.MP3, Song.CDG).
            std::vector<std::string> names;
            if (FSListFolder(*sibling.refP(), &names) != 0) return false;
            QString wanted = name.q_str();
            // The first name that matches without regard to case is taken.
            for (const std::string& candidate : names)
                if (QString::fromUtf8(candidate.c_str()).compare(wanted, Qt::CaseInsensitive) == 0) {
                    err = sibling.GetChild(FromUTF8(candidate), &exists, kUnknownType, kUnknownType);
                    break;
                }
        }
        // On any failure, including a caught exception, this stays unchanged and the result is
        // false.
        if (err || (!create && !exists)) return false;
        *this = sibling;
        return true;
    } catch (...) {
        return false;
    }
}

/*
 * Thin wrappers that call the platform file layer, turn its answer into a status code and fill the
 * caller's out-parameters only where the code below says. Name checks guard the by-name look-ups.
 * Two tests place an object in a folder: one by comparing the parent reference, one by comparing
 * path text component by component.
 */
#include "files/FileUtils.h"

#include <QString>

#include "files/CFileRef.h"
#include "files/PathResolution.h"
#include "files/Volumes.h"
#include "foundation/AssertAlert.h"
#include "foundation/RecoverableName.h"

namespace {

// kFS_AccessDenied and the three further codes listed here all count as a refusal; in this file
// only FSrRename asks.
bool IsPermissionErr(int err) {
    return err == kFS_AccessDenied || err == -61 || err == -45 || err == 13;
}

} // namespace

bool FSrEqual(const FSRef& a, const FSRef& b) {
    return a == b;
}

int FSrGetName(const FSRef& ref, SuperString* name) {
    std::string leaf;
    int err = FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, &leaf, nullptr);
    // The name is written only on success; on failure the caller's text stays as it was.
    if (err == 0 && name) *name = FromUTF8(leaf);
    return err;
}

int FSrRename(FSRef* ref, const SuperString& newName) {
    if (!ref) return kFS_Param;
    int err = FSRenameNoReplace(ref, ToUTF8(newName));
    // Any status that is not a refusal, success included, goes back as it is without a retry.
    if (!IsPermissionErr(err)) return err;
    // Nothing here can make the object writable; the one retry stays, as the
    // refusal may have been passing.
    err = FSRenameNoReplace(ref, ToUTF8(newName));
    // After a second refusal every refusal code answers as kFS_AccessDenied, so the caller sees
    // one code for all of them.
    return IsPermissionErr(err) ? kFS_AccessDenied : err;
}

int FSrGetParentFolder(const FSRef& ref, FSRef* parent) {
    if (!parent) return kFS_Param;
    return FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, parent);
}

int FSrGetEOF(const FSRef& ref, unsigned long long* size) {
    FSCatalogInfo info;
    int err = FSGetCatalogInfo(ref, kFSCatInfoDataSizes, &info, nullptr, nullptr);
    // On failure the size is set to 0 rather than left holding an older value.
    if (size) *size = err ? 0 : info.dataLogicalSize;
    return err;
}

int FSrCountFilesInFolder(const FSRef& ref, unsigned int* count) {
    FSCatalogInfo info;
    int err = FSGetCatalogInfo(ref, kFSCatInfoValence, &info, nullptr, nullptr);
    if (err == 0 && count) *count = info.valence;
    return err;
}

int FSrIsVisible(const FSRef& ref, bool* visible) {
    std::string leaf;
    int err = FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, &leaf, nullptr);
    // An error, an empty leaf or the root "/" all count as visible: ".profile" is invisible, "a.b"
    // and "/" are visible.
    if (visible) *visible = err != 0 || leaf.empty() || leaf == "/" || leaf[0] != '.';
    return err;
}

int FSrGetVolume(short vRefNum, FSRef* root, SuperString* bsdName, bool* isAudioCD) {
    FSRef local;
    // The root look-up always needs somewhere to write, so a local receives it when the caller
    // passes no pointer.
    FSRef* out = root ? root : &local;
    int err = FSGetVolumeRoot(vRefNum, out);
    // Audio discs are not mounted: their volumes are their drives.
    if (err == kFS_NoSuchVolume && FSGetAudioCDRoot(vRefNum, out) == 0) err = 0;
    if (err) return err;
    // The device-name query runs only when at least one of its two outputs is wanted.
    if (!bsdName && !isAudioCD) return 0;
    bool audioCD = false;
    err = FSVolRefNumToBSD(vRefNum, bsdName, &audioCD, false);
    // The flag starts false and is written even when the device-name query fails; that query's
    // status is the answer.
    if (isAudioCD) *isAudioCD = audioCD;
    return err;
}

int FSrGetVRefNum(const FSRef& ref, short* vRefNum) {
    return FSGetVRefNum(ref, vRefNum);
}

int FSrIsFolder(const FSRef& ref, bool* isFolder) {
    FSCatalogInfo info;
    int err = FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr);
    if (isFolder) *isFolder = err == 0 && (info.nodeFlags & kFSNodeIsDirectoryMask);
    return err;
}

int FSrVerify(const FSRef& ref, bool) {
    return FSVerifyRef(ref);
}

bool Is_FSrVerify(const FSRef& ref) {
    return FSVerifyRef(ref) == 0;
}

int FSrGetPath(const FSRef& ref, SuperString* path) {
    std::string bytes;
    int err = FSRefMakePath(ref, &bytes);
    if (err) {
        LogErr("### Error FSrGetPath", err);
        return err;
    }
    if (path) *path = FromUTF8(bytes);
    return 0;
}

int FSrResolveVolumePath(SuperString* path, FSRef* out) {
    if (!path) return kFS_Param;
    ustring bytes = path->utf8();
    int err = FSrResolveVolumePath(&bytes, out);
    // The text is rewritten only when the repair succeeded; on failure it keeps what the caller
    // gave.
    if (err == 0) path->Set(bytes.c_str(), kCFStringEncodingUTF8);
    return err;
}

int FSrObjectExists(const FSRef& folder, const SuperString& name, bool* exists, FSRef* out) {
    // Cleared first, so every early return, the bad-name one included, leaves the flag false.
    if (exists) *exists = false;
    if (!FSIsSafeName(name)) return kFS_BadName;
    FSRef child;
    // The platform layer also tries the other normalisation of the name.
    int err = FSMakeChildRef(folder, ToUTF8(name), &child);
    // A missing child is a normal answer: status 0, flag false, out untouched.
    if (err == kFS_FileNotFound) return 0;
    if (err) return err;
    if (exists) *exists = true;
    if (out) *out = child;
    return 0;
}

bool FSIsSafeName(const SuperString& name) {
    std::string u = ToUTF8(name);
    // The test runs on the UTF-8 bytes, so a zero byte anywhere in the name is caught too.
    if (u.empty() || u == "." || u == "..") return false;
    return u.find('/') == std::string::npos && u.find('\0') == std::string::npos;
}

SuperString FSMakeChildName(const SuperString& name) {
    SuperString safe = name;
    safe.MakeRecoverable(kCFRecover_All);
    std::string u;
    for (unsigned char c : ToUTF8(safe))
        if (c >= 0x20 && c != 0x7F) u.push_back(char(c));
    // A dot file is hidden, and "." or ".." would name another folder.
    for (char& c : u) {
        // Only the leading run of dots is replaced: "..a.b" becomes "__a.b", "..." becomes "___".
        if (c != '.') break;
        c = '_';
    }
    // Below the 255 bytes of a name: the trash adds ".trashinfo" and a
    // number to it.
    constexpr size_t kMaxBytes = 240;
    // The cut steps back from byte 240 while that byte is a UTF-8 continuation byte, so no
    // character is split: a three-byte character in bytes 239 to 241 is dropped whole, leaving 239
    // bytes.
    if (u.size() > kMaxBytes) {
        size_t cut = kMaxBytes;
        while (cut > 0 && (UInt8(u[cut]) & 0xC0) == 0x80) --cut;
        u.resize(cut);
    }
    // A name with nothing left, such as one made only of control characters, becomes "_".
    return u.empty() ? SuperString("_") : FromUTF8(u);
}

bool FSrIsDirectChild(const FSRef& folder, const FSRef& item) {
    FSRef parent;
    // Null references or a failing parent look-up answer false rather than an error.
    if (folder.IsNull() || item.IsNull() || FSrGetParentFolder(item, &parent) != 0) return false;
    // The second test matters for a volume root, which is its own parent.
    return FSrEqual(parent, folder) && !FSrEqual(item, folder);
}

bool FSPathIsInFolder(const SuperString& path, const SuperString& folder) {
    std::string p = ToUTF8(path), f = ToUTF8(folder);
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    // Trailing slashes come off the folder first ("/" itself stays), so "/Music/" tests as
    // "/Music"; the path must then be strictly longer than the folder.
    if (f.empty() || p.size() <= f.size() || p.compare(0, f.size(), f) != 0) return false;
    // The folder's last component must end where a component of the path ends.
    if (f == "/") return p[0] == '/' && p.size() > 1;
    // With folder "/Music": "/Music/a" passes, "/Music/" fails with nothing after the slash, and
    // "/Music Old/a" fails at the space.
    return p[f.size()] == '/' && p.size() > f.size() + 1;
}

// Finding a song's files: the stored file when it still exists (or where
// the path rewriter finds it now), else the song's own folder, else the
// files that belong beside the files of its other roles by name and
// extension. What is found is stored, so a moved file is searched for once.

#include <sys/stat.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "platform/files/ScResolvedFolders.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/CSongSiblingSearch.h"
#include "songs/CSong_PathModder.h"
#include "threads/CThreads.h"

namespace {

// The stored path no longer leads to the file and the rewriter found none.
constexpr int kSong_PathNotFound = -2112;

// The file or folder stored under an absolute path, when it is there under
// exactly that path and is no link: what the full look-up finds then, at a
// fraction of its look-ups on disk (an import looks up every file often).
bool AtItsPath(const ustring& path, FSRef* out) {
    const std::string text(path.begin(), path.end());
    if (text.empty() || text[0] != '/') return false;
    FSRef ref;
    struct stat info {};
    if (FSPathMakeRefLooked(text, &ref, nullptr, &info) != 0 || ref.path != text || S_ISLNK(info.st_mode))
        return false;
    *out = ref;
    return true;
}

// The roles whose files are looked beside, in order, for a wanted role.
std::vector<SDB_SongFileType> RelatedRoles(SDB_SongFileType wanted) {
    switch (wanted) {
    case SDB_SongFile_AUDIO:
        return {SDB_SongFile_VIDEO, SDB_SongFile_META, SDB_SongFile_PROJECT};
    case SDB_SongFile_VIDEO:
        return {SDB_SongFile_AUDIO, SDB_SongFile_META, SDB_SongFile_PROJECT};
    case SDB_SongFile_ZIP:
        return {SDB_SongFile_META, SDB_SongFile_PROJECT};
    case SDB_SongFile_AUDIO_CACHE:
        return {SDB_SongFile_VIDEO_CACHE};
    case SDB_SongFile_VIDEO_CACHE:
        return {SDB_SongFile_AUDIO_CACHE};
    case SDB_SongFile_META:
        return {SDB_SongFile_AUDIO,   SDB_SongFile_VIDEO,       SDB_SongFile_ZIP,
                SDB_SongFile_PROJECT, SDB_SongFile_AUDIO_CACHE, SDB_SongFile_VIDEO_CACHE};
    case SDB_SongFile_PROJECT:
        return {SDB_SongFile_AUDIO, SDB_SongFile_VIDEO, SDB_SongFile_ZIP, SDB_SongFile_META};
    default:
        return {};
    }
}

// One candidate: a name in the file's folder or in the folder above.
struct Candidate {
    std::string name;
    bool up = false;
};

// The name without its extension, or that extension ("" for none).
std::string BaseOf(std::string name, std::string* extension = nullptr) {
    SplitOffExtension(name, extension);
    return name;
}

// The names to try for the wanted role, in order, from one base name; false
// for a role that has no companion files.
bool Candidates(SDB_SongFileType wanted, const std::string& base, const std::string& altName,
                std::vector<Candidate>* out) {
    switch (wanted) {
    case SDB_SongFile_AUDIO:
        for (size_t i = 0; i < GetAudioExtSize(); ++i) {
            const std::string name = base + GetAudioExt(i);
            out->push_back({name});
            // Karaoke discs pair X_Soft graphics with X_Master audio.
            const size_t soft = name.find("_Soft.mp3");
            if (soft != std::string::npos) out->push_back({std::string(name).replace(soft, 5, "_Master")});
        }
        return true;
    case SDB_SongFile_VIDEO:
        for (const char* ext : {".cdg", ".mcg", ".ncg"}) {
            out->push_back({base + ext});
            out->push_back({base + ext, true});
        }
        return true;
    case SDB_SongFile_ZIP:
    case SDB_SongFile_AUDIO_CACHE:
    case SDB_SongFile_VIDEO_CACHE:
    case SDB_SongFile_META: {
        SuperString ext;
        AppendFileExtension(wanted, &ext);
        out->push_back({base + ext.utf8_cstr()});
        return true;
    }
    case SDB_SongFile_PROJECT:
        for (const char* ext : {".ktp", ".lrc", ".txt", ".fly", ".kdn"}) out->push_back({base + ext});
        return true;
    case SDB_SongFile_LAUNCH:
        if (!altName.empty()) {
            std::string ext;
            BaseOf(altName, &ext);
            out->push_back({base + ext});
        }
        return true;
    default:
        AssertAlert("\"illegal relative file type\" == NULL", __FILE__, __LINE__);
        return false;
    }
}

QString Folded(const std::string& name) {
    return QString::fromUtf8(name.c_str()).normalized(QString::NormalizationForm_C).toCaseFolded();
}

// A folder's files by name. Karaoke pairs often differ in letter case
// (SONG.MP3 beside song.cdg): a name is found whatever its case, its own
// spelling first.
class FolderScan {
public:
    explicit FolderScan(const FSRef& folder) : i_folder(folder) {}

    // 0 with found set when the folder holds a file of that name.
    int Find(const std::string& name, bool* found, FSRef* out) {
        *found = false;
        if (!i_listedB) {
            if (int err = FSListFolder(i_folder, &i_names)) return err;
            i_listedB = true;
        }
        const QString wanted = Folded(name);
        const std::string* match = nullptr;
        for (const std::string& each : i_names) {
            if (each == name) {
                match = &each;
                break;
            }
            if (!match && Folded(each) == wanted) match = &each;
        }
        if (!match) return 0;
        FSRef child;
        if (int err = FSMakeChildRef(i_folder, *match, &child)) return err;
        bool isFolder = false;
        FSrIsFolder(child, &isFolder);
        if (isFolder) return 0;
        *found = true;
        *out = child;
        return 0;
    }

private:
    FSRef i_folder;
    bool i_listedB = false;
    std::vector<std::string> i_names;
};

} // namespace

int GetRelativeFileRef(const FSRef& file, SDB_SongFileType wanted, FSRef* out, const SuperString& altName) {
    try {
        FSRef folder, upper;
        SuperString name;
        if (int err = FSrGetParentFolder(file, &folder)) {
            LogErr("### Error relfile: getting parent", err);
            return err;
        }
        if (int err = FSrGetName(file, &name)) {
            LogErr("### Error relfile: getting name", err);
            return err;
        }
        const std::string alt = altName.utf8_cstr();
        std::vector<std::string> bases{BaseOf(name.utf8_cstr())};
        if (!alt.empty()) bases.push_back(BaseOf(alt));
        FolderScan here(folder);
        std::unique_ptr<FolderScan> above;
        for (const std::string& base : bases) {
            std::vector<Candidate> candidates;
            if (!Candidates(wanted, base, alt, &candidates)) return kFS_FileNotFound;
            for (const Candidate& candidate : candidates) {
                if (candidate.up && !above) {
                    if (int err = FSrGetParentFolder(folder, &upper)) return err;
                    above = std::make_unique<FolderScan>(upper);
                }
                bool found = false;
                FSRef child;
                if (int err = (candidate.up ? *above : here).Find(candidate.name, &found, &child)) return err;
                // The given file is no companion of itself.
                if (!found || FSrEqual(child, file)) continue;
                if (out) *out = child;
                return 0;
            }
        }
        return kFS_FileNotFound;
    } catch (...) {
        Log("exception");
        return MapCurrentException();
    }
}

int CSong::GetFileRef_low(SDB_SongFileType role, FSRef* out, bool) {
    try {
        CMetaMapCritical critical(i_metaP);
        CFileRef stored;
        if (int err = GetFileRef_direct(role, &stored)) return err;
        const bool aliasOnly = stored.HasAlias() && !stored.HasRef() && !stored.HasPath();
        SuperString notedPath;
        if (aliasOnly) notedPath = stored.path();
        ustring path = stored.path().utf8();
        if (CSongDatabase::AddSearchPath(&path)) stored.SetPath(FromUTF8(path));
        FSRef direct;
        if (!aliasOnly && stored.HasPath() && !stored.HasRef() && !stored.HasAlias() && AtItsPath(path, &direct)) {
            if (out) *out = direct;
            return 0;
        }
        if (stored.Exists()) {
            if (aliasOnly && stored.path() != notedPath) SetCFile(role, stored, false, true);
            if (out) *out = *stored.refP();
            return 0;
        }
        CSong_PathModder rewriter;
        stored.path(&rewriter, false);
        if (!rewriter.i_changedB) return kSong_PathNotFound;
        CFileRef moved(rewriter.i_fileRef);
        {
            ScSetReset_MetaLoading loading(i_metaP, CSongDatabase::IsInSearchPath(moved.path().utf8()));
            SetCFile(role, moved, false, true);
        }
        if (out) *out = rewriter.i_fileRef;
        return 0;
    } catch (...) {
        return MapCurrentException();
    }
}

int CSong::GetFileRef(SDB_SongFileType role, FSRef* out, bool preferCache, bool quiet) {
    CMetaMapCritical critical(i_metaP);
    ScSilenceStrangePathWarn silence;
    if (role == SDB_SongFile_VIDEO && preferCache &&
        GetFileRef(SDB_SongFile_VIDEO_CACHE, out, false, true) == 0)
        return 0;
    FSRef found;
    const int err = GetFileRef_low(role, &found, quiet);
    if (err == 0) {
        if (out) *out = found;
        return 0;
    }
    if (i_noSearchB) return err;

    // The song's own folder, named by its cache name (for the roles that
    // name a kind of file).
    bool located = false;
    bool inOwnFolder = false;
    FSRef folder;
    const bool hasKind =
        (role >= SDB_SongFile_AUDIO && role <= SDB_SongFile_META) || role == SDB_SongFile_PROJECT;
    if (hasKind && FindMyFolder(false, &inOwnFolder, &folder) == 0 && inOwnFolder) {
        SuperString name = GetName(kCS_Name_Cache);
        AppendFileExtension(role, &name, GetName(kCS_Name_Plain));
        bool exists = false;
        located = FSrObjectExists(folder, name, &exists, &found) == 0 && exists;
    }

    SDB_SongFileType besideRole = SDB_SongFile_NONE;
    if (!located) {
        CSongSiblingSearch search(this, role, &found, false);
        for (SDB_SongFileType related : RelatedRoles(role)) {
            if (!search.Try(related)) continue;
            located = true;
            besideRole = related;
            break;
        }
    }
    if (!located) return kFS_FileNotFound;

    // One file never serves as both the audio and the graphics.
    if (role == SDB_SongFile_AUDIO || role == SDB_SongFile_VIDEO) {
        FSRef other;
        const SDB_SongFileType otherRole =
            role == SDB_SongFile_AUDIO ? SDB_SongFile_VIDEO : SDB_SongFile_AUDIO;
        if (GetFileRef_low(otherRole, &other, true) == 0 && FSrEqual(other, found)) return kFS_FileNotFound;
    }
    // A sidecar found beside a cache file is the cache's business, not the song's.
    const bool besideCache = besideRole == SDB_SongFile_AUDIO_CACHE || besideRole == SDB_SongFile_VIDEO_CACHE;
    if (!(role == SDB_SongFile_META && besideCache))
        if (int stored = SetFileRef(role, &found, true)) return stored;
    if (out) *out = found;
    return 0;
}

int CSong::FindMyFolder(bool useCache, bool* found, FSRef* out) {
    bool exists = false;
    int err = 0;
    if (!useCache) err = Find_or_Create_MyFolder(true, false, false, &exists, out);
    if (err == 0 && !exists) err = Find_or_Create_MyFolder(true, true, useCache, &exists, out);
    if (found) *found = exists;
    return err;
}

// Finding a song's files. So far: the stored file, and a lost one beside the
// files of the song's related roles by the role's extensions. The search of
// the song's own folder, the path rewriting of moved libraries and the full
// table of companion names grow here.

#include "files/CFileRef.h"
#include "files/FileServices.h"
#include "library/CSongDatabase.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/CSongSiblingSearch.h"
#include "threads/CThreads.h"

namespace {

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

std::vector<SuperString> Extensions(SDB_SongFileType wanted) {
    std::vector<SuperString> found;
    if (wanted == SDB_SongFile_AUDIO) {
        for (size_t i = 0; i < GetAudioExtSize(); ++i) found.emplace_back(GetAudioExt(i));
        return found;
    }
    if (wanted == SDB_SongFile_LAUNCH) return found;
    SuperString ext;
    AppendFileExtension(wanted, &ext);
    if (!ext.empty()) found.push_back(ext);
    return found;
}

SuperString BaseName(const SuperString& name) {
    const std::string text = name.utf8_cstr();
    const size_t dot = text.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : FromUTF8(text.substr(0, dot));
}

} // namespace

int GetRelativeFileRef(const FSRef& file, SDB_SongFileType wanted, FSRef* out, const SuperString& altName) {
    try {
        const CFileRef given(file);
        std::vector<SuperString> bases{BaseName(given.GetName())};
        if (!altName.empty()) bases.push_back(BaseName(altName));
        for (const SuperString& base : bases) {
            for (const SuperString& ext : Extensions(wanted)) {
                CFileRef candidate(file);
                if (!candidate.GetNeighborFile(ext, false, base)) continue;
                const FSRef* found = candidate.refP();
                if (*found == file) continue;
                if (out) *out = *found;
                return 0;
            }
        }
        return kFS_FileNotFound;
    } catch (...) {
        return MapCurrentException();
    }
}

int CSong::GetFileRef_low(SDB_SongFileType role, FSRef* out, bool) {
    try {
        CMetaMapCritical critical(i_metaP);
        CFileRef stored;
        if (int err = GetFileRef_direct(role, &stored)) return err;
        ustring path = stored.path().utf8();
        if (CSongDatabase::AddSearchPath(&path)) stored.SetPath(FromUTF8(path));
        if (!stored.Exists()) return kFS_FileNotFound;
        if (out) *out = *stored.refP();
        return 0;
    } catch (...) {
        return MapCurrentException();
    }
}

int CSong::GetFileRef(SDB_SongFileType role, FSRef* out, bool preferCache, bool quiet) {
    CMetaMapCritical critical(i_metaP);
    if (role == SDB_SongFile_VIDEO && preferCache && GetFileRef(SDB_SongFile_VIDEO_CACHE, out, false, true) == 0)
        return 0;
    FSRef found;
    int err = GetFileRef_low(role, &found, quiet);
    if (err == 0) {
        if (out) *out = found;
        return 0;
    }
    if (i_noSearchB) return err;
    CSongSiblingSearch search(this, role, &found, quiet);
    bool located = false;
    for (SDB_SongFileType related : RelatedRoles(role))
        if ((located = search.Try(related))) break;
    if (!located) return kFS_FileNotFound;
    // One file never serves as both the audio and the graphics.
    if (role == SDB_SongFile_AUDIO || role == SDB_SongFile_VIDEO) {
        FSRef other;
        const SDB_SongFileType otherRole = role == SDB_SongFile_AUDIO ? SDB_SongFile_VIDEO : SDB_SongFile_AUDIO;
        if (GetFileRef_low(otherRole, &other, true) == 0 && other == found) return kFS_FileNotFound;
    }
    if (int stored = SetFileRef(role, &found, true)) return stored;
    if (out) *out = found;
    return 0;
}

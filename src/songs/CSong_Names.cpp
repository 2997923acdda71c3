// A song's names: the parse of its main file's name (and its folders' names)
// into name, artist, album and track, and the names built back from its
// metadata: plain, with track number, the main file's, and the template
// names used to conform file names and to name cache files.

#include <cstdio>
#include <cstring>
#include <string>

#include "discs/FDB_Records.h"
#include "files/FileUtils.h"
#include "files/FinderServices.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "foundation/RecoverableName.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongNameHooks.h"
#include "songs/SongNameParts.h"
#include "threads/Alerts.h"
#include "threads/Quick3Button.h"

namespace {

// The folder of an absolute path, as a reference's parent is made ("/" is
// its own).
std::string FolderOfPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The last name of an absolute path, as a reference's name is read ("/" for
// the root).
std::string LeafOfPath(const std::string& path) {
    if (path == "/") return path;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const UInt32 kNameKey = CharToOSType("name");
const UInt32 kAlbumKey = CharToOSType("albm");
const UInt32 kTrackKey = CharToOSType("trak");

const char* const kConformTemplateKey = "Conform song name template";

void StorePart(SP_StringRec& rec, int index, const std::string& text) {
    std::strncpy(rec.parts[index], text.c_str(), kSP_PartSize - 1);
    rec.parts[index][kSP_PartSize - 1] = 0;
}

// For each role, the part that holds it. SP_FormatToIndices fills entry p
// with the role of part p; read the other way round, entry t names the part
// holding role t, which gives the layouts users see (format 3: artist, song,
// album, track).
void PartsOfRoles(short format, short (&partOf)[4]) {
    short indices[6] = {};
    SP_FormatToIndices(format, indices);
    for (int role = 0; role < 4; ++role) partOf[role] = indices[role];
}

// Parts 0 and 1 become parts 2 and 3; the grandparent and parent folders'
// names take their places.
void FolderStep(SP_StringRec& rec, const SuperString& grandName, const SuperString& parentName) {
    StorePart(rec, 3, rec.parts[1]);
    StorePart(rec, 2, rec.parts[0]);
    StorePart(rec, 0, grandName.utf8_cstr());
    StorePart(rec, 1, parentName.utf8_cstr());
    if (rec.trackIndex != -1) rec.trackIndex = static_cast<SInt16>(rec.trackIndex + 2);
    if (rec.count <= 2) rec.count = static_cast<SInt16>(rec.count + 2);
}

SuperString FileSafe(const SuperString& text) {
    SuperString safe(text);
    return safe.MakeRecoverable(kCFRecover_All);
}

SuperString WithoutExtension(const SuperString& name) {
    std::string text = name.utf8_cstr();
    SplitOffExtension(text);
    return FromUTF8(text);
}

// A report about a song with a button that reveals its files.
class CSong_ReportAndOptionalReveal : public CPostDialog {
public:
    CSong_ReportAndOptionalReveal(CSong* song, const SuperString& title, const SuperString& text)
        : i_dbP(song->GetDB()), i_songID(song->GetSongID()), i_title(title), i_text(text) {}

    void Show() override {
        const std::vector<Quick3ButtonRec> buttons = {{SSLocalize("Reveal"), 'R', kQuick3_Plain},
                                                      {SuperString(), 0, kQuick3_Plain},
                                                      {SSLocalize("dlg/OK"), 'O', kQuick3_Cancel}};
        if (Quick3Button(i_title, i_text, buttons) != 0) return;
        // The song may have left the library while the report waited.
        if (CSong* song = i_dbP ? i_dbP->GetSong_NoIdle(i_songID) : nullptr) song->Reveal(false);
    }

private:
    CSongDatabase* i_dbP;
    unsigned long i_songID;
    SuperString i_title;
    SuperString i_text;
};

} // namespace

SuperString CSong::GetName(SInt32 kind, bool* hasUnknown) {
    if (hasUnknown) *hasUnknown = false;
    SuperString name = i_metaP->GetAsString(kNameKey);
    const SInt32 bare = kind & ~(kCS_Name_FileSafe | kCS_Name_Spaced);
    const SInt32 base = bare == 0 ? kCS_Name_Plain : bare;
    const bool fileSafe = (kind & kCS_Name_FileSafe) != 0;
    switch (base) {
    case kCS_Name_Plain:
        break;
    case kCS_Name_Track:
    case kCS_Name_TrackCDG: {
        SuperString withTrack;
        withTrack.ssprintf("%.2ld %s", i_metaP->GetAsInteger(kTrackKey), name.utf8_cstr());
        if (base == kCS_Name_TrackCDG) withTrack.append_cstr(".cdg");
        name = withTrack;
        break;
    }
    case kCS_Name_MainFile: {
        SuperString file;
        FSRef main;
        if (GetFile(&main, &file) == 0) name = WithoutExtension(file);
        break;
    }
    case kCS_Name_Conform:
    case kCS_Name_Template: {
        FDB_Entry entry;
        GetInfo(&entry);
        // Only the parts are made safe: the template's own dashes stay.
        if (fileSafe) {
            entry.title = FileSafe(entry.title);
            entry.artist = FileSafe(entry.artist);
            entry.album = FileSafe(entry.album);
            entry.rendition = FileSafe(entry.rendition);
        }
        const bool spaced = (kind & kCS_Name_Spaced) != 0;
        const auto standard = SongNameHooks().nameTemplateLTRSV;
        const char* const withRendition = standard ? standard(spaced) : "L-T-R-S (V)";
        std::string conform;
        const char* nameTemplate = withRendition;
        if (base == kCS_Name_Conform && GetFileStatus(SDB_SongFile_ZIP) != SDB_SongFileStatus_MUSIC_FOLDER) {
            const CPreferences* prefs = CPreferences::Get();
            conform = prefs ? prefs->GetAs_String(kConformTemplateKey).utf8_cstr() : "";
            const bool mediaInMusicFolder =
                GetFileStatus(SDB_SongFile_AUDIO) == SDB_SongFileStatus_MUSIC_FOLDER ||
                GetFileStatus(SDB_SongFile_VIDEO) == SDB_SongFileStatus_MUSIC_FOLDER;
            if (!mediaInMusicFolder || conform.find('V') != std::string::npos) nameTemplate = conform.c_str();
        }
        return GetName_FromTemplate(true, nameTemplate, &entry, hasUnknown, false);
    }
    default:
        AssertAlert("0", __FILE__, __LINE__);
        return name;
    }
    return fileSafe ? FileSafe(name) : name;
}

SuperString CSong::GetName_FromTemplate(bool, const char* nameTemplate, const FDB_Entry* entry,
                                        bool* hasUnknown, bool plainMinus) {
    if (const auto create = SongNameHooks().createNameFromTemplate)
        return create(nameTemplate, entry, hasUnknown, plainMinus);
    if (hasUnknown) *hasUnknown = false;
    return entry ? entry->title : SuperString();
}

void CSong::SetName(const SuperString& name) {
    i_metaP->SetValue(kNameKey, name);
}

void CSong::SetAlbum(const SuperString& album) {
    i_metaP->SetValue(kAlbumKey, album);
}

void CSong::ParseMetaInfoFromName(short* format) {
    if (!format) {
        AssertAlert("formatP", __FILE__, __LINE__);
        return;
    }
    FSRef file;
    if (GetFileRef(SDB_SongFile_AUDIO, &file, false, true) != 0) {
        if (int err = GetFile(&file)) {
            LogErr("### Error getting song name", err);
            return;
        }
    }
    // Found a moment ago, and a reference's path has its folders resolved:
    // the names of the file and of the two folders above it are read from
    // it, not asked of each again.
    const SuperString fileName = FromUTF8(LeafOfPath(file.path));
    const std::string parentPath = FolderOfPath(file.path);
    const SuperString parentName = FromUTF8(LeafOfPath(parentPath));
    const SuperString grandName = FromUTF8(LeafOfPath(FolderOfPath(parentPath)));

    const SuperString base = WithoutExtension(fileName);
    SP_StringRec rec;
    SP_Parse(base.utf8_cstr(), rec, *format != 6);

    short layout = *format;
    bool folderStep = false;
    if (*format == 0) {
        if (rec.count == 2 && (rec.trackIndex == 0 || rec.trackIndex == 1)) {
            layout = *format = rec.trackIndex == 0 ? 10 : 9;
            folderStep = true;
        } else if (rec.count == 4 && rec.trackIndex == 3) {
            layout = *format = 3;
        } else if (rec.count == 5 && rec.trackIndex == 0) {
            layout = 5; // the format itself stays 0
        } else if (rec.trackIndex == 1 || rec.trackIndex == -1) {
            Log("Must interpret");
            AssertAlert("0", __FILE__, __LINE__);
            return;
        } else {
            Log(SuperString("Bad song: ") + base);
            PostAlert(AppendSendLog(SSLocalize("I've encountered a strange situation")).utf8_cstr());
            layout = *format = 1;
            FSrRevealInFinder(file, false);
        }
    } else if (*format >= 9 && *format <= 12) {
        if (rec.count == 5 && rec.trackIndex == 0) {
            // The parts are in the order of format 5: put them in this one's.
            short from[4] = {}, to[4] = {};
            PartsOfRoles(5, from);
            PartsOfRoles(*format, to);
            SP_StringRec moved = rec;
            for (int role = 0; role < 4; ++role) StorePart(moved, to[role], rec.parts[from[role]]);
            moved.trackIndex = to[kSP_Track];
            rec = moved;
        } else {
            if (*format == 9 || *format == 10) {
                if (rec.count == 1) {
                    if (rec.trackIndex != -1)
                        Logf("Bad song name (no/only track number?): %s\n", base.utf8_cstr());
                    StorePart(rec, 1, rec.parts[0]);
                    StorePart(rec, 0, "0");
                    rec.count = 2;
                    rec.trackIndex = 0;
                } else if (rec.count != 2 || rec.trackIndex != 0) {
                    short again = 1;
                    ParseMetaInfoFromName(&again);
                    return;
                }
            }
            folderStep = true;
        }
    }
    if (folderStep) FolderStep(rec, grandName, parentName);

    short partOf[4] = {kSP_Album, kSP_Track, kSP_Song, kSP_Artist};
    PartsOfRoles(layout, partOf);
    FDB_Entry entry;
    GetInfo(&entry);
    entry.album = FromUTF8(rec.parts[partOf[kSP_Album]]);
    entry.title = FromUTF8(rec.parts[partOf[kSP_Song]]);
    entry.artist = FromUTF8(rec.parts[partOf[kSP_Artist]]);
    int track = 0;
    if (std::sscanf(rec.parts[partOf[kSP_Track]], "%d", &track) != 1) track = 0;
    entry.trackNumber = static_cast<uint32_t>(track);
    SetInfo(&entry, false, false);
}

void CSong::ParseMetaInfoFromTemplate(short* choice, bool) {
    FDB_Entry entry;
    GetInfo(&entry);
    if (!choice) {
        AssertAlert("popup_choiceSP", __FILE__, __LINE__);
        return;
    }
    FSRef file;
    if (GetFile(&file) != 0) {
        file = FSRef();
        if (static_cast<UInt16>(*choice) == 0x1000) *choice = 0x5000;
        // A name that still ends in a file's extension loses it.
        const std::string title = entry.title.utf8_cstr();
        const size_t dot = title.rfind('.');
        if (dot != std::string::npos && (title.size() - dot == 4 || title.size() - dot == 5))
            entry.title = FromUTF8(title.substr(0, dot));
    }
    UInt16 word = static_cast<UInt16>(*choice);
    if (const auto parse = SongNameHooks().templateParse)
        parse(file, word, entry);
    else
        word = 0x8000;
    *choice = static_cast<short>(word);
    if (*choice >= 0) SetInfo(&entry, true, false);
}

void CSong::PostReportAndOptionalReveal(const SuperString& title, const SuperString& text) {
    (new CSong_ReportAndOptionalReveal(this, title, text))->call("CSong_ReportAndOptionalReveal");
}

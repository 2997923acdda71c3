// The library's entry points for bringing songs in: the Import command,
// files chosen, dropped or downloaded (with the "Singers.csv" singer
// import), mounting disc images, and the message about an added song.

#include <vector>

#include "discs/CDiscInfo.h"
#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "files/DesktopServices.h"
#include "files/FileServices.h"
#include "files/ModifierKeys.h"
#include "files/ProcessGuards.h"
#include "files/Volumes.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/ServiceURL.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "library/SingersCsv.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "songs/CSingerMeta.h"
#include "storage/CSongImporter.h"
#include "threads/CDlgProgress.h"
#include "threads/CMainThreadProc.h"
#include "threads/Quick3Button.h"

namespace {

constexpr UInt32 kKey_Nick = 0x6E69636B;     // 'nick'
constexpr UInt32 kKey_Password = 0x53706173; // 'Spas'
// No playlist is made for a disc image of the library; 0x8001 for a text
// image.
constexpr short kImageVolume = short(0x8000);

class CImportSelection_Deferred : public CMainThreadProc {
public:
    CImportSelection_Deferred(CSongDatabase* db, unsigned long target)
        : CMainThreadProc("import selection"), i_dbP(db), i_target(target) {}
    void operator()() override { i_dbP->ImportSelection(i_target); }

private:
    CSongDatabase* i_dbP;
    unsigned long i_target;
};

// The help page on ripping a whole disc to a BIN/CUE image.
constexpr char kBinCueHelpPath[] = "wiki/Ripping_to_BIN_CUE";

// The disc the Import command rips whole to a BIN/CUE image: the CD list
// (not a DVD's) selected while the source list has the focus, with no songs
// of a song list selected and nothing ripping; else null.
CPlayList* BinCueDisc(CSongDatabase* db) {
    SDB_Selection* sel = nullptr;
    if (db->AreSongsSelected(&sel) || db->IsRipping()) return nullptr;
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !ui->SourceListHasFocus()) return nullptr;
    CPlayList* list = sel ? sel->GetPlayList() : nullptr;
    return list && list->Is_CD_PlayList() && !list->Is_DVD_PlayList() ? list : nullptr;
}

// A rip of a whole disc is a large file outside the music folder: the user
// says so first, or reads why.
void AskBinCueRip(CPlayList* disc) {
    const std::vector<Quick3ButtonRec> buttons = {{SSLocalize("Cancel"), 'C', kQuick3_Cancel},
                                                  {SSLocalize("Explain"), 'E', kQuick3_Plain},
                                                  {SSLocalize("Rip"), 'R', kQuick3_Default}};
    const int answer = Quick3Button(
        SSLocalize("Are you sure?"),
        SSLocalizeWithDefaultValue("bin_cue_ask_blurb", nullptr, nullptr,
                                   "Note: bin/cue may not be what you want.  Ripping to bin/cue files will create an "
                                   "uncompressed copy of your entire CD (up to 800 MB), which will live outside your "
                                   "“Sonvi Music” folder."),
        buttons);
    if (answer == 1) {
        LaunchURL((GetServiceBaseURL(kService_Web) + kBinCueHelpPath).utf8_cstr());
    } else if (answer == 2) {
        // Ripping comes with the disc readers.
        Logf("## a rip of %s to BIN/CUE is not available\n", disc->GetLogStr().utf8_cstr());
    }
}

bool IsSingersCsv(const FSRef& file) {
    const std::string path = file.path;
    const size_t slash = path.rfind('/');
    const QString name = QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
    return name.compare(QStringLiteral("Singers.csv"), Qt::CaseInsensitive) == 0;
}

} // namespace

void CSongDatabase::ImportSelection(unsigned long target) {
    if (IsSorting(true)) return;
    if (CPlayList* disc = BinCueDisc(this)) {
        AskBinCueRip(disc);
        return;
    }
    SDB_Selection* sel = nullptr;
    if (AreCDSongsSelected(&sel) && sel && !sel->empty()) {
        // Ripping comes with the CD lists.
        Logf("Spawning thread to rip %d songs\n", int(sel->size()));
        return;
    }
    sel = GetSelection(true);
    if (sel && !sel->empty() && sel->GetPlayList() && sel->GetPlayList()->IsMusicStore(false)) {
        // Purchases come with the music stores.
        Logf("## purchase of %d store songs for list %lu is not available\n", int(sel->size()), target);
    }
}

void CSongDatabase::ImportSelection_Deferred(unsigned long target) {
    (new CImportSelection_Deferred(this, target))->call(kCMT_Post);
}

CPlayListItem* CSongDatabase::AddToLibrary(const std::vector<FSRef>& files, CPlayList* target, bool ask) {
    if (IsSorting(true) || files.empty()) return nullptr;
    {
        SuperString device;
        bool audioCD = false;
        CFileRef first(files.front());
        if (FSVolRefNumToBSD(first.VolRefNum(), &device, &audioCD, true) == 0 && audioCD) {
            // The CD's own list imports its tracks (ripping comes with the
            // CD lists).
            if (CPlayList* cd = GetSourceByVolRefNum(first.VolRefNum()))
                Logf("## files of the CD %s are imported by its list\n", cd->GetLogStr().utf8_cstr());
            return nullptr;
        }
    }
    bool scanTags = true;
    bool copy = false;
    bool asking = ask;
    if (files.size() == 1) {
        if (IsSingersCsv(files.front())) {
            ImportSingers(files.front());
            return nullptr;
        }
        OSType type = 0;
        FSrGetExtensionType(files.front(), &type);
        const bool shift = check_key_down(kKeyMask_Shift);
        if (Is_OSType(type, 0x2E62696E /* '.bin' */) || Is_OSType(type, 0x7262696E /* 'rbin' */) || shift) {
            if (shift) SysBeep();
            asking = false;
        }
    }
    if (asking) {
        if (!CopyOrReference(&copy)) return nullptr;
        if (!ShouldScanTags(&scanTags)) return nullptr;
    }
    CSongImporter importer(files, scanTags, true, target, copy);
    return importer.GetLastAddedPliP();
}

int CSongDatabase::ImportSingers(const FSRef& file) {
    std::vector<unsigned char> bytes;
    try {
        CFileRef(file).Load(&bytes);
    } catch (int err) {
        LogErr("reading Singers.csv", err);
        return 0;
    }
    const std::vector<SingersCsvLine> lines = ParseSingersCsv(bytes.data(), bytes.size());
    Logf("Importing Singers: %d lines\n", int(lines.size()));
    // A dialog of its own, over the lines, each showing its singer's name.
    ILibraryUi* ui = GetUi();
    CDlgProgress* progress = ui ? ui->NewScopeProgress("Importing Singers", SSLocalize("Importing Singers")) : nullptr;
    struct ScClose {
        ILibraryUi* ui;
        CDlgProgress* progress;
        ~ScClose() {
            if (progress) ui->CloseScopeProgress(progress);
        }
    } close{ui, progress};
    if (progress) progress->SetMinMax(0, long(lines.size()));
    int made = 0;
    try {
        for (const SingersCsvLine& line : lines) {
            IdleGraphics_IfMain("Importing Singers");
            if (progress) {
                progress->Inc(false, false, false);
                progress->Message(line.name, true);
            }
            CSinger* singer = NewSinger(line.name, true);
            if (!singer) continue;
            ++made;
            if (!line.nick.empty()) singer->GetMeta()->SetValue(kKey_Nick, line.nick);
            if (!line.password.empty())
                singer->GetMeta()->SetValue(kKey_Password, SingerPasswordDigest(line.password));
            singer->SetDirty(true);
        }
    } catch (int err) {
        // A failing line ends the import; the singers made stay.
        LogErr("importing singers", err);
    } catch (const std::exception&) {
        LogErr("importing singers", -5361);
    }
    return made;
}

void CSongDatabase::SongAddedMsg(CSong* song, CPlayList* target, bool notify) {
    SuperString name;
    if (!song) {
        AssertAlert("songP", __FILE__, __LINE__);
    } else if (!song->GetMeta()) {
        AssertAlert("songP->i_metaP", __FILE__, __LINE__);
    } else {
        name = song->GetName(kCS_Name_Plain);
    }
    if (name.empty()) name = SSLocalize("Unknown Song");
    SuperString where;
    if (target)
        where = target->GetLogStr();
    else
        AssertAlert("targetP", __FILE__, __LINE__);
    if (where.empty()) where = FromUTF8("Unknown Playlist");
    const SuperString message = SSLocalizeFilled("Song \u201c%@\u201d added to \u201c%@\u201d", {name, where});
    if (notify) Logf("Notification: %s\n", message.utf8_cstr());
    LCD_Message(message);
}

int CSongDatabase::AddFile_AsDisc(const FSRef& file, bool isTxt) {
    FDB_DiscRec record;
    CDiscInfo info;
    if (int err = info.Init(&record, nullptr, short(kImageVolume | (isTxt ? 1 : 0)), &file)) return err;
    ScMutexFlag notAdding(&i_addingToLibB, false);
    return MountDisc(info) ? 0 : kFS_FileNotFound;
}

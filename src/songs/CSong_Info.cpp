// A song's metadata to and from a track record (FDB_Entry), key by key in a
// fixed order, and the pull of it from the song's own sources.

#include <QString>

#include <cstdio>
#include <optional>
#include <string>

#include "discs/CDPedia.h"
#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "files/FileUtils.h"
#include "foundation/Log.h"
#include "library/LibraryPrefs.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CMeta.h"
#include "songs/CMeta_Spotlight.h"
#include "songs/SongMetaHooks.h"
#include "threads/CMainThreadProc.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "library/CSongDatabase.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"

namespace {

// Marks a numeric record field that holds no value. SetInfo leaves the stored track, year and
// duration alone when they equal it, and PullMetaData fills those three fields with it before
// reading, so any field no source fills is never written.
constexpr uint32_t kNoNumber = 0xFFFFFFFFu;

// Turns a four-character text key such as "albm" into the meta map's numeric key through
// CharToOSType; every key in this file goes through it.
UInt32 K(const char* code) {
    return CharToOSType(code);
}

} // namespace

// Copies a record into the meta map, field by field, inside the map's critical section. When
// keepReactions is false, the map is in its loading state (ScSetReset_MetaLoading) for the whole
// copy. When markDirty is set, the database is marked dirty only after the block ends, so that
// call runs outside the map's lock and the scoped settings.
void CSong::SetInfo(const FDB_Entry* entry, bool keepReactions, bool markDirty) {
    // A null record raises an assertion alert and changes nothing.
    if (!entry) {
        AssertAlert("entryP", __FILE__, __LINE__);
        return;
    }
    {
        CMetaMapCritical critical(i_metaP);
        // For the whole copy, i_calcB is held at false; the scoped flag restores it when the block
        // closes.
        ScMetaFlag noLazyFill(i_metaP->i_calcB, false);
        // The optional lets the loading scope exist only when reactions are not kept; emplace
        // builds it, and it is destroyed at the closing brace along with the lock.
        std::optional<ScSetReset_MetaLoading> quiet;
        if (!keepReactions) quiet.emplace(i_metaP, true);
        // Empty texts are the container's business (it keeps what it has).
        i_metaP->SetValue(K("name"), entry->title);
        i_metaP->SetValue(K("albm"), entry->album);
        i_metaP->SetValue(K("arts"), entry->artist);
        // Only kNoNumber is skipped, so a record with track 0 does store 0. The year line below
        // follows the same rule.
        if (entry->trackNumber != kNoNumber)
            i_metaP->SetValue(K("trak"), static_cast<long>(entry->trackNumber));
        if (entry->year != kNoNumber) i_metaP->SetValue(K("cryr"), static_cast<long>(entry->year));
        i_metaP->SetValue(K("genr"), entry->genre);
        i_metaP->SetValue(K("cmmt"), entry->comment);
        i_metaP->SetValue(K("cprt"), entry->copyright);
        i_metaP->SetValue(K("cpsr"), entry->composer);
        i_metaP->SetValue(K("pbls"), entry->publisher);
        i_metaP->SetValue(K("Keyc"), entry->key);
        const SuperString& actual = entry->actualDuration;
        // The actual duration is written only when it is non-empty, is not "0:00", and differs
        // from what the map holds. For example, a record carrying "0:00" never replaces a stored
        // "3:41", and an equal value causes no write.
        if (!actual.empty() && actual != SuperString("0:00") && actual != i_metaP->GetAsString(K("aDur")))
            i_metaP->SetValue(K("aDur"), actual);
        i_metaP->SetValue(K("rdtn"), entry->rendition);
        // Both 0 and kNoNumber leave the stored duration as it is, so a record that lacks a length
        // never clears one.
        if (entry->duration != 0 && entry->duration != kNoNumber)
            i_metaP->SetValue(K("drtn"), static_cast<long>(entry->duration));
        // This can only turn the flag on; a record with backingVocals false never clears a value
        // already stored.
        if (entry->backingVocals) i_metaP->SetValue(K("bVoc"), true);
    }
    // Songs without a database (i_dbP null) are not marked anywhere.
    if (markDirty && i_dbP) i_dbP->SetDirty(true, "SetInfo(), force dirty");
}

// Reads back the same keys that SetInfo writes. Unlike SetInfo, it overwrites every field of the
// record, including those the map holds no value for. A null record is ignored.
void CSong::GetInfo(FDB_Entry* entry) {
    if (!entry) return;
    CMetaMapCritical critical(i_metaP);
    entry->title = i_metaP->GetAsString(K("name"));
    entry->album = i_metaP->GetAsString(K("albm"));
    entry->artist = i_metaP->GetAsString(K("arts"));
    entry->trackNumber = static_cast<uint32_t>(i_metaP->GetAsInteger(K("trak")));
    entry->year = static_cast<uint32_t>(i_metaP->GetAsInteger(K("cryr")));
    entry->genre = i_metaP->GetAsString(K("genr"));
    entry->comment = i_metaP->GetAsString(K("cmmt"));
    entry->copyright = i_metaP->GetAsString(K("cprt"));
    entry->composer = i_metaP->GetAsString(K("cpsr"));
    entry->publisher = i_metaP->GetAsString(K("pbls"));
    entry->key = i_metaP->GetAsString(K("Keyc"));
    entry->actualDuration = i_metaP->GetAsString(K("aDur"));
    entry->rendition = i_metaP->GetAsString(K("rdtn"));
    entry->duration = static_cast<uint32_t>(i_metaP->GetAsInteger(K("drtn")));
    // Only kBoolValue_True gives true; every other value the map returns gives false.
    entry->backingVocals = i_metaP->GetAsBool(K("bVoc")) == kBoolValue_True;
}

// ---- Pulling metadata from the song's own sources

namespace {

// PullMetaData returns kPushPending while the song is pushing its metadata, and kNotInCatalogue
// when a catalogue lookup finds nothing for the song.
constexpr int kPushPending = -47;
constexpr int kNotInCatalogue = -2117;

// A numeric title with no artist and no album: a song code, not a title.
bool IsBareCode(const FDB_Entry& entry) {
    // For example, title "12345" with empty artist and album gives true; "12a5" gives false, and
    // so does "12345" when an artist is set. An empty title never counts as a code.
    const std::string title = entry.title.utf8_cstr();
    if (title.empty() || !entry.artist.empty() || !entry.album.empty()) return false;
    return title.find_first_not_of("0123456789") == std::string::npos;
}

// Removes one trailing copy of the suffix, matched case-sensitively. For example, "Song_Master"
// with "_Master" gives "Song", while "Song_master" is left unchanged.
std::string WithoutSuffix(std::string text, const char* suffix) {
    const std::string end = suffix;
    if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
        text.erase(text.size() - end.size());
    return text;
}

// For example, "ABC123 - Title" with " - " gives "ABC123". Text without the separator comes back
// whole.
std::string BeforeFirst(const std::string& text, const char* separator) {
    const size_t at = text.find(separator);
    return at == std::string::npos ? text : text.substr(0, at);
}

// Plays an imported song on the main thread once its metadata has been pulled. It holds the
// database pointer and ids rather than the item, so nothing is used after the playlist may have
// changed.
class MT_PlayAfterPull : public CMainThreadProc {
public:
    MT_PlayAfterPull(CSongDatabase* db, unsigned long plID, unsigned long pliID)
        : CMainThreadProc("play"), i_dbP(db), i_plID(plID), i_pliID(pliID) {}
    void operator()() override {
        // The item may have gone meanwhile.
        if (CSongDatabase::Get() != i_dbP) return;
        CPlayList* list = i_dbP->GetPlayList(i_plID);
        // A playlist or item that no longer exists is skipped without error.
        if (CPlayListItem* item = list ? list->GetPLItem(i_pliID) : nullptr) i_dbP->PlaySingleImportedSong(item);
    }

private:
    CSongDatabase* i_dbP;
    unsigned long i_plID;
    unsigned long i_pliID;
};

} // namespace

// Builds the text that the catalogue is searched by. Without song codes, it is the main file's
// name up to its first dot ("SC1234-05.zip" gives "SC1234-05"). With codes, the plain name is
// first stripped of "_Master" and then "_Soft". If that name has no hyphen and the song has an
// album and a non-zero track, the key is album plus the track: "SC1234" and track 5 give
// "SC1234-05", and track 12 gives "SC1234-12". Otherwise the key is the name before " - ", or else
// the media file's name before " - ".
SuperString CSong::CatalogueKey(bool byCode, const FSRef& media) {
    if (!byCode) return FromUTF8(BeforeFirst(GetName(kCS_Name_MainFile).utf8_cstr(), "."));
    const std::string album = GetAlbum().utf8_cstr();
    const unsigned track = GetTrack();
    const std::string name = WithoutSuffix(WithoutSuffix(GetName(kCS_Name_Plain).utf8_cstr(), "_Master"), "_Soft");
    if (name.find('-') == std::string::npos && !album.empty() && track != 0) {
        char code[32];
        // Tracks up to 9 get a leading zero, so every key has at least two digits after the
        // hyphen.
        std::snprintf(code, sizeof code, "-%s%u", track <= 9 ? "0" : "", track);
        return FromUTF8(album + code);
    }
    if (name.find(" - ") != std::string::npos) return FromUTF8(BeforeFirst(name, " - "));
    SuperString mediaName;
    FSrGetName(media, &mediaName);
    return FromUTF8(BeforeFirst(mediaName.utf8_cstr(), " - "));
}

// Fills the song's metadata from its own sources. The zip's attributes are tried first. If they
// leave the duration unknown, the zip is unpacked, tags are read from the audio or video file, and
// a catalogue may resolve song codes. The result is stored and pushed, a duration is found, and
// the zip is deleted. Last come the completion of a purchase and the auto-play of a single
// imported song. It returns the first failing status, or 0.
int CSong::PullMetaData(CDPedia* catalogue) {
    // Nothing is read while metadata is on its way out.
    if (IsPushing()) return kPushPending;
    FDB_Entry entry;
    // Unread numbers stay kNoNumber, so SetInfo skips them instead of storing zeros.
    entry.year = entry.trackNumber = entry.duration = kNoNumber;
    FSRef zip;
    const bool zipFound = GetFileRef(SDB_SongFile_ZIP, &zip, false, true) == 0;
    PullMetaDict(false, false);
    // A song with no database of its own uses the current one for the play-after item.
    CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get();
    int status = 0;

    bool complete = false;
    if (zipFound) {
        // The zip's own attributes spare unpacking it when they are enough.
        CFileRef zipRef(zip);
        CMeta_Spotlight attributes(&zipRef, true);
        // A bare numeric title is rejected here so that the unpacking path can resolve it through
        // the catalogue.
        if (attributes.GetMetaData(&entry) && !IsBareCode(entry)) {
            SetInfo(&entry, false, true);
            // The fast path counts only when, once the attributes are stored, a duration is known;
            // otherwise the song is unpacked as well.
            complete = GetDuration(0) != 0;
        }
    }
    const bool completePurchase = i_metaP->GetAsBool(K("CplP")) == kBoolValue_True;

    if (!complete) {
        // The do/while(false) lets each failure break straight to the purchase and play steps
        // below, skipping the rest of the unpacking.
        do {
            if (zipFound) {
                WaitForZipClosed();
                // An unzip failure breaks out with its status, and the zip is then not deleted.
                if ((status = UnzipSong()) != 0) break;
            }
            FSRef media;
            // The audio file is tried first, then the video file. If neither exists, or the file
            // is not a kind the tag reader supports, the pull ends quietly with status 0 and the
            // zip is deleted.
            if ((GetFileRef(SDB_SongFile_AUDIO, &media, false, true) != 0 &&
                 GetFileRef(SDB_SongFile_VIDEO, &media, false, true) != 0) ||
                !CMeta::IsSupportedFile(media, false)) {
                status = 0;
                DeleteZipFile();
                break;
            }
            bool gotGraphics = false;
            FSRef graphicsFile;
            const bool tagsRead = CMeta::GetMetaData(this, media, &entry, &gotGraphics, &graphicsFile, nullptr);

            CDPedia* global = CDPedia::GetGlobal();
            const bool useCatalogue = catalogue || global;
            // An explicit catalogue decides whether lookups go by song code; only without one does
            // the global catalogue decide.
            const bool byCode = catalogue ? catalogue->HasSongCodes() : global && global->HasSongCodes();
            bool storeTags = tagsRead;
            if (useCatalogue || byCode) {
                // When the tags could not be read, the record is filled from the song's current
                // metadata so that IsBareCode judges the stored title.
                if (useCatalogue && !tagsRead) GetInfo(&entry);
                if (byCode || IsBareCode(entry)) {
                    storeTags = false;
                    // The found record starts as a copy of what was read, not as an empty record.
                    const SuperString key = CatalogueKey(byCode, media);
                    Logf("pull meta data: looking up \"%s\"\n", key.utf8_cstr());
                    FDB_Entry found = entry;
                    if ((catalogue && catalogue->GetSongMeta_ByCode(key, &found)) ||
                        (global && global->GetSongMeta_ByCode(key, &found))) {
                        SetInfo(&found, false, true);
                        // While the song is being added to the library, nothing is marked dirty or
                        // pushed here; status then stays as it was.
                        if (!IsAddingToLibrary()) {
                            SetDirty(SuperString("pull meta data: CDPedia"), true);
                            // The immediate push's result becomes the status, and a regular push
                            // is queued after it.
                            status = PushMetaDataNow_i_mean_right_now_no_zip(kMetaPipe_RENAME);
                            PushMetaData(kMetaPipe_PUSH, true, false);
                        }
                    } else {
                        // What the tags said is not stored either.
                        status = kNotInCatalogue;
                    }
                } else {
                    storeTags = true;
                }
            }
            if (storeTags) {
                // A purchase being completed never stores an empty album from its tags.
                if (completePurchase && entry.album.empty()) entry.album = SuperString("temp");
                SetInfo(&entry, false, true);
                FSRef graphics;
                // Graphics that came with the tags become the song's video file, and their size
                // gives the duration. Otherwise, an existing video file is measured. At 96 bytes a
                // sector, a file of 28800 bytes gives 300 sectors.
                if (gotGraphics) SetFileRef(SDB_SongFile_VIDEO, &graphicsFile, true);
                if (gotGraphics) {
                    SetDuration_BasedOnCDG(graphicsFile);
                } else if (GetFileRef(SDB_SongFile_VIDEO, &graphics, false, true) == 0) {
                    SetDuration_BasedOnCDG(graphics);
                }
                if (!IsAddingToLibrary()) {
                    SetDirty(SuperString("pull meta data: xml"), true);
                    status = PushMetaDataNow_i_mean_right_now_no_zip(kMetaPipe_RENAME);
                }
            }
            // QuickTime is asked for the length only when nothing above set one and no step
            // failed.
            if (GetDuration(0) == 0 && status == 0) SetDuration_BasedOnQuickTime();
            DeleteZipFile();
        } while (false);
    }

    // The play-after item is read before the purchase is finished, and it plays only if it is this
    // song.
    CPlayListItem* playItem = db ? db->GetPlayAfterMeta() : nullptr;
    bool playThis = playItem && playItem->GetSongID() == GetSongID();
    if (completePurchase) {
        const auto finish = SongMetaHooks().completePurchase;
        // A missing hook counts as -1 and takes the fallback branch. A result of 0 returns at
        // once, skipping auto-play. A result of 1 plays whatever item is now waiting, without
        // comparing song ids.
        const int finished = finish ? finish(this) : -1;
        if (finished == 0) return status;
        if (finished == 1) {
            playItem = db ? db->GetPlayAfterMeta() : nullptr;
            playThis = playItem != nullptr;
        } else {
            // No store to finish it: the album tells the format (".mp3": MP3).
            const std::string format = i_metaP->GetAsString(K("Frmt")).utf8_cstr();
            if (GetAlbum().empty() && format.size() > 1) {
                // The format's first character is dropped and the rest upper-cased, as the comment
                // above shows. This happens only when the album is empty and the format has more
                // than one character.
                QString album = QString::fromUtf8(format.c_str() + 1).toUpper();
                i_metaP->SetValue(K("albm"), SuperString(album));
            }
            // An earlier failure is kept rather than overwritten by the push's result.
            if (status == 0) status = PushMetaDataNow_i_mean_right_now_no_zip(kMetaPipe_RENAME);
        }
    }
    if (playThis && db) {
        // The play is posted to the main thread with ids only, and only when the preference
        // (default on) allows it and the item has a playlist.
        if (PrefBool("Auto-play when you add single song to Library", true) && playItem->GetPlayList())
            (new MT_PlayAfterPull(db, playItem->GetPlayList()->GetID(), playItem->GetPLI_ID()))->call(kCMT_Post);
        // The waiting item is cleared whether or not it was played, so it is acted on at most
        // once.
        db->SetPlayAfterMeta(nullptr);
    }
    return status;
}

// A song's playback settings (key adjust, cents, tempo, slip, lead vocal
// channel, shown CD+G channels) and a few plain fields, all kept in its
// metadata; the operations that carry a changed setting into the playing
// song; and the store and CD questions the metadata's reactions ask.

#include <cmath>

#include "audio/CAudioPlayer.h"
#include "audio/PitchTempoSettings.h"
#include "display/CGraphics.h"
#include "display/CMessengerOverlay.h"
#include "display/CQtVideoFile.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "songs/CDataTraits.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongMetaHooks.h"
#include "threads/CThreads.h"

namespace {

// Each setting and field below is stored in the song's metadata under one of these codes.
constexpr UInt32 kKey_Pitch = FourCC("PICH");
constexpr UInt32 kKey_Cents = FourCC("cent");
constexpr UInt32 kKey_Tempo = FourCC("TMPO");
constexpr UInt32 kKey_Slip = FourCC("Slip");
constexpr UInt32 kKey_Vocal = FourCC("vChn");
constexpr UInt32 kKey_Graphics = FourCC("gChn");
constexpr UInt32 kKey_Rating = FourCC("rtng");
constexpr UInt32 kKey_Track = FourCC("trak");
constexpr UInt32 kKey_Year = FourCC("cryr");
constexpr UInt32 kKey_Date = FourCC("Date");
constexpr UInt32 kKey_KDN = FourCC("iKDN");
constexpr UInt32 kKey_OwnerList = FourCC("plID");

// The pitch, tempo and volume stage of the song's playing stream, or null.
CAS_PitchTempoVolume* AdapterOf(CSong* song) {
    // Null when the song has no player, so the change operations below do nothing for a song that
    // is not playing.
    return song->i_audioPlayerP ? song->i_audioPlayerP->GetAdapter() : nullptr;
}

CMessengerOverlay* Messenger(CSong* song) {
    // A song with no database of its own falls back to the shared one.
    CSongDatabase* db = song->GetDB() ? song->GetDB() : CSongDatabase::Get();
    return db ? db->GetMessenger() : nullptr;
}

void ReSync(short kind, float seconds) {
    // With no hook installed, nothing is resynced.
    if (const auto reSync = SongMetaHooks().reSync) reSync(kind, seconds);
}

} // namespace

// ---------------------------------------------------------------------------
// Settings and fields

short CSong::GetPitch() {
    // Stored as a long and narrowed to short on the way out.
    return short(i_metaP->GetAsInteger(kKey_Pitch));
}

void CSong::SetPitch(short semitones) {
    i_metaP->SetValue(kKey_Pitch, long(semitones));
}

float CSong::GetCents() {
    return float(i_metaP->GetAsDouble(kKey_Cents));
}

void CSong::SetCents(float cents) {
    i_metaP->SetValue(kKey_Cents, double(cents));
}

float CSong::GetTempo() {
    return float(i_metaP->GetAsDouble(kKey_Tempo));
}

void CSong::SetTempo(float tempo) {
    i_metaP->SetValue(kKey_Tempo, double(tempo));
}

float CSong::GetSlip() {
    return float(i_metaP->GetAsDouble(kKey_Slip));
}

void CSong::SetSlip(float delta) {
    // The argument is a nudge, not a value: a zero delta resets the slip to 0. Otherwise the delta
    // is added to the stored slip, and any result strictly between -0.01 and 0.01 truncates to 0.
    // For example, 0.25 plus -0.245 gives 0.005, and long(0.5) is 0, so the slip becomes 0.
    float slip = 0.0f;
    if (delta != 0.0f) {
        slip = GetSlip() + delta;
        // What is left of nudging back and forth is no slip.
        if (long(slip * 100) == 0) slip = 0.0f;
    }
    i_metaP->SetValue(kKey_Slip, double(slip));
}

KT_SuppressTrackType CSong::GetVocalTrack() {
    return KT_SuppressTrackType(i_metaP->GetAsInteger(kKey_Vocal));
}

void CSong::SetVocalTrack(KT_SuppressTrackType track) {
    i_metaP->SetValue(kKey_Vocal, long(track));
}

UInt16 CSong::GetGraphicChannels() {
    return UInt16(i_metaP->GetAsInteger(kKey_Graphics));
}

void CSong::ToggleGraphicChannel(short item) {
    // The stored value is whatever the key's traits map the menu item to; the current mask is not
    // read here.
    i_metaP->SetValue(kKey_Graphics, CMetaManager::GetTraits(kKey_Graphics)->MenuItemToValue(UInt16(item)));
}

SInt32 CSong::GetRating() {
    return SInt32(i_metaP->GetAsInteger(kKey_Rating));
}

void CSong::SetRating(SInt32 rating) {
    i_metaP->SetValue(kKey_Rating, long(rating));
}

// The unsigned track is reinterpreted as signed before it is stored.
void CSong::SetTrack(unsigned track) {
    // 0xFFFFFFFF is the records' "no track": the setter's -1.
    i_metaP->SetValue(kKey_Track, long(SInt32(track)));
}

short CSong::GetYear() {
    return short(i_metaP->GetAsInteger(kKey_Year));
}

void CSong::SetYear(short year) {
    i_metaP->SetValue(kKey_Year, long(year));
}

CFDateRef CSong::CopyDate() {
    return i_metaP->CopyAsDate(kKey_Date);
}

void CSong::SetDate(CFDateRef date) {
    i_metaP->SetValue(kKey_Date, date);
}

// ---------------------------------------------------------------------------
// Change operations

void CSong::PitchChanged(short semitones) {
    // Only the playing stream changes here; the stored setting is SetPitch's. The validated pitch
    // is both applied and shown.
    CAS_PitchTempoVolume* adapter = AdapterOf(this);
    if (!adapter) return;
    const short pitch = ValidatePitch(semitones);
    adapter->i_pitch = pitch;
    if (CMessengerOverlay* messenger = Messenger(this)) messenger->PrintPitch(pitch);
}

void CSong::CentsChanged(float cents) {
    CAS_PitchTempoVolume* adapter = AdapterOf(this);
    if (!adapter) return;
    adapter->i_cents = cents;
    // The pitch is applied again, with the cents, at the next read.
    adapter->i_appliedPitch = -128;
}

void CSong::TempoChanged(float tempo) {
    CAS_PitchTempoVolume* adapter = AdapterOf(this);
    if (!adapter) return;
    adapter->i_tempo = ValidateTempo(tempo);
    // A song with a video sets the movie's tempo; otherwise the graphics timer is set again.
    if (CQtVideoFile* movie = GetVideo_File())
        movie->SetTempo(tempo);
    else
        SetGraphicsTimer();
    // The tempo is shown only for the current song.
    if (i_curSongB.Get())
        if (CMessengerOverlay* messenger = Messenger(this)) messenger->PrintTempo();
}

void CSong::VocalTrackChanged(KT_SuppressTrackType track) {
    if (CAS_PitchTempoVolume* adapter = AdapterOf(this)) adapter->i_suppressTrack = track;
}

void CSong::GraphicChannelChanged(UInt16 mask) {
    // Graphics are never touched from a preemptive thread or when the song has none loaded.
    if (IsPreemptiveThread() || !i_graphicsFile.i_graphicsP) return;
    i_graphicsFile.i_graphicsP->SetChannelMask(mask);
    ReSync(1, 0);
}

void CSong::SlipChanged(float seconds) {
    if (IsPreemptiveThread()) return;
    CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get();
    // Only the database's current song resyncs by the slip.
    if (db && db->GetCurSong() == this) ReSync(3, seconds);
}

// ---------------------------------------------------------------------------
// Stores and CDs

CPlayList* CSong::Get_MusicStore_Playlist(bool quiet) {
    const unsigned long owner = GetOwnerPlayListID();
    // An owner ID of 0, or a song with no database, means no owning list.
    CPlayList* list = owner != 0 && i_dbP ? i_dbP->GetPlayList(owner) : nullptr;
    // An owning list that is not a music store counts as none.
    if (list && list->IsMusicStore()) return list;
    if (!quiet) Log("This ain't in a MusicStore");
    return nullptr;
}

CMusicStore* CSong::GetMusicStore(bool quiet) {
    CPlayList* list = Get_MusicStore_Playlist(quiet);
    return list ? list->GetStore(this) : nullptr;
}

void CSong::SetMusicStore(CPlayList* list) {
    // A null list stores owner 0 in both the metadata and the cached field.
    i_metaP->i_storeSongB.Set(true);
    const unsigned long owner = list ? list->GetID() : 0;
    i_metaP->SetValue(kKey_OwnerList, long(owner));
    i_ownerPlayListID = owner;
}

void CSong::SetTempSong(CPlayList* list) {
    // Both values are set with the metadata held and its i_suppressCBB flag set for this scope.
    CMetaMapCritical critical(i_metaP);
    ScMetaFlag quiet(i_metaP->i_suppressCBB, true);
    SetMusicStore(list);
    i_metaP->SetValue(FourCC("sTid"), long(list ? list->GetID() : 0));
}

bool CSong::Is_On_CD() {
    const unsigned long owner = GetOwnerPlayListID();
    CPlayList* list = owner != 0 && i_dbP ? i_dbP->GetPlayList(owner) : nullptr;
    return list && list->Is_CD_PlayList();
}

bool CSong::Is_KDN() {
    // A false or mixed value both give false.
    return i_metaP->GetAsBool(kKey_KDN) == kBoolValue_True;
}

long CSong::GetBitRate() {
    // Always 0, whatever the song.
    return 0;
}

void CSong::SetDirty(const SuperString& reason, bool dirty) {
    // Songs on a CD never mark the database dirty.
    if (Is_On_CD()) return;
    if (CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get()) db->SetDirty(dirty, reason.utf8_cstr());
}

bool CSong::If_GetFileRef(SDB_SongFileType role, FSRef* out, bool preferCache, bool quiet) {
    FSRef found;
    // On failure, out is left untouched; a null out just tests whether the file can be found.
    if (GetFileRef(role, &found, preferCache, quiet) != 0) return false;
    if (out) *out = found;
    return true;
}

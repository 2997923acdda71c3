/*
 * Backs a singer's row and his per-song settings with metadata containers. CSingerMeta answers the
 * song keys from the first song queued for the singer, builds a nickname and tonight's count fresh
 * on each request, and gates changes of name and presence through the singer. CSingerSongMeta
 * forwards each stored value to the singer with its song ID. CSingerNullSongMeta is the one shared
 * set of defaults; it refuses to store anything and reports any attempt to set a non-default
 * value.
 */
#include "songs/CSingerMeta.h"

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "songs/CDataTraits.h"

namespace {

constexpr UInt32 kKey_Singer = FourCC("SNGR");
constexpr UInt32 kKey_Nick = FourCC("nick");
constexpr UInt32 kKey_Present = FourCC("PSNT");
constexpr UInt32 kKey_TonightCount = FourCC("SNmS");

// The keys a singer's row takes from the song he sings next.
bool IsNextSongKey(UInt32 key) {
    for (UInt32 songKey : {FourCC("name"), FourCC("arts"), FourCC("albm"), FourCC("drtn"), FourCC("Frmt")})
        if (key == songKey) return true;
    return false;
}

bool IsLoading() {
    const CMeta::Environment& env = CMeta::GetEnvironment();
    // With no loading hook in the environment, nothing counts as loading.
    return env.isLoading && env.isLoading();
}

} // namespace

// ---------------------------------------------------------------------------
// The singer's own values

CData* CSingerMeta::GetData(UInt32 key, bool willRelease, char mode) {
    if (!IsNextSongKey(key)) return CMeta::GetData(key, willRelease, mode);
    // Without a singer, or with no song queued, a song key has no value.
    CMeta* song = i_singerP ? i_singerP->CB_FirstSongMeta() : nullptr;
    return song ? song->GetData(key, willRelease, mode) : nullptr;
}

CData* CSingerMeta::CB_GetData(UInt32 key, bool willRelease, bool* noStoreOut) {
    CData* valueP = nullptr;
    if (key == kKey_Nick) {
        SuperString name = GetAsString(kKey_Singer);
        // No singer name means no nickname; otherwise Recover is applied to a copy of the name
        // before it is stored.
        if (name.empty()) return nullptr;
        name.Recover();
        valueP = new CData_String(key, name.ref());
    } else if (key == kKey_TonightCount && i_singerP) {
        valueP = new CData_Integer(key, i_singerP->CB_CountTonight());
    } else {
        return CMeta::CB_GetData(key, willRelease, noStoreOut);
    }
    // Both derived values are marked ephemeral and reported as not to be stored, so every request
    // computes them anew.
    valueP->SetEphemeral(this);
    if (noStoreOut) *noStoreOut = true;
    return valueP;
}

bool CSingerMeta::SetValue(UInt32 key, CFStringRef text) {
    if (key == kKey_Singer) {
        // The folder status is reset on every name change, so an error from an earlier change does
        // not linger.
        i_folderErr = 0;
        // Only a change that the singer reacts to renames his folder.
        if (i_singerP && !IsLoading() && !i_suppressCBB && !IsAddingToLibrary())
            i_folderErr = i_singerP->CB_FindFolder(&i_folderRef);
    }
    return CMeta::SetValue(key, text);
}

bool CSingerMeta::SetValue(UInt32 key, BoolValueType value) {
    if (key == kKey_Present && !IsAddingToLibrary()) {
        const bool here = value != kBoolValue_False;
        // A presence equal to the current one returns false without storing anything.
        if (here == (GetAsBool(kKey_Present) != kBoolValue_False)) return false;
        // Marking a singer absent needs the singer's consent; a refusal returns false and keeps
        // him present.
        if (!here && i_singerP && !i_singerP->CB_MayMarkAbsent()) return false;
    }
    return CMeta::SetValue(key, value);
}

void CSingerMeta::CB_ValueSet(UInt32 key, CData* value) {
    if (i_singerP) i_singerP->CB_SetMetaValue_HasBeen(key, value);
}

// ---------------------------------------------------------------------------
// Settings per song

void CSingerSongMeta::CB_ValueSet(UInt32 key, CData* value) {
    if (i_singerP) i_singerP->CB_SongMetaValue_HasBeen(i_songID, key, value);
}

CSingerNullSongMeta* CSingerNullSongMeta::Get() {
    // Created once on first call and never deleted, so the pointer stays valid for the life of the
    // process.
    static CSingerNullSongMeta* const s_defaults = new CSingerNullSongMeta;
    return s_defaults;
}

bool CSingerNullSongMeta::SetData(UInt32 key, CData* valueP, bool) {
    CDataTraits* traitsP = CData::GetTraits(key);
    // A null or default value is refused quietly; anything else is reported, and the answer is
    // false in every case.
    if (!valueP || (traitsP && traitsP->IsDefaultValue(valueP))) return false;
    // Every singer reads his defaults here: a value stored would be theirs.
    CB_ValueSet(key, valueP);
    return false;
}

void CSingerNullSongMeta::CB_ValueSet(UInt32 key, CData*) {
    CDataTraits* traitsP = CData::GetTraits(key);
    const SuperString name = traitsP ? traitsP->GetTitle() : OSTypeToString(key);
    SuperString text;
    text.ssprintf("Meta value \u201c%s\u201d set on default data (read only)", name.utf8_cstr());
    // The report names the key by its traits' title, or by its four characters when the key has no
    // traits.
    ReportErr(text, 0);
}

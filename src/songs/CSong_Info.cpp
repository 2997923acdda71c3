// A song's metadata to and from a track record (FDB_Entry), key by key in a
// fixed order. Pulling from files and pushing to them build on these.

#include <optional>

#include "discs/FDB_Records.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "library/CSongDatabase.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"

namespace {

constexpr uint32_t kNoNumber = 0xFFFFFFFFu;

UInt32 K(const char* code) {
    return CharToOSType(code);
}

} // namespace

void CSong::SetInfo(const FDB_Entry* entry, bool keepReactions, bool markDirty) {
    if (!entry) {
        AssertAlert("entryP", __FILE__, __LINE__);
        return;
    }
    {
        CMetaMapCritical critical(i_metaP);
        ScMetaFlag noLazyFill(i_metaP->i_calcB, false);
        std::optional<ScSetReset_MetaLoading> quiet;
        if (!keepReactions) quiet.emplace(i_metaP, true);
        // Empty texts are the container's business (it keeps what it has).
        i_metaP->SetValue(K("name"), entry->title);
        i_metaP->SetValue(K("albm"), entry->album);
        i_metaP->SetValue(K("arts"), entry->artist);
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
        if (!actual.empty() && actual != SuperString("0:00") && actual != i_metaP->GetAsString(K("aDur")))
            i_metaP->SetValue(K("aDur"), actual);
        i_metaP->SetValue(K("rdtn"), entry->rendition);
        if (entry->duration != 0 && entry->duration != kNoNumber)
            i_metaP->SetValue(K("drtn"), static_cast<long>(entry->duration));
        if (entry->backingVocals) i_metaP->SetValue(K("bVoc"), true);
    }
    if (markDirty && i_dbP) i_dbP->SetDirty(true, "SetInfo(), force dirty");
}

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
    entry->backingVocals = i_metaP->GetAsBool(K("bVoc")) == kBoolValue_True;
}

/*
 * Callbacks for walking CoreFoundation dictionaries, each called once per key and value. One
 * copies chosen four-character keys into another dictionary, one hands a library file's root
 * entries to the database, and one applies per-song metadata. Each skips entries whose key is not
 * a string.
 */
#include "storage/SDB_DictWalkers.h"

#include "foundation/SystemFacts.h"
#include "library/CSongDatabase.h"
#include "songs/CData.h"
#include "songs/CDataTraits.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"

namespace {

bool IsString(CFTypeRef value) {
    return value && CFGetTypeID(value) == CFStringGetTypeID();
}

} // namespace

void CM_Dict_Xfer::operator()(CFTypeRef key, CFTypeRef value) {
    if (!IsString(key) || !value || !i_dest) return;
    const UInt32 code = SuperString(static_cast<CFStringRef>(key)).GetAs_OSType();
    // Keys whose code is not in the set are not copied.
    if (!i_codes.count(code)) return;
    CDataTraits* traits = CData::GetTraits(code);
    if (i_recoverB && traits && traits->HasFlag(0x40) && IsString(value)) {
        SuperString text(static_cast<CFStringRef>(value));
        text.Recover();
        CFDictionarySetValue(i_dest, key, text.ref());
        return;
    }
    CFDictionarySetValue(i_dest, key, value);
}

void CB_S_InitPList_ROOT::operator()(CFTypeRef key, CFTypeRef value) {
    if (!IsString(key)) return;
    i_dbP->CB_InitPList_ROOT(static_cast<CFStringRef>(key), value);
    i_dbP->i_loadStatus = 0;
}

void CB_DictForEach_LoadMeta::operator()(CFTypeRef key, CFTypeRef value) {
    if (!IsString(key) || !value || CFGetTypeID(value) != CFDictionaryGetTypeID()) return;
    const long id = CFStringToLong(static_cast<CFStringRef>(key));
    // Keys that read as zero or below are passed by.
    if (id <= 0) return;
    // IDs with no song are skipped.
    if (CSong* song = i_dbP->GetSong_NoIdle(static_cast<unsigned long>(id)))
        song->GetMeta()->SetFromDict(static_cast<CFDictionaryRef>(value), false);
}

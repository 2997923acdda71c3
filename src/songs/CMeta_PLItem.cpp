#include "songs/CMeta_PLItem.h"

namespace {

constexpr UInt32 kKey_PLI = 0x70694978;    // 'piIx'
constexpr UInt32 kKey_Sort = 0x73744978;   // 'stIx'
constexpr UInt32 kKey_Singer = 0x534e4752; // 'SNGR'

} // namespace

CData* CMeta_PLItem::CB_GetData(UInt32 key, bool willRelease, bool* noStoreOut) {
    if (!i_itemP) return CMeta::CB_GetData(key, willRelease, noStoreOut);
    CData* valueP = nullptr;
    if (key == kKey_PLI) {
        valueP = new CData_Integer(key, long(i_itemP->GetMetaPLI_ID()));
    } else if (key == kKey_Sort) {
        valueP = new CData_Integer(key, i_itemP->GetMetaSortIndex());
    } else if (key == kKey_Singer) {
        const SuperString name = i_itemP->GetMetaSingerName();
        if (name.empty()) return nullptr;
        valueP = new CData_String(key, name.ref());
    } else {
        return CMeta::CB_GetData(key, willRelease, noStoreOut);
    }
    valueP->SetEphemeral(this);
    if (noStoreOut) *noStoreOut = true;
    return valueP;
}

#pragma once
// The metadata of one playlist item: the item's own settings ('TMPO' tempo,
// 'PICH' key adjust, 'vChn' lead vocal channel, 'rtng' rating) are kept here;
// the item's places ('piIx' its PLI ID, 'stIx' its manual position) and its
// singer's name ('SNGR') are answered on the item's behalf, so that items
// compare and copy by them.

#include "songs/CMeta.h"

// What the metadata reads of the item it belongs to. The playlist item
// implements it; the songs layer knows no playlists.
class CMeta_PLItemOwner {
public:
    virtual ~CMeta_PLItemOwner() = default;
    virtual unsigned long GetMetaPLI_ID() const = 0;
    virtual long GetMetaSortIndex() const = 0;
    // The readable name of the item's singer; empty without one.
    virtual SuperString GetMetaSingerName() const = 0;
};

class CMeta_PLItem : public CMeta {
public:
    explicit CMeta_PLItem(CMeta_PLItemOwner* item) : i_itemP(item) {}

    CMeta_PLItemOwner* GetItem() const { return i_itemP; }

    // 'piIx', 'stIx' and 'SNGR' from the item, made for the reader alone.
    CData* CB_GetData(UInt32 key, bool willRelease, bool* noStoreOut) override;

private:
    CMeta_PLItemOwner* i_itemP;
};

#pragma once
// The removal a phone asks for, run on the main thread while the request
// waits: a singer from the venue's singer list, or an item from one of the
// singer's own lists. Result codes: 1 done, 2 no such singer, 3 the item is
// being sung now (left alone), 4 not the singer's list, 5 no such list,
// 6 the singer could not be deleted.

#include "threads/CMainThreadProc.h"

class CMainThread_RemoveItem : public CMainThreadProc {
public:
    CMainThread_RemoveItem(unsigned long singerID, unsigned long playListID, unsigned long itemID, short* resultP)
        : CMainThreadProc("CMainThread_RemoveItem", true),
          i_singerID(singerID),
          i_playListID(playListID),
          i_itemID(itemID),
          i_resultP(resultP) {}
    void operator()() override;

    unsigned long i_singerID;
    unsigned long i_playListID;
    unsigned long i_itemID;
    short* i_resultP;
};

#pragma once
// A refresh of rows of the browser, carried from a worker (or from inside a
// change) to the main thread: made, it posts itself with a copy of the
// selection, so the caller's selection may change or go meanwhile.

#include "library/SDB_Selection.h"
#include "threads/CMainThreadProc.h"

class CMainThread_UpdateItems : public CMainThreadProc {
public:
    CMainThread_UpdateItems(const SDB_Selection& sel, UInt32 key);
    ~CMainThread_UpdateItems() override;
    void operator()() override;

private:
    SDB_Selection* i_selP;
    UInt32 i_key;
};

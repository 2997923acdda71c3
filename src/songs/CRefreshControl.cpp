/*
 * Asks the library's user interface, when one is registered, to redraw the control given at
 * construction; it runs as a main-thread procedure.
 */
#include "songs/CRefreshControl.h"

#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"

void CRefreshControl::operator()() {
    if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->RefreshControl(i_control);
}

// The transport as the library runs it: the buttons' actions. So far a
// simulated click is only logged; the actions grow here.

#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"

void CSongDatabase::SimulateClick(BW_ControlType control, bool, bool) {
    Logf("SimulateClick %d\n", int(control));
}

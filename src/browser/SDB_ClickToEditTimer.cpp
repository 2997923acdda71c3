/*
 * Holds the last click-to-edit timer started; each Start destroys the one before, so GetLast
 * answers only the newest.
 */
#include "browser/SDB_ClickToEditTimer.h"

#include <memory>

namespace {

std::unique_ptr<SDB_ClickToEditTimer> s_last;

} // namespace

void SDB_ClickToEditTimer::Start(BW_ControlType control, unsigned long itemID, unsigned long property) {
    s_last = std::make_unique<SDB_ClickToEditTimer>(control, itemID, property);
}

const SDB_ClickToEditTimer* SDB_ClickToEditTimer::GetLast() {
    return s_last.get();
}

/*
 * Keeps which show-screen template is displayed and whether it is up. A new request for the card
 * already up takes it down; any other request replaces the parameters and puts the card up.
 */
#include "display/CShowScreenOverlay.h"

#include "foundation/Log.h"

namespace {

bool SameCard(const SuperString& a, const SuperString& b) {
    // The templates whose content changes never count as the same, so asking for them again
    // reloads the card rather than toggling it.
    if (!CFStringEqual(a.ref(), b.ref(), false)) return false;
    // These show new content each time they are asked for.
    return !CFStringEqual(a.ref(), CFSTR("Message"), false) &&
           !CFStringEqual(a.ref(), CFSTR("Custom Picture"), false);
}

} // namespace

void CShowScreenOverlay::PrintList(const CTemplateParams& params) {
    if (i_upB && SameCard(params.i_name, i_name)) {
        Logf("*** toggle ShowScreen overlay: %s\n", i_name.utf8_cstr());
        Toggle();
        return;
    }
    Logf("*** setting ShowScreen overlay: %s\n", params.i_name.utf8_cstr());
    i_params = params;
    i_name = params.i_name;
    i_upB = i_hasCardB = true;
}

void CShowScreenOverlay::Toggle() {
    // Before the first card there is nothing to show, so it stays down.
    if (i_hasCardB) i_upB = !i_upB;
}

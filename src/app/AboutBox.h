#pragma once
// The About display. So far its state is the controller's About-showing
// flag, which the windows consult; the box itself comes later.

// Shows the About display when it is hidden, hides it when it shows.
void AboutFunction();

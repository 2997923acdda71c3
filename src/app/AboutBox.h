#pragma once
// The About display. So far its state is the controller's About-showing
// flag, which the windows consult; the box itself comes later.

#include "foundation/Rect.h"

// Shows the About display when it is hidden, hides it when it shows.
void AboutFunction();
// The frame of the About picture in the video ports: until the box has its
// picture, the CD+G picture's 300 x 216.
Rect GetAboutFrame();

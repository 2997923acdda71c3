/*
 * Toggles the controller's About flag and returns a fixed About frame.
 */
#include "app/AboutBox.h"

#include "app/CApp.h"

void AboutFunction() {
    if (CApp* app = CApp::Get()) app->SetAboutShowing(!app->IsAboutShowing());
}

Rect GetAboutFrame() {
    return Rect{0, 0, 216, 300};
}

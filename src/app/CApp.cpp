#include "app/CApp.h"

#include "prefs/CPreferences.h"

CApp::CApp() = default;

CApp::~CApp() = default;

CApp* CApp::Get() {
    return dynamic_cast<CApp*>(gApp);
}

CPreferences* CApp::GetPrefs() const {
    return CPreferences::Get();
}

#include "app/CApp.h"

#include "prefs/CPreferences.h"

CApp::CApp() = default;

CApp::~CApp() = default;

CPreferences* CApp::GetPrefs() const {
    return CPreferences::Get();
}

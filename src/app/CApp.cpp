#include "app/CApp.h"

#include <algorithm>

CApp* gApp = nullptr;

CApp::CApp() {
    gApp = this;
}

CApp::~CApp() {
    if (gApp == this) gApp = nullptr;
}

void CApp::PopScope(CDlgProgress* scope) {
    auto it = std::find(i_scopes.rbegin(), i_scopes.rend(), scope);
    if (it != i_scopes.rend()) i_scopes.erase(std::next(it).base());
}

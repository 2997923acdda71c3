#pragma once
// The application object: owner of every subsystem's singletons.

#include <vector>

class CDlgProgress;

class CApp {
public:
    CApp();
    ~CApp();
    CApp(const CApp&) = delete;
    CApp& operator=(const CApp&) = delete;

    // True while the constructor runs the start-up sequence.
    bool IsStartup() const { return i_startup; }
    void CompleteStartup() { i_startup = false; }

    // The innermost progress scope now open, or null.
    CDlgProgress* GetCurScope() const { return i_scopes.empty() ? nullptr : i_scopes.back(); }
    void PushScope(CDlgProgress* scope) { i_scopes.push_back(scope); }
    void PopScope(CDlgProgress* scope);

private:
    bool i_startup = true;
    std::vector<CDlgProgress*> i_scopes;
};

// The one application object, or null before it is built and after it is gone.
extern CApp* gApp;

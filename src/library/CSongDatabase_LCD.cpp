// The two-line LCD of the browser window: the lines shown, and a temporary
// message (kept as the saved lines) that clears itself 3 s after the last
// one. Status lines come from any thread; the texts are touched on the main
// thread only.

#include <cstdarg>
#include <cstdio>

#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "library/SDB_TimerClearMessage.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

enum { kShown1 = 0, kShown2 = 1, kSaved1 = 2, kSaved2 = 3 };
constexpr double kMessageSeconds = 3.0;

bool Quitting() {
    return gApp && gApp->IsShutdown();
}

// A worker's message, shown on the main thread.
class CMainThread_Message : public CMainThreadProc {
public:
    CMainThread_Message(const SuperString& text, const SuperString& second)
        : CMainThreadProc("LCD message"), i_text(text), i_second(second) {}
    void operator()() override {
        if (CSongDatabase* db = CSongDatabase::Get()) db->LCD_Message(i_text, &i_second);
    }

private:
    SuperString i_text;
    SuperString i_second;
};

SuperString Recovered(const SuperString& text) {
    SuperString copy = text;
    return copy.Recover();
}

} // namespace

int SDB_TimerClearMessage::operator()() {
    if (CSongDatabase* db = CSongDatabase::Get()) {
        db->Get_LCD_MessageRef(false, true) = SuperString();
        db->Get_LCD_MessageRef(true, true) = SuperString();
        const SuperString empty;
        db->LCD_Message(empty, &empty);
    }
    // Stopped, not deleted: the next message arms it again.
    SetFireInterval(-1);
    return kTimer_KeepFiringNoAfter;
}

SuperString& CSongDatabase::Get_LCD_MessageRef(bool line2, bool saved) {
    return i_lcdMessages[(saved ? kSaved1 : kShown1) + (line2 ? 1 : 0)];
}

SuperString CSongDatabase::Get_LCD_Message(bool line2) {
    return Get_LCD_MessageRef(line2, false);
}

void CSongDatabase::Set_LCD_Message(const SuperString& text, bool line2) {
    if (line2) {
        i_lcdMessages[kShown2] = Recovered(text);
        return;
    }
    // A temporary message outlives the clearing of line 1 by the activity
    // and progress displays until its own timer fires.
    if (text.empty() && !i_lcdMessages[kSaved1].empty() && i_clearMessageTimerP) {
        const SuperString saved1 = i_lcdMessages[kSaved1];
        const SuperString saved2 = i_lcdMessages[kSaved2];
        LCD_Message(saved1, &saved2);
        return;
    }
    i_lcdMessages[kShown1] = Recovered(text);
}

void CSongDatabase::LCD_Message(const SuperString& text, const SuperString* second) {
    Logf("LCD: %s%s%s\n", text.utf8_cstr(), second ? " / " : "", second ? second->utf8_cstr() : "");
    ILibraryUi* ui = GetUi();
    if (!ui || !ui->HasBrowserWindow()) return;
    if (IsPreemptiveThread()) {
        if (!Quitting()) (new CMainThread_Message(text, second ? *second : SuperString()))->call(kCMT_Async);
        return;
    }
    const SuperString line2 = second ? *second : SuperString();
    i_lcdMessages[kSaved1] = text;
    i_lcdMessages[kSaved2] = line2;
    i_lcdMessages[kShown1] = Recovered(text);
    i_lcdMessages[kShown2] = Recovered(line2);
    ui->PrepDrawBrowserControl(kBW_LCD, false);
    if (text.empty() || Quitting() || i_addingToLibB.Get()) return;
    if (i_clearMessageTimerP) {
        i_clearMessageTimerP->SetFireInterval(kMessageSeconds);
    } else {
        i_clearMessageTimerP = new SDB_TimerClearMessage(kMessageSeconds);
        i_clearMessageTimerP->call();
    }
}

void CSongDatabase::StatusPrintf(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LCD_Message(SuperString(text), nullptr);
}

#include "files/CFindMissing_Sonvi.h"

#include <initializer_list>
#include <mutex>

#include "files/FileServices.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"

namespace {

std::mutex s_askMutex;
FindMissingAskFn s_ask;
FindMissingAskFn s_dialog;

// Without a dialog there is nobody to ask: quitting is the only answer.
int AskNobody(const SuperString& title, const SuperString& text, FSRef*, bool* pickedB) {
    *pickedB = false;
    Logf("%s: %s\n", title.utf8_cstr(), text.utf8_cstr());
    return kFindMissing_Quit;
}

int Ask(const SuperString& title, const SuperString& text, FSRef* picked, bool* pickedB) {
    FindMissingAskFn fn;
    {
        std::lock_guard<std::mutex> lock(s_askMutex);
        fn = s_ask ? s_ask : s_dialog;
    }
    return fn ? fn(title, text, picked, pickedB) : AskNobody(title, text, picked, pickedB);
}

// The question is modal: from a worker it waits for the main thread.
class MT_AskFindMissing : public CMainThreadProc {
public:
    MT_AskFindMissing(const SuperString& title, const SuperString& text)
        : CMainThreadProc("MT_AskFindMissing", true), i_title(title), i_text(text) {}
    void operator()() override { i_answer = Ask(i_title, i_text, &i_picked, &i_pickedB); }

    SuperString i_title;
    SuperString i_text;
    FSRef i_picked;
    bool i_pickedB = false;
    int i_answer = kFindMissing_Quit;
};

// Fills each "%s" of a localised text in turn. A translation comes from a
// file, so it is never used as a printf format.
SuperString FillIn(const SuperString& text, std::initializer_list<const SuperString*> values) {
    ustring bytes = text.utf8();
    const ustring marker(reinterpret_cast<const unsigned char*>("%s"));
    size_t from = 0;
    for (const SuperString* value : values) {
        const size_t at = bytes.find(marker, from);
        if (at == ustring::npos) break;
        bytes.replace(at, marker.size(), value->utf8());
        from = at + value->utf8().size();
    }
    SuperString filled;
    filled.Set(bytes.c_str(), kCFStringEncodingUTF8);
    return filled;
}

} // namespace

void SetFindMissingAsk(FindMissingAskFn fn) {
    std::lock_guard<std::mutex> lock(s_askMutex);
    s_ask = std::move(fn);
}

void SetFindMissingDialog(FindMissingAskFn fn) {
    std::lock_guard<std::mutex> lock(s_askMutex);
    s_dialog = std::move(fn);
}

void CFindMissing_Sonvi::GiveUp() {
    Log("User chose to quit: a folder of the program is missing");
    FatalAbortApp();
}

void CFindMissing_Sonvi::operator()() {
    for (;;) {
        if (Locate()) {
            i_foundB = true;
            UseFolder();
            return;
        }
        bool done = false;
        find(done);
        if (i_foundB) {
            // A folder the user picked is a change to keep.
            ScSetDirtyOK on(true);
            UseFolder();
            return;
        }
        if (done) return;
    }
}

void CFindMissing_Sonvi::find(bool& done) {
    const SuperString name = GetDisplayName();
    const SuperString stored = GetStoredLocation();
    // Keys and English texts are read in the default 8-bit encoding, Mac
    // Roman, whose curly quotes are 0xD2 and 0xD3.
    const SuperString title = FillIn(SSLocalize("\xD2%s\xD3 folder not found"), {&name});
    const SuperString explanation = SSLocalizeWithDefaultValue(
        "music_folder_not_found", nullptr, nullptr,
        "There was a problem locating your \xD2%s\xD3 folder.  Is it perhaps an alias or shortcut to an "
        "external drive that is not plugged in? (%s)");
    const SuperString text = FillIn(explanation, {&name, &stored});
    for (;;) {
        MT_AskFindMissing ask(title, text);
        ask.call(kCMT_Sync);
        switch (ask.i_answer) {
        case kFindMissing_Quit:
            done = true;
            GiveUp();
            return;
        case kFindMissing_FindIt:
            if (!ask.i_pickedB) continue; // a cancelled picker asks again
            i_foundRef = ask.i_picked;
            i_foundB = true;
            return;
        default:
            return;
        }
    }
}

/*
 * Asks the user, until it is resolved, where a missing program folder is. operator() retries
 * Locate, and when that fails, find builds a localized title and text and asks through the hook
 * set by SetFindMissingAsk, or through a Qt dialog when there is none. Quit aborts the program
 * through GiveUp; Find it with a picked folder stores it in i_foundRef and sets i_foundB; Try
 * again goes back to Locate. The hook is read under a mutex but called outside it.
 */
#include "app/CFindMissing_Sonvi.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <mutex>

#include "files/FileServices.h"
#include "foundation/Log.h"
#include "prefs/Localize.h"

namespace {

std::mutex s_askMutex;
FindMissingAskFn s_ask;

// Without a desktop there is nobody to ask: quitting is the only answer.
int AskWithDialog(const SuperString& title, const SuperString& text, FSRef* picked, bool* pickedB) {
    *pickedB = false;
    // Also taken with only a core application or none at all: the question is logged.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Logf("%s: %s\n", title.utf8_cstr(), text.utf8_cstr());
        return kFindMissing_Quit;
    }
    QMessageBox box;
    box.setWindowTitle(title.q_str());
    box.setText(title.q_str());
    box.setInformativeText(text.q_str());
    QPushButton* quit = box.addButton(SSLocalize("Quit").q_str(), QMessageBox::RejectRole);
    QPushButton* findIt = box.addButton(SSLocalize("Find it").q_str(), QMessageBox::ActionRole);
    box.addButton(SSLocalize("Try again").q_str(), QMessageBox::AcceptRole);
    box.exec();
    if (box.clickedButton() == quit) return kFindMissing_Quit;
    // Closing the box any other way counts as Try again.
    if (box.clickedButton() != findIt) return kFindMissing_TryAgain;
    const QString dir = QFileDialog::getExistingDirectory(nullptr, title.q_str());
    // A cancelled or unresolvable pick still answers Find it with pickedB false, which find asks
    // again.
    if (!dir.isEmpty()) {
        const QByteArray bytes = dir.toUtf8();
        *pickedB = FSPathMakeRef(bytes.constData(), picked) == 0;
    }
    return kFindMissing_FindIt;
}

int Ask(const SuperString& title, const SuperString& text, FSRef* picked, bool* pickedB) {
    FindMissingAskFn fn;
    {
        std::lock_guard<std::mutex> lock(s_askMutex);
        // Copied under the lock and called outside it, so the hook may itself call
        // SetFindMissingAsk without deadlocking.
        fn = s_ask;
    }
    return fn ? fn(title, text, picked, pickedB) : AskWithDialog(title, text, picked, pickedB);
}

} // namespace

void SetFindMissingAsk(FindMissingAskFn fn) {
    std::lock_guard<std::mutex> lock(s_askMutex);
    s_ask = std::move(fn);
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
            UseFolder();
            return;
        }
        // done is set only by Quit; after Try again the loop runs Locate again.
        if (done) return;
    }
}

void CFindMissing_Sonvi::find(bool& done) {
    const SuperString name = GetDisplayName();
    SuperString title;
    title.ssprintf(SSLocalize("“%s” folder not found").utf8_cstr(), name.utf8_cstr());
    SuperString text;
    text.ssprintf(SSLocalizeWithDefaultValue("music_folder_not_found", nullptr, nullptr,
                                             "There was a problem locating your “%s” folder.  Is it "
                                             "perhaps an alias or shortcut to an external drive that is "
                                             "not plugged in? (%s)")
                      .utf8_cstr(),
                  name.utf8_cstr(), GetStoredLocation().utf8_cstr());
    for (;;) {
        FSRef picked;
        bool pickedB = false;
        switch (Ask(title, text, &picked, &pickedB)) {
        case kFindMissing_Quit:
            done = true;
            GiveUp();
            return;
        case kFindMissing_FindIt:
            if (!pickedB) continue; // a cancelled picker asks again
            i_foundRef = picked;
            i_foundB = true;
            return;
        // Try again and any other answer return with done false.
        default:
            return;
        }
    }
}

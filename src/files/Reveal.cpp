/*
 * Shows a file to the user: the file manager's service selects it, else the parent folder is
 * opened. FSrRevealInFinder logs a localized note and passes on. FSrRevealInFinder_MAC runs the
 * reveal as a CT_Reveal thread task on the main thread of a running program, and directly
 * otherwise; RevealNow does the blocking work either way.
 */
#include <QUrl>

#include "files/DesktopServices.h"
#include "files/FileUtils.h"
#include "files/FinderServices.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "platform/disc/DesktopBus.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

// Blocks: the file manager's service, else the parent folder opened.
int RevealNow(const FSRef& ref) {
    std::string path;
    if (int err = FSRefMakePath(ref, &path)) return err;
    if (ShowItemsThroughFileManager(FromUTF8(path)) == 0) return 0;
    const size_t slash = path.rfind('/');
    // For "/home/a/x.mp3" the parent is "/home/a"; a file right under the root gives "/".
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    if (GetDesktopServices()->OpenUrl(QUrl::fromLocalFile(QString::fromStdString(parent)))) return 0;
    Logf("Reveal: nothing could show %s\n", path.c_str());
    return 1;
}

} // namespace

int CT_Reveal::operator()(int status) {
    if (status != 0) return status;
    return RevealNow(i_ref);
}

int FSrRevealInFinder_MAC(const FSRef& ref, bool flag) {
    const bool quitting = gApp && gApp->IsShutdown();
    if (!IsMainThread() || quitting || !gApp) return RevealNow(ref);
    auto* reveal = new CT_Reveal(ref, flag);
    // A call answering 0 started nothing, so the task is deleted here and the reveal done inline.
    if (reveal->call("CT_Reveal") == 0) {
        delete reveal;
        return RevealNow(ref);
    }
    return 0;
}

int FSrRevealInFinder(const FSRef& ref, bool flag) {
    SuperString name;
    FSrGetName(ref, &name);
    // A translation is never a format: only its place for the name is filled.
    SuperString note = SSLocalize("Revealed File: %s");
    note.Replace(SuperString("%s"), name, false);
    Log(note);
    return FSrRevealInFinder_MAC(ref, flag);
}

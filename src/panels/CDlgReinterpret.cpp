/*
 * Holds one re-interpret question and its answers. Run hands the dialog to a process-wide
 * replaceable runner; with none set, it logs once and answers 2, Cancel.
 */
#include "panels/CDlgReinterpret.h"

#include <utility>

#include "foundation/Log.h"
#include "panels/NameTemplateParser.h"

namespace {

CDlgReinterpret::Runner& TheRunner() {
    static CDlgReinterpret::Runner s_runner;
    return s_runner;
}

} // namespace

CDlgReinterpret::CDlgReinterpret(const FSRef& file, bool offerSongName, const SuperString& songName)
    : i_file(file), i_offerSongNameB(offerSongName), i_songName(songName) {
    // Song-name reading starts selected only when it is offered and the file is null.
    i_interpretation = offerSongName && file.IsNull() ? kInterp_SongName : kInterp_FileName;
}

CDlgReinterpret::~CDlgReinterpret() {
    SP_SetEmDashAsDash(false);
}

short CDlgReinterpret::Run() {
    if (TheRunner()) return TheRunner()(*this);
    static bool s_logged = false;
    if (!s_logged) {
        s_logged = true;
        Log("The re-interpret dialog is not available: names are not re-interpreted");
    }
    return 2;
}

CDlgReinterpret::Runner CDlgReinterpret::SetRunner(Runner runner) {
    // The old runner is handed back so a caller can put it back later.
    return std::exchange(TheRunner(), std::move(runner));
}

/*
 * Asks the user, on the main thread, whether to open the page on installing the MP3 encoder, and
 * counts how often that question was queued. PostNoMP3Notice hands a new CMainThreadProc_No_MP3 to
 * call and bumps an atomic counter that CountNoMP3Notices reads. Show builds the localized title
 * and text and a Cancel/OK pair of buttons.
 */
#include "prefs/PrefNotices.h"

#include <atomic>
#include <vector>

#include "files/DesktopServices.h"
#include "foundation/Localize.h"
#include "foundation/ServiceURL.h"
#include "threads/Quick3Button.h"

namespace {

std::atomic<int> s_noMP3Count{0};

const char* const kNoLameBlurb =
    "Terribly sorry, but the LAME MP3 encoder which you have been using had not been properly installed.  "
    "Legal requirements enforce the necessity that the encoder be installed separately from the "
    "application.  If you wish to encode to MP3, you will have to download and install the free plugin "
    "manually.";

} // namespace

SuperString GetNoMP3HelpURL() {
    return GetServiceBaseURL(kService_Web) + "help/lame";
}

void CMainThreadProc_No_MP3::Show() {
    const SuperString title = SSLocalize("LAME MP3 Not Installed");
    const SuperString text = SSLocalizeWithDefaultValue("no_lame_blurb", nullptr, nullptr, kNoLameBlurb);
    SuperString ok;
    ok.Set(GetLocalizedOK(), kCFStringEncodingUTF8);
    const std::vector<Quick3ButtonRec> buttons = {{GetLocalized_Cancel(), 'C', 0}, {ok, 'O', 0}};
    // OK is the second button, index 1; any other answer opens nothing.
    if (Quick3Button(title, text, buttons) == 1) LaunchURL(GetNoMP3HelpURL().utf8_cstr());
}

int PostNoMP3Notice() {
    (new CMainThreadProc_No_MP3())->call("no mp3");
    // Pre-increment, so the first notice returns 1.
    return ++s_noMP3Count;
}

int CountNoMP3Notices() {
    return s_noMP3Count.load();
}

#include "prefs/PrefNotices.h"

#include <atomic>

#include "dialogs/Alerts.h"
#include "prefs/Localize.h"

namespace {
std::atomic<int> s_noMP3Count{0};
} // namespace

int PostNoMP3Notice() {
    const SuperString title = SSLocalize("LAME MP3 Not Installed");
    const SuperString text = SSLocalize("no_lame_blurb");
    PostAlert(title.utf8_cstr(), text.utf8_cstr());
    return ++s_noMP3Count;
}

int CountNoMP3Notices() {
    return s_noMP3Count.load();
}

// The rotation shown to the room: the coming entries of the playing list,
// the messenger line that names the next singers, and the show screen that
// the rotation screen and the host's cards are drawn on. When they appear
// is the idle handling's and the menus' business. Main thread.

#include "display/CMessengerOverlay.h"
#include "display/CShowScreenOverlay.h"
#include "foundation/Localize.h"
#include "library/CSongDatabase.h"
#include "library/LibraryPrefs.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "prefs/CPreferences.h"

namespace {

const char* const kPref_LoopMessenger = "Loop Messenger";
const char* const kPref_LoopRotation = "Loop Messenger Rotation";
constexpr int kShowScreenEntries = 10;
// The video windows whose ports show the show screen.
constexpr int kVideoWindows[] = {0, 9};

} // namespace

void CSongDatabase::GetRotationList(short count, std::vector<CPlayListItem*>* out, bool skipFirst) {
    if (!out) return;
    CPlayList* list = GetPlayingPlayList(false);
    if (!list) return;
    CSong* song = GetCurSong();
    if (!song) list = GetSourceByType(kSourceDB_ROTATION);
    if (!list) return;

    long offset = skipFirst ? 1 : 0;
    // The current entry stays listed while its song is young.
    if (!skipFirst && song &&
        song->GetProgress_Seconds(false, false) >=
            PrefFloat("How long to keep curent song in rotation screen (seconds)", 15.0f))
        offset = 1;
    SDB_Selection order(list);
    if (list->GetSourceType() == kSourceDB_ROTATION) {
        order = list->GetSortedList(CM_Key_SORT_INDEX, false);
    } else {
        list->GetAsSelection_FromViewer(&order);
        if (CPlayListItem* current = list->GetCurPliP()) {
            const unsigned long at = order.IndexOf(current->GetPLI_ID());
            if (at != SDB_Index_NONE) offset += long(at);
        }
    }
    const bool withoutSong = PrefBool("Singer with no song still gets listed in Rotation", false);
    for (long pos = offset; pos < offset + count; ++pos) {
        CPlayListItem* item = order.GetIndPLItem(pos);
        if (!item) break;
        // A singer with nothing to sing uses up his place all the same.
        if (withoutSong || item->GetSong(false)) out->push_back(item);
    }
}

void CSongDatabase::GetRotationList(short count, std::vector<SuperString>* out) {
    if (!out) return;
    std::vector<CPlayListItem*> items;
    GetRotationList(count, &items, false);
    for (CPlayListItem* item : items) out->push_back(item->GetString());
}

CPlayListItem* CSongDatabase::GetNextSong() {
    std::vector<CPlayListItem*> items;
    GetRotationList(1, &items, true);
    return items.empty() ? nullptr : items.front();
}

void CSongDatabase::ShowMessengerRotation(bool toggleLoop) {
    std::vector<SuperString> texts;
    GetRotationList(short(PrefLong("Messenger Rotation size", 3)), &texts);
    if (texts.empty()) return;
    SuperString line = SSLocalize("Next");
    for (size_t i = 0; i < texts.size(); ++i) {
        SuperString entry;
        entry.ssprintf("%s%zu) ", i == 0 ? ": " : ", ", i + 1);
        line.append(entry);
        line.append(texts[i]);
    }

    short style = 0;
    CPreferences* prefs = CPreferences::Get();
    if (prefs && prefs->GetAs_Bool(kPref_LoopMessenger, false)) {
        bool loop = prefs->GetAs_Bool(kPref_LoopRotation, false);
        if (toggleLoop) {
            loop = !loop;
            prefs->SetValue(kPref_LoopRotation, loop);
            // Switched off: the looping line gives way to an empty one.
            if (!loop) line = SuperString();
        }
        if (loop) style = CMessengerOverlay::kStyle_Loop;
    }
    if (i_messengerP) i_messengerP->print(10, -1, line.utf8_cstr(), 20, style);
}

// ---------------------------------------------------------------------------
// The show screen

void CSongDatabase::ShowTemplate(const SuperString& templateName, const SuperString& text) {
    const bool existed = i_showScreenP != nullptr;
    if (!i_showScreenP) i_showScreenP = new CShowScreenOverlay;
    CTemplateParams params;
    params.i_name = templateName;
    params.i_text = text;
    GetRotationList(kShowScreenEntries, &params.i_items, false);
    i_showScreenP->PrintList(params);
    if (existed && Hooks().invalidateVideoPort)
        for (int window : kVideoWindows) Hooks().invalidateVideoPort(window);
}

void CSongDatabase::HideTemplate() {
    if (i_showScreenP) i_showScreenP->Toggle();
}

void CSongDatabase::ToggleRotation() {
    CPreferences* prefs = CPreferences::Get();
    ShowTemplate(prefs ? prefs->GetAs_String("Rotation Screen Template") : SuperString("Rotation"),
                 SuperString());
}

SuperString CSongDatabase::GetShowingTemplateName() {
    return i_showScreenP ? i_showScreenP->i_name : SuperString();
}

/*
 * Rebuilds the singers popup from the song database's live singers, and asks the user for a new
 * singer's name.
 */
#include "app/SingerMenus.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/MenuUtilities.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CSinger.h"

namespace {
constexpr short kMenu_Singers = 231;
} // namespace

QMenu* UpdateMenus_Singers(bool) {
    CSongDatabase* db = CSongDatabase::Get();
    if (!db) return nullptr;
    std::vector<CSinger*> singers;
    // Null entries and singers being disposed are skipped, so the menu never offers one that is
    // going away.
    for (const auto& [id, singer] : db->i_singerMap)
        if (singer && !singer->IsDisposing()) singers.push_back(singer);
    // stable_sort keeps map order for singers that CSingerLess ranks as equal.
    std::stable_sort(singers.begin(), singers.end(), CSingerLess());
    // Four fixed entries come first: separators at 2 and 4, so the first singer lands at position
    // 5.
    std::vector<std::string> texts{SSLocalize("New Singer…").utf8_cstr(), "-", SSLocalize("No Singer").utf8_cstr(),
                                   "-"};
    for (CSinger* singer : singers) texts.emplace_back(singer->GetMetaString(FourCC("SNGR")).utf8_cstr());
    // clear empties the menu before refilling; on the first call, SetMenuIDVec makes the menu.
    SetMenuIDVec(kMenu_Singers, texts, true);
    return QtGetMenu(kMenu_Singers);
}

CSinger* HandleMenu_NewSinger() {
    CSongDatabase* db = CSongDatabase::Get();
    ILibraryUi* ui = CSongDatabase::GetUi();
    SuperString name;
    // Short-circuits: a missing database or UI, a cancelled dialog, or an empty name all give null
    // without making a singer.
    if (!db || !ui || !ui->AskText(SSLocalize("New Singer"), SSLocalize("Name of the new singer:"), &name) ||
        name.empty())
        return nullptr;
    return db->NewSinger(name, false);
}

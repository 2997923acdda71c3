#pragma once
// The warning that songs went on a bad-song list, posted from any thread and
// shown one at a time by the alert queue. It names the list and the
// preference that turns the warning off.

#include "foundation/SuperString.h"
#include "threads/Alerts.h"

class CPostDialog_WarnAgain : public CPostDialog {
public:
    CPostDialog_WarnAgain(int kind, const SuperString& listName, const SuperString& prefKey)
        : i_kind(kind), i_listName(listName), i_prefKey(prefKey) {}
    void Show() override;

    int i_kind;
    SuperString i_listName;
    SuperString i_prefKey;
};

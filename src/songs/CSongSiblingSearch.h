#pragma once
// The search for a role's lost file beside the files of the song's other
// roles: the song offers candidate roles one after another, and the first
// whose file resolves and has the wanted file beside it ends the search.

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"
#include "songs/SongFileTypes.h"

class CSong;

class CSongSiblingSearch {
public:
    // Notes the name the wanted role's stored reference has (empty when it
    // has none).
    CSongSiblingSearch(CSong* song, SDB_SongFileType wanted, FSRef* out, bool quiet);

    // True when the wanted file was found beside the candidate's; out is
    // then set.
    bool Try(SDB_SongFileType candidate);
    const SuperString& GetStoredName() const { return i_storedName; }

private:
    CSong* i_songP;
    SDB_SongFileType i_wanted;
    FSRef* i_outP;
    bool i_quietB;
    SuperString i_storedName;
};

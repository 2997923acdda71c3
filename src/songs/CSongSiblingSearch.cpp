/*
 * Finds a role's lost file beside the files of the song's other roles. The constructor notes the
 * wanted role's stored file name, and each Try resolves one candidate role's file and looks for
 * the wanted file next to it.
 */
#include "songs/CSongSiblingSearch.h"

#include "files/CFileRef.h"
#include "songs/CSong.h"

CSongSiblingSearch::CSongSiblingSearch(CSong* song, SDB_SongFileType wanted, FSRef* out, bool quiet)
    : i_songP(song), i_wanted(wanted), i_outP(out), i_quietB(quiet) {
    try {
        CFileRef stored;
        if (song && song->GetFileRef_direct(wanted, &stored) == 0) i_storedName = stored.GetName();
    } catch (...) {
        i_storedName = SuperString();
    }
}

bool CSongSiblingSearch::Try(SDB_SongFileType candidate) {
    if (!i_songP) return false;
    FSRef beside;
    if (i_songP->GetFileRef_low(candidate, &beside, i_quietB) != 0) return false;
    FSRef found;
    if (GetRelativeFileRef(beside, i_wanted, &found, i_storedName) != 0) return false;
    // out is written only when the file is found, and a null out still reports the find.
    if (i_outP) *i_outP = found;
    return true;
}

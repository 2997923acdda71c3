/*
 * Each proc carries a playlist action or a push type: each constructor sets the other field to its
 * empty value (0 or kMetaPipe_NONE). Post marks the song as pushing before it posts the proc. The
 * run pushes the metadata and then clears the mark with kMetaPipe_NONE. When there is no
 * application, no library, or no such song in the library, the run does nothing.
 */
#include "songs/MT_ValueSet.h"

#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "songs/CSong.h"
#include "threads/CAppState.h"

MT_ValueSet::MT_ValueSet(unsigned long songID, SDB_ForEachType action)
    : CMainThreadProc("mt valueSet feType"), i_songID(songID), i_action(action), i_pipeType(kMetaPipe_NONE) {}

MT_ValueSet::MT_ValueSet(unsigned long songID, MetaPipeType kind)
    : CMainThreadProc("mt valueSet pipeType"), i_songID(songID), i_action(SDB_ForEachType(0)), i_pipeType(kind) {}

void MT_ValueSet::Post(unsigned long songID, MetaPipeType kind) {
    if (kind == kMetaPipe_NONE) {
        AssertAlert("pipeType != kMetaPipe_NONE", __FILE__, __LINE__);
        return;
    }
    CSongDatabase* db = CSongDatabase::Get();
    CSong* song = db ? db->GetSong_NoIdle(songID) : nullptr;
    if (!song) {
        AssertAlert("songP", __FILE__, __LINE__);
        return;
    }
    // Counted now, so that a pull meanwhile keeps the values not yet pushed.
    song->SetPushing(kind, "MT_ValueSet");
    (new MT_ValueSet(songID, kind))->call(kCMT_Post);
}

void MT_ValueSet::call(CMT_CallType type) {
    // A proc for song -1 is deleted here and never reaches the queue.
    if (i_songID == static_cast<unsigned long>(-1)) {
        delete this;
        return;
    }
    CMainThreadProc::call(type);
}

void MT_ValueSet::operator()() {
    CSongDatabase* db = CSongDatabase::Get();
    CSong* song = gApp && db ? db->GetSong_NoIdle(i_songID) : nullptr;
    if (!song) return;
    if (i_action != SDB_ForEachType(0)) {
        // A proc holding both an action and a push type asserts, and then only the action runs.
        if (i_pipeType != kMetaPipe_NONE) AssertAlert("i_pipeType == kMetaPipe_NONE", __FILE__, __LINE__);
        // The playlists get a pointer to a long copy of the ID.
        long songID = long(i_songID);
        db->ForEachPlayList(i_action, &songID);
    } else if (i_pipeType != kMetaPipe_NONE) {
        // The second argument is true when this push's type matches the song's queued push type.
        song->PushMetaData(i_pipeType, UInt32(i_pipeType) == song->i_queuedPushType, false);
        song->SetPushing(kMetaPipe_NONE, "MT_ValueSet");
    }
}

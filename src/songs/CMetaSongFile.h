#pragma once
// The value of a song file role: the file (a reference) and where it lies
// (a status), with its text form, order and dictionary form, and the list of
// roles that every walk over a song's files uses.
//
// Lock order: the owner's map lock, then the value's lock, then the object's
// (a value builds its text form under its lock from the object); a copy
// takes this object's lock, then the other's.

#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "songs/CData.h"
#include "songs/SongFileTypes.h"

class CMetaSongFile : public CMetaObject {
public:
    CMetaSongFile(SDB_SongFileStatusType status, const CFileRef& ref);

    // Under the object's lock, except while the library is being filled by
    // one thread (its adding flag).
    SDB_SongFileStatusType GetStatus();
    bool Get(CFileRef* out);
    void Set(SDB_SongFileStatusType status, const CFileRef& ref);
    // For callers that hold the lock.
    SDB_SongFileStatusType pGetStatus() const { return i_status; }
    void pSet(SDB_SongFileStatusType status, const CFileRef& ref);

    // The path with the music folder taken off; throws when the reference
    // has no path.
    SuperString UpdateStr() override;
    CMetaObject& operator=(CMetaObject& other) override;
    // Equal relative paths, letter case included: on a case-sensitive file
    // system "Song.mp3" and "song.mp3" are two files.
    bool operator==(CMetaObject& other) override;
    // By relative path ignoring case, so that case variants sort together;
    // case breaks the tie.
    bool operator<(CMetaObject& other) override;

protected:
    ~CMetaSongFile() override = default;

private:
    bool Locking();
    SuperString Text();

    SDB_SongFileStatusType i_status;
    CFileRef i_ref;
};

class CData_SongFile : public CData_Object<CMetaSongFile*> {
public:
    // The value holds one reference to the object and is its back pointer.
    CData_SongFile(UInt32 key, CMetaSongFile* file);

    // Another file value: by the two objects (their relative paths).
    bool operator<(CData& other) override;
    // Another file value: operator== with its object.
    bool operator==(CData& other) override;
    // The order of the two object pointers.
    bool operator<(CMetaSongFile* file) override { return Get() < file; }
    // False when either object is missing; otherwise the objects decide.
    bool operator==(CMetaSongFile* file) override;
    // The value becomes the new object's back pointer.
    bool Set(CMetaSongFile* file) override;
    // Keeps the text it had when the path cannot be had.
    void UpdateStr() override;

    // The reference (and status) under the owner's map lock; the role must
    // be set. Answers out.
    CFileRef* GetFileRef(CFileRef* out, SDB_SongFileStatusType* statusOut = nullptr);
    // The POSIX path in UTF-8; empty when there is none.
    ustring* GetPath(ustring* out);
    // +1: the reference's dictionary ({"type": 4, "path": ...}) and the
    // integer "file status"; what was built so far on failure, null when
    // nothing was.
    CFDictionaryRef CopyAsDict(bool asPath) override;
    // A dictionary without "file status" gives 1. A dictionary that names no
    // file leaves the value as it was.
    void SetFromDict(CFDictionaryRef dict);

protected:
    ~CData_SongFile() override;
};

// The roles every walk over a song's files uses, in that order: audio,
// video, zip, audio cache, video cache, meta, project, launch.
extern std::vector<SDB_SongFileType> g_sftVec;
// Fills the list once, lets file values be made from their dictionary form
// and makes the deferred list refresh (S_updateItemsP); CSM_PostDispose
// empties the list and disposes of the refresh.
void CSM_PreAllocate();
void CSM_PostDispose();

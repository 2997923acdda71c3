#pragma once
// A key of a song's metadata holding another text for the length of a
// scope, without reactions: no refresh, no push. The container's map lock is
// held meanwhile, so no other thread sees the temporary text.

#include <memory>

#include "foundation/SuperString.h"
#include "songs/CData.h"

class CMeta;
class CSong;

class CSetMetaTemp {
public:
    CSetMetaTemp(CMeta* meta, UInt32 key, const SuperString& value);
    // Puts the saved text back the same way; never throws.
    ~CSetMetaTemp();
    CSetMetaTemp(const CSetMetaTemp&) = delete;
    CSetMetaTemp& operator=(const CSetMetaTemp&) = delete;

private:
    void Store(const SuperString& text);

    CMeta* i_metaP;
    UInt32 i_key;
    CMetaMapCritical i_critical;
    SuperString i_saved;
};

// The songs of the store whose catalogue names their karaoke albums
// "<album> CDG" (source type 19) carry that album while the scope lives; any
// other song, or one without an album, is left alone.
class CSetAlbumCDGTemp {
public:
    explicit CSetAlbumCDGTemp(CSong* song);

private:
    std::unique_ptr<CSetMetaTemp> i_tempP;
};

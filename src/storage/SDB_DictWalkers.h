#pragma once
// The dictionary walkers the library files share.

#include <set>

#include "foundation/CCFDictionary.h"
#include "foundation/SuperString.h"
#include "platform/cf/CoreFoundation.h"

class CSongDatabase;

// A filtered copy between dictionaries keyed by four-character texts: only
// the codes of the set are copied, under the source's own key; with recover
// the texts of keys stored file-name safe (traits flag 0x40) are turned back.
class CM_Dict_Xfer {
public:
    CM_Dict_Xfer(CFMutableDictionaryRef dest, std::set<UInt32> codes, bool recover)
        : i_dest(dest), i_codes(std::move(codes)), i_recoverB(recover) {}
    void operator()(CFTypeRef key, CFTypeRef value);

private:
    CFMutableDictionaryRef i_dest;
    std::set<UInt32> i_codes;
    bool i_recoverB;
};

// Every root entry of a library file goes to the library's root reader; the
// load status is cleared after each, so a failure stays in its entry.
class CB_S_InitPList_ROOT {
public:
    explicit CB_S_InitPList_ROOT(CSongDatabase* db) : i_dbP(db) {}
    void operator()(CFTypeRef key, CFTypeRef value);

private:
    CSongDatabase* i_dbP;
};

// "Songs Meta.xml": song ID as decimal text -> the song's metadata; IDs
// that name no song are passed by.
class CB_DictForEach_LoadMeta {
public:
    explicit CB_DictForEach_LoadMeta(CSongDatabase* db) : i_dbP(db) {}
    void operator()(CFTypeRef key, CFTypeRef value);

private:
    CSongDatabase* i_dbP;
};

#pragma once
// The update checker. So far: the task titles of its requests, the object the
// application owns and idles, and the program's version text. Checking,
// reporting and downloading come with the checker itself.

#include <memory>
#include <vector>

#include "foundation/FourCharCodes.h"
#include "foundation/SuperString.h"
#include "threads/TaskNames.h"

// A music store whose catalogue updates come through the update site.
struct CStoreUpdateLink {
    SuperString storeName;
    SuperString catalogFile; // without ".json"
    SuperString download;
};

// The checker's record of one component's version, by its type code ('Sonv'
// the program). So far it holds the text of the running version only; the
// server's version comes with the checker.
class CCheckVersData {
public:
    CCheckVersData(OSType type, const SuperString& version) : i_type(type), i_version(version) {}

    OSType GetType() const { return i_type; }
    void SetType(OSType type) { i_type = type; }
    // The running version's text.
    SuperString GetVersionString(bool) const { return i_version; }

private:
    OSType i_type;
    SuperString i_version;
};

class CCheckVersion {
public:
    // The type code of the program's own record.
    static constexpr OSType kProgramRecord = FourCC("Sonv");

    // Holds the program's own record.
    CCheckVersion();
    CCheckVersion(const CCheckVersion&) = delete;
    CCheckVersion& operator=(const CCheckVersion&) = delete;
    ~CCheckVersion();

    // Lets finished checks report; `now` is the caller's time in seconds.
    void Idle(double now);
    // The check of the program's version; nothing is checked yet.
    void DoCheck(bool) {}
    // The check of one record's version; nothing is checked yet.
    void DoCheck(CCheckVersData*) {}
    // A new record without a type or a version, kept by the checker until it
    // goes; an add-on claims it by giving it its type.
    CCheckVersData* NewVersData();
    // The record of that type code, or null.
    CCheckVersData* GetVersData(OSType type);
    // The program's version text.
    static const char* GetLongVersString() { return "1.1b69"; }

    // The task-title record of the update site's requests.
    static TransmogrifyRec GetTransmogrifyRec();
    // Stores register their update links before the first task title is made.
    static void SetStoreUpdateLinks(std::vector<CStoreUpdateLink> links);

private:
    std::vector<std::unique_ptr<CCheckVersData>> i_records;
};

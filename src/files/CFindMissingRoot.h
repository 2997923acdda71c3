#pragma once
// The program's folder, "Sonvi" in a parent folder (the user's Music
// folder): found, brought over from the earlier product name or made; when
// none of that works the user is asked to quit, pick a folder or try again.

#include "files/CFindMissing_Sonvi.h"

class CFindMissingRoot : public CFindMissing_Sonvi {
public:
    // parent and result must outlive the search; they may be the same.
    CFindMissingRoot(const FSRef* parent, FSRef* result) : i_parentP(parent), i_resultP(result) {}

    // "Sonvi".
    SuperString GetDisplayName() override;
    // The parent's path, "/" and the name.
    SuperString GetStoredLocation() override;
    bool Locate() override;
    // The located or picked folder becomes the result.
    void UseFolder() override;

private:
    const FSRef* i_parentP;
    FSRef* i_resultP;
};

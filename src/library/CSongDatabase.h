#pragma once
// The song library, as far as file references need it.

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

class CSongDatabase {
public:
    // The library of the running application, or null while there is none.
    static CSongDatabase* Get();
    static void Set(CSongDatabase* library);

    // Not empty and not starting with "/".
    static bool IsRelativePath(const ustring& path);
    // Whether the item lies inside the music folder, compared by whole path
    // components ("/Music Old" is not in "/Music").
    static bool FSrIsInMusicFolder(const FSRef& ref);
};

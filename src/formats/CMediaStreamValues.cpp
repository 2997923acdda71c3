#include "formats/CMediaStreamValues.h"

// The lyric overlay fills in its own settings; none are fixed yet.
CFMutableDictionaryRef CMediaStreamValues::CopyAsDict_s(const CMediaStreamValues*, int) {
    return CFDictionaryCreateMutable(0);
}

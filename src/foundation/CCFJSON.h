#pragma once
// The JSON text form of dictionaries and arrays. The writer's layout (tabs,
// two-decimal reals, "\/", bare null, the date forms) is what stored files
// and peers expect; the reader is lenient and reads from the front of a text.

#include "foundation/SuperString.h"

// How the writer renders a date.
enum JSON_DateFormatType : int {
    kJSONDate_ISO8601 = 1,      // "2010-12-07T23:52:30.000Z"
    kJSONDate_DateString = 2,   // "\/Date(1291765950000+0000)\/"
    kJSONDate_Milliseconds = 3, // 1291765950000, bare
};

// Told once after every value the reader has read.
class CFParseProgress {
public:
    virtual ~CFParseProgress() = default;
    virtual void Progress() = 0;
};

// SuperString::NoQuotes(false) on UTF-8 bytes, in place.
void NoQuotes(ustring& text);

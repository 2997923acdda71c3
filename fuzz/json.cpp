// The JSON reader: the input as UTF-8 text (else through the fallback chain)
// read as a dictionary and as an array, each result written back in every
// date form and read once more.

#include "FuzzSupport.h"
#include "foundation/CCFArray.h"
#include "foundation/CCFDictionary.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SuperString text = FuzzText(data, size);
    CCFDictionary dict;
    dict.SetJSON(text);
    FuzzTouchValues(dict.Get());
    for (JSON_DateFormatType dates : {kJSONDate_ISO8601, kJSONDate_DateString, kJSONDate_Milliseconds}) {
        CCFDictionary again;
        again.SetJSON(dict.GetJSON(dates == kJSONDate_ISO8601 ? 0 : -1, dates));
    }
    CCFArray array;
    SuperString rest = text;
    array.SetJSON_p(rest);
    FuzzTouchValues(array.Get());
    SuperString written = array.GetJSON(-1, kJSONDate_DateString);
    CCFArray back;
    back.SetJSON_p(written);
    return 0;
}

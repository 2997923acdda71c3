// Query strings and form bodies (from phones through the web server, and
// from servers): parsed into a dictionary and a map, then written back as a
// form and as a query and parsed once more.

#include "FuzzSupport.h"
#include "foundation/CCFDictionary.h"
#include "net/CNetHTTP.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SuperString text = FuzzText(data, size);
    CCFDictionary dict(const_cast<CFMutableDictionaryRef>(CNetHTTP::CopyUrlEncodeStrAsDict(text)));
    FuzzTouchValues(dict.Get());
    (void)CNetHTTP::CopyUrlEncodeStrAsMap(text);
    const SuperString form = CNetHTTP::UrlEncodedStr(dict.Get(), true);
    const SuperString query = CNetHTTP::UrlEncodedStr(dict.Get(), false);
    CCFDictionary again(const_cast<CFMutableDictionaryRef>(CNetHTTP::CopyUrlEncodeStrAsDict(query)));
    (void)form;
    return 0;
}

// A response header as a server sends it: split into lines and read as the
// HTTP stream reads it, its fields put into the request's header dictionary
// and asked for as the request and its downloads ask (size, date).

#include "FuzzSupport.h"
#include "foundation/SS_TimeType.h"
#include "net/CCFHeaderDict.h"
#include "net/CNetHTTP.h"
#include "platform/http/HTTPResponseHeader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes = FuzzBytes(data, size);
    HTTPResponseHeader header;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        header.AddLine(bytes.substr(start, end - start));
        start = end;
    }
    if (!header.IsComplete()) return 0;
    (void)header.Status();
    CCFHeaderDict dict;
    for (const auto& [name, value] : header.Fields()) dict.AddField(FromUTF8(name), FromUTF8(value));
    (void)CNetHTTP::ParseContentLength(dict.GetAs_SString("Content-Length"));
    (void)CNetHTTP::ParseContentLength(dict.GetAs_SString("X-Dropbox-Content-Length"));
    (void)dict.GetAs_SString("Last-Modified").GetAs_CFAbsoluteTime(kSS_Time_RFC822);
    (void)dict.ContainsKey("content-disposition");
    return 0;
}

// A request as a phone sends it to the web server: cut into blocks of a size
// the first byte picks and fed to the incremental parser as a connection
// feeds it, its fields, target and body read as the server reads them, and
// its text masked for the log.

#include "FuzzSupport.h"
#include "webserver/CWebClient.h"
#include "webserver/HTTPRequest.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t block = 1 + data[0] % 64;
    const std::string bytes = FuzzBytes(data + 1, size - 1);
    HTTPRequest request;
    for (size_t at = 0; at < bytes.size(); at += block) {
        const HTTPRequest::State state = request.Append(bytes.data() + at, std::min(block, bytes.size() - at));
        if (state != HTTPRequest::kCollecting) break;
    }
    (void)request.Method();
    (void)request.Path();
    (void)request.Query();
    (void)request.Header("Cookie");
    (void)request.ContentLength();
    (void)request.Body();
    (void)request.RefusalStatus();
    for (const auto& field : request.Headers()) (void)request.Header(field.first);
    (void)MaskRequestSecrets(bytes);
    HTTPResponse reply(request.RefusalStatus() ? request.RefusalStatus() : 200);
    reply.SetHeader("Set-Cookie", request.Header("Cookie"));
    reply.SetBody(request.Body());
    (void)reply.Serialize();
    return 0;
}

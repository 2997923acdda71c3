// Text decoding: the first byte picks one of the encodings files and tags
// use, the rest is decoded in it (with and without a byte-order mark taken as
// such), through the fallback chain that undecodable text takes, and through
// the UTF-8 reader; what decodes is encoded back.

#include <string>

#include "FuzzSupport.h"

namespace {

const CFStringEncoding kEncodings[] = {
    kCFStringEncodingMacRoman, kCFStringEncodingWindowsLatin1, kCFStringEncodingISOLatin1,
    kCFStringEncodingASCII,    kCFStringEncodingUnicode,       kCFStringEncodingUTF8,
    kCFStringEncodingUTF16BE,  kCFStringEncodingUTF16LE,       kCFStringEncodingUTF32,
    kCFStringEncodingUTF32BE,  kCFStringEncodingUTF32LE,
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const CFStringEncoding enc = kEncodings[data[0] % (sizeof kEncodings / sizeof kEncodings[0])];
    const uint8_t* bytes = data + 1;
    const CFIndex count = static_cast<CFIndex>(size - 1);
    for (Boolean external : {false, true}) {
        CFStringRef s = CFStringCreateWithBytes(bytes, count, enc, external);
        if (!s) continue;
        for (CFStringEncoding back :
             {enc, CFStringEncoding(kCFStringEncodingUTF8), CFStringEncoding(kCFStringEncodingMacRoman)}) {
            CFIndex needed = 0;
            const CFRange all = CFRangeMake(0, CFStringGetLength(s));
            CFStringGetBytes(s, all, back, '?', external, nullptr, 0, &needed);
            std::string out(static_cast<size_t>(needed), '\0');
            CFStringGetBytes(s, all, back, '?', external, reinterpret_cast<UInt8*>(out.data()), needed,
                             nullptr);
        }
        CFRelease(s);
    }
    // Zero-terminated text goes through the fallback chain.
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    SuperString chained;
    chained.Set(text.c_str(), enc);
    (void)chained.utf8();
    SuperString assigned;
    assigned.assign(bytes, bytes + count, enc);
    (void)FromUTF8(text).utf8();
    return 0;
}

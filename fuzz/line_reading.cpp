// The line reader of files: the input written to a file in the temporary
// home, its byte-order mark read with a fallback encoding the first byte
// picks, then read line by line to its end; the file is removed again.

#include <fstream>
#include <string>

#include <unistd.h>

#include "FuzzSupport.h"
#include "files/CFileRef.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const unsigned int kFallbacks[] = {kCFStringEncodingMacRoman, kCFStringEncodingWindowsLatin1,
                                              kCFStringEncodingUTF8,     kCFStringEncodingUTF16BE,
                                              kCFStringEncodingUTF16LE,  kCFStringEncodingASCII};
    const std::string path = FuzzHome() + "/lines.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        CFileRef file(SuperString(path.c_str()));
        if (file.fopen("rb") == 0) {
            file.ReadEncoding(kFallbacks[size % (sizeof kFallbacks / sizeof kFallbacks[0])]);
            SuperString line;
            while (file.ReadLine(&line)) (void)line.utf8();
            file.fclose();
        }
        SuperString last;
        (void)file.count_lines("a", &last);
    }
    unlink(path.c_str());
    return 0;
}

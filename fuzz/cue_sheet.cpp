// CUE sheets and track lists from outside: any bytes are read or refused
// with a status, never hang and never read out of bounds. The first byte
// chooses the form (even: ".cue", odd: ".txt"); the rest is the sheet,
// beside a small BIN image and a pipe that must never be opened.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "discs/CCueFile.h"
#include "threads/CThreads.h"

namespace {

// The folder of the sheet and its BIN files, in the temporary home.
std::string s_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    s_dir = FuzzHome() + "/disc";
    mkdir(s_dir.c_str(), 0700);
    ScKeepShortcutExt_Alloc();
    std::ofstream(s_dir + "/Disc.bin", std::ios::binary) << std::string(2448 * 40, '\0');
    std::ofstream(s_dir + "/A.bin", std::ios::binary) << std::string(2448 * 3 + 7, '\0');
    mkfifo((s_dir + "/Pipe.bin").c_str(), 0600);
    symlink("/dev/zero", (s_dir + "/Zero.bin").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string path = s_dir + (data[0] & 1 ? "/Sheet.txt" : "/Sheet.cue");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    FSRef ref;
    if (FSPathMakeRef(path, &ref) != 0) return 0;
    try {
        CCueFile cue(ref);
        // Everything a reader of the sheet asks must stay inside what was read.
        const std::vector<int32_t> starts = cue.GetAs_DurationVec();
        for (size_t i = 0; i < cue.size(); ++i) {
            (void)cue.GetIndDuration(i);
            (void)cue.GetIndexes(i);
            try {
                (void)cue.BinFile(long(i));
            } catch (int) {
            }
        }
        (void)starts;
        (void)CCueFile::test_cue_count_lines(ref, false);
    } catch (int) {
    }
    return 0;
}

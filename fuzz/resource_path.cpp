// Relative paths of files inside a folder (the resources, pages): the input
// is the path. Whatever it holds, a read succeeds only for a file inside the
// folder, and then gives that file's bytes; a failure reads nothing.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "files/FileContents.h"
#include "platform/files/FSRef.h"

namespace {

std::string Folder() {
    return FuzzHome() + "/resources";
}

void Make(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    Make(Folder() + "/pages/index.html", "inside");
    Make(Folder() + "/top.txt", "inside");
    Make(FuzzHome() + "/secret.txt", "outside");
    std::filesystem::create_symlink(FuzzHome() + "/secret.txt", Folder() + "/pages/out.html");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    std::vector<char> bytes;
    FSRef folder;
    if (FSPathMakeRef(Folder(), &folder) != 0) std::abort();
    if (GetFolderFileData(folder, path, bytes) == 0) {
        if (std::string(bytes.begin(), bytes.end()) != "inside") std::abort();
    } else if (!bytes.empty()) {
        std::abort();
    }
    return 0;
}

// Relative paths of files inside a folder (the resources, pages): the input
// is the path. Whatever it holds, a read succeeds only for a file inside the
// folder, and then gives that file's bytes; a failure reads nothing.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/CApp.h"
#include "files/CFileRef.h"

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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    if (path.find('\0') != std::string::npos) return 0;
    std::vector<char> bytes;
    const CFileRef folder{SuperString(Folder().c_str())};
    if (CApp::GetFolderFileData(folder, path.c_str(), bytes) == 0) {
        if (std::string(bytes.begin(), bytes.end()) != "inside") std::abort();
    } else if (!bytes.empty()) {
        std::abort();
    }
    return 0;
}

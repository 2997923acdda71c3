#pragma once
// A scratch folder on another file system than a given path, for moves and
// replacements that must cross volumes: /dev/shm where it is a mount of its
// own and writable. why() tells what is missing when there is none, for
// GTEST_SKIP. The folder goes at the end, and so does the trash at that
// volume's top when the test moves things there and it was not there before;
// only such a test may take it away, as tests run side by side.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class OtherVolume {
public:
    explicit OtherVolume(const std::string& near, bool usesTrash = false) {
        struct stat here {
        }, there{};
        if (stat(near.c_str(), &here) != 0 || stat("/dev/shm", &there) != 0) {
            i_why = "no /dev/shm to cross to";
            return;
        }
        if (here.st_dev == there.st_dev) {
            i_why = "/dev/shm is on the same file system as " + near;
            return;
        }
        if (access("/dev/shm", W_OK) != 0) {
            i_why = "/dev/shm is not writable";
            return;
        }
        i_trash = "/dev/shm/.Trash-" + std::to_string(geteuid());
        i_trashWasThere = !usesTrash || std::filesystem::exists(i_trash);
        char pattern[] = "/dev/shm/sonvi-vol-XXXXXX";
        if (!mkdtemp(pattern)) {
            i_why = "cannot make a folder in /dev/shm";
            return;
        }
        i_path = pattern;
    }
    ~OtherVolume() {
        std::error_code ignored;
        if (!i_path.empty()) std::filesystem::remove_all(i_path, ignored);
        if (!i_trash.empty() && !i_trashWasThere) std::filesystem::remove_all(i_trash, ignored);
    }
    OtherVolume(const OtherVolume&) = delete;
    OtherVolume& operator=(const OtherVolume&) = delete;

    bool ok() const { return !i_path.empty(); }
    const std::string& path() const { return i_path; }
    const std::string& why() const { return i_why; }
    // The trash of that volume, "<top>/.Trash-<uid>".
    const std::string& trash() const { return i_trash; }

private:
    std::string i_path;
    std::string i_why;
    std::string i_trash;
    bool i_trashWasThere = true;
};

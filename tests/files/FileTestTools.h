#pragma once
// Small helpers the file tests share: texts, contents, references and
// folder listings by plain path.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

inline SuperString U(const std::string& s) {
    return FromUTF8(s);
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline FSRef RefOf(const std::string& path) {
    FSRef ref;
    EXPECT_EQ(FSPathMakeRef(path, &ref), 0) << path;
    return ref;
}

// The names directly in the folder.
inline std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(folder, ignored))
        names.insert(e.path().filename().string());
    return names;
}

// Writes the file, whose folder must exist.
inline void Touch(const std::string& path, const std::string& content = "x") {
    std::ofstream(path) << content;
}

// Whether anything, a dangling link too, stands at the path.
inline bool PathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

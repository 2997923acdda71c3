#pragma once
// Points the Logs folder at a temporary folder, so a test program's log never
// lands in the real home. The first call makes the folder (removed at exit);
// later calls answer the same log path. Call before anything is logged.

#include <cctype>
#include <cstdlib>
#include <ostream>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

inline std::string UseTempLogFolder() {
    static const std::string s_logPath = [] {
        char pattern[] = "/tmp/sonvi-logtest-XXXXXX";
        const char* dir = mkdtemp(pattern);
        static std::string s_folder = dir ? dir : "";
        if (!s_folder.empty()) {
            setenv("XDG_STATE_HOME", s_folder.c_str(), 1);
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(s_folder, ignored);
            });
        }
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string name = "sonvi";
        if (n > 0) {
            exe[n] = '\0';
            name = std::string(exe).substr(std::string(exe).rfind('/') + 1);
        }
        return s_folder + "/" + name + ".log";
    }();
    return s_logPath;
}

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Short, plain names for the test listing.
inline void PrintCaseText(const char* text, std::ostream* os) {
    for (const char* p = text; *p && p - text < 24; ++p)
        *os << (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' ? *p : '_');
}

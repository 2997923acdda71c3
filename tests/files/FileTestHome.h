#pragma once
// A temporary home for one test: HOME and every XDG variable point into a
// fresh folder, put back and removed afterwards. The default-file manager is
// made anew for each home.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "files/CFileRefMgr.h"

class FileTestHome : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sonvi-home-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        i_root = pattern;
        i_home = i_root + "/home";
        std::filesystem::create_directories(i_home);
        Put("HOME", i_home);
        Put("XDG_CONFIG_HOME", i_home + "/.config");
        Put("XDG_DATA_HOME", i_home + "/.local/share");
        Put("XDG_STATE_HOME", i_home + "/.local/state");
        Put("XDG_CACHE_HOME", i_home + "/.cache");
        Put("XDG_CONFIG_DIRS", i_root + "/etc-xdg");
        Put("XDG_DATA_DIRS", i_root + "/usr-share");
        CFileRefMgr::DisposeForTesting();
    }

    void TearDown() override {
        CFileRefMgr::DisposeForTesting();
        for (auto it = i_saved.rbegin(); it != i_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        i_saved.clear();
        std::error_code ignored;
        std::filesystem::remove_all(i_root, ignored);
    }

    // Makes a file with the given content, its folders too.
    std::string MakeFile(const std::string& path, const std::string& content = "x") {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Sets an environment variable until TearDown.
    void Put(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        i_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }

    std::string i_root;
    std::string i_home;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> i_saved;
};

// A song's media fetched by URL into a temporary copy of its own (what the
// decoders read, so that two decodings never share a file): a local file, an
// in-memory song registered for reading, and URLs that name nothing
// readable, which leave nothing behind.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/CFileRef.h"
#include "files/FileOperations.h"
#include "files/FileTestHome.h"
#include "foundation/SystemFacts.h"
#include "platform/cf/CoreFoundation.h"
#include "songs/CSong.h"
#include "songs/SongsTestTools.h"
#include "support/FileEnvironment.h"

namespace {

// The pointer is never read; the variable exists for what the macro does with the SongsTestEnv at
// program start.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new SongsTestEnv);

// A file that is missing or unreadable yields an empty string, since the failed stream's iterator
// already equals the end iterator.
std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SongUrlFile : public FileTestHome {
protected:
    // A nonzero status fails the test, but the path is still returned so the caller goes on.
    std::string TempFolder() {
        FSRef temp;
        EXPECT_EQ(FSProgramTempFolder(kFS_OnAppropriateDisk, &temp), 0);
        return temp.path;
    }
    // Everything the fetches left in the temporary folder.
    size_t TempItems() {
        // Folders count as items too, so an empty per-fetch folder left behind makes this nonzero.
        size_t count = 0;
        std::error_code ec;
        // The error_code overloads keep a missing or unreadable folder from throwing: the iterator
        // starts at the end, and the count is 0.
        for (auto it = std::filesystem::recursive_directory_iterator(TempFolder(), ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            ++count;
        return count;
    }
    SuperString FileURL(const std::string& path) { return CFileRef(FromUTF8(path)).GetAs_URLStr(); }
    // strlen sizes the data, so the bytes must be NUL-terminated and cannot contain NUL
    // themselves.
    SuperString RamURL(const char* bytes) {
        CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
        CFDataRef data = CFDataCreate(reinterpret_cast<const UInt8*>(bytes), static_cast<CFIndex>(std::strlen(bytes)));
        CFDictionarySetValue(dict, CFSTR("essence"), data);
        // These releases drop only this function's own references, taken when the data and
        // dictionary were created.
        CFRelease(data);
        const SuperString url = RamURL_Register(dict, 1);
        CFRelease(dict);
        return url;
    }
};

TEST_F(SongUrlFile, EachFetchIsACopyOfItsOwn) {
    const std::string song = MakeFile(i_home + "/Music/A Song.mp3", "the song's bytes");
    const SuperString url = FileURL(song);
    FSRef first, second;
    ASSERT_EQ(CSong::GetUrlFile(url, false, SuperString(".mp3"), &first), 0);
    ASSERT_EQ(CSong::GetUrlFile(url, false, SuperString(".mp3"), &second), 0);
    // Both copies are named temp.mp3 (checked below), so they are kept apart by their folders, not
    // by their names.
    EXPECT_NE(first.path, second.path);
    for (const FSRef& copy : {first, second}) {
        EXPECT_EQ(std::filesystem::path(copy.path).filename(), "temp.mp3");
        // rfind with start 0 only matches at position 0, which makes this a starts-with check
        // against the temp folder.
        EXPECT_EQ(copy.path.rfind(TempFolder() + "/", 0), 0u) << copy.path;
        EXPECT_EQ(Content(copy.path), "the song's bytes");
    }
    // One copy goes with its folder; the other and the song stay.
    EXPECT_EQ(FSrDeleteTemp(first), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(first.path).parent_path()));
    EXPECT_EQ(Content(second.path), "the song's bytes");
    EXPECT_EQ(Content(song), "the song's bytes");
    EXPECT_EQ(FSrDeleteTemp(second), 0);
    // After both deletions the temp folder holds no file and no folder.
    EXPECT_EQ(TempItems(), 0u);
}

TEST_F(SongUrlFile, AnInMemorySongIsWrittenOutOnce) {
    const SuperString url = RamURL("a streamed song");
    FSRef copy;
    ASSERT_EQ(CSong::GetUrlFile(url, false, SuperString(".m4a"), &copy), 0);
    EXPECT_EQ(std::filesystem::path(copy.path).filename(), "temp.m4a");
    EXPECT_EQ(Content(copy.path), "a streamed song");
    EXPECT_EQ(FSrDeleteTemp(copy), 0);
    // Its one read is used up.
    FSRef again;
    // The URL is unchanged, so this failure comes from the earlier read, not from a bad URL.
    EXPECT_EQ(CSong::GetUrlFile(url, false, SuperString(".m4a"), &again), -43);
    EXPECT_EQ(TempItems(), 0u);
}

TEST_F(SongUrlFile, URLsThatNameNothingReadableLeaveNothing) {
    struct Case {
        const char* name;
        SuperString url;
        bool failsWith43;
    } cases[] = {
        {"a local file that is gone", FromUTF8("file://" + i_home + "/Music/Gone.mp3"), false},
        {"a web address", SuperString("http://127.0.0.1/song.mp3"), true},
        {"an in-memory URL never registered", SuperString("ram://0123456789abcdef"), true},
        {"no URL", SuperString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FSRef copy;
        // A sentinel path shows that a failed fetch leaves the output FSRef unwritten.
        copy.path = "untouched";
        const int status = CSong::GetUrlFile(c.url, false, SuperString(".mp3"), &copy);
        EXPECT_NE(status, 0);
        if (c.failsWith43) {
            EXPECT_EQ(status, -43);
        }
        EXPECT_EQ(copy.path, "untouched");
        EXPECT_EQ(TempItems(), 0u);
    }
}

} // namespace

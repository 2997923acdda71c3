// The key names of the library files and the metadata keys they stand for.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/FourCharCodes.h"
#include "foundation/SuperString.h"
#include "library/LibraryTestSupport.h"
#include "storage/SDB_KeyType.h"

namespace {

SDB_KeyType Lookup(const char* utf8) {
    return KeyType_String_to_SDB(FromUTF8(utf8).ref());
}

TEST(KeyVocabulary, NamesAndCodesGiveTheirPlace) {
    const struct {
        const char* key;
        SDB_KeyType expected;
    } cases[] = {
        {"Major Version", 1},
        {"Playlist Items", 15},
        {"Current Playlist Item ID", 21},
        {"Manual Rotation PL ID", 23},
        {"FreeDB extended data", 40},
        {"SingerPassword", 59},
        {"Label", 61},
        // Names compare byte for byte.
        {"playlist items", 0},
        {"Playlist Items ", 0},
        {"", 0},
        // Four-character metadata keys stand for their names.
        {"name", 32},
        {"arts", 33},
        {"albm", 42},
        {"genr", 39},
        {"cmmt", 40},
        {"cryr", 41},
        {"trak", 44},
        {"Date", 50},
        {"tsng", 51},
        {"Bio ", 53},
        {"PICH", 56},
        {"TMPO", 57},
        {"rtng", 58},
        {"colr", 61},
        // Four bytes that are no paired code; three and five bytes.
        {"soID", 0},
        {"Bio", 53},
        {"nam", 0},
        {"names", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Lookup(c.key), c.expected) << '"' << c.key << '"';
}

TEST(KeyVocabulary, EveryPlaceReadsBackItsName) {
    for (SDB_KeyType type = 1; type < kSDB_Key_Count; ++type)
        EXPECT_EQ(Lookup(SDB_KeyName(type)), type) << SDB_KeyName(type);
    EXPECT_EQ(KeyType_String_to_SDB(nullptr), 0);
}

TEST(KeyVocabulary, OnlyPairedPlacesHaveAMetadataKey) {
    LogReader log;
    EXPECT_EQ(KeyType_SDB_to_CM(53), FourCC("Bio "));
    EXPECT_EQ(KeyType_SDB_to_CM(40), FourCC("cmmt"));
    EXPECT_EQ(log.Count("Assert Fail"), 0u);
    EXPECT_EQ(KeyType_SDB_to_CM(34), FourCC("xxxx"));
    EXPECT_EQ(log.Count("Assert Fail: 0,"), 1u) << log.Text();
    EXPECT_EQ(KeyType_CM_To_SDB(FourCC("soID")), 0);
    EXPECT_EQ(KeyType_CM_To_SDB(FourCC("colr")), 61);
}

// The map is built by the first lookup; two threads making it at once see
// one complete map (and stay quiet under ThreadSanitizer).
TEST(KeyVocabulary, TwoFirstLookupsAtOnce) {
    for (int round = 0; round < 20; ++round) {
        SDB_KeyVocabulary vocabulary;
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        SDB_KeyType seen[2] = {};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (!go.load()) std::this_thread::yield();
                seen[i] = vocabulary.Find(i ? "Label" : "Playlist Items");
            });
        while (ready.load() < 2) std::this_thread::yield();
        go = true;
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(seen[0], 15);
        EXPECT_EQ(seen[1], 61);
    }
}

} // namespace

// The CDDB disc ID against libdiscid's, computed from the same positions.

#include <gtest/gtest.h>

#include <discid/discid.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "discs/FDB_Records.h"

namespace {

// Converts an absolute frame count to minutes, seconds and frames at 75 frames a second and 4,500
// a minute; for example, 14,270 frames gives 3 minutes, 190 % 60 = 10 seconds and 20 frames.
FDB_Toc TocOfFrames(unsigned frames) {
    FDB_Toc t;
    t.minutes = frames / 4500;
    t.seconds = frames / 75 % 60;
    t.frames = frames % 75;
    return t;
}

// libdiscid's answer for track starts and a lead-out, all in frames.
std::string OracleId(const std::vector<int>& starts, int leadOut) {
    // Owning the handle with discid_free releases it on both returns, including the refusal.
    std::unique_ptr<DiscId, decltype(&discid_free)> disc(discid_new(), discid_free);
    // libdiscid takes the lead-out at index 0 and the track starts after it, in a 100-entry array
    // padded with zeros.
    std::vector<int> offsets{leadOut};
    offsets.insert(offsets.end(), starts.begin(), starts.end());
    offsets.resize(100, 0);
    // A refused layout comes back as the string "refused", which no eight-digit hex ID can equal.
    if (!discid_put(disc.get(), 1, int(starts.size()), offsets.data())) return "refused";
    return discid_get_freedb_id(disc.get());
}

std::string OurId(const std::vector<int>& starts, int leadOut) {
    std::vector<FDB_Toc> toc;
    for (int s : starts) toc.push_back(TocOfFrames(unsigned(s)));
    toc.push_back(TocOfFrames(unsigned(leadOut)));
    // Eight hex digits plus the terminator.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", cddb_discid(toc));
    return text;
}

} // namespace

TEST(CddbDiscId, TheWorkedExample) {
    const std::vector<FDB_Toc> toc{TocOfFrames(150), TocOfFrames((3 * 60 + 10) * 75 + 20),
                                   TocOfFrames(7 * 4500)};
    // By the CDDB rule, the start seconds 2 and 190 give digit sums 2 + 10 = 12 (0x0C), the length
    // is 420 − 2 = 418 seconds (0x01A2), and there are 2 tracks.
    EXPECT_EQ(cddb_discid(toc), 0x0C01A202u);
    EXPECT_EQ(OracleId({150, (3 * 60 + 10) * 75 + 20}, 7 * 4500), "0c01a202");
}

TEST(CddbDiscId, EdgesOfTheList) {
    EXPECT_EQ(cddb_discid({}), 0u);
    EXPECT_EQ(cddb_discid({TocOfFrames(150)}), 0u); // no track, no checksum, no length
    // Whole fields count, not only their low bytes.
    FDB_Toc far;
    far.minutes = 300;
    // Bits 8 to 23 hold the lead-out seconds minus the first start's: 18,000 − 2 = 17,998, which
    // does not fit in one byte.
    EXPECT_EQ(cddb_discid({TocOfFrames(150), far}) >> 8 & 0xFFFF, 300u * 60 - 2);
}

TEST(CddbDiscId, SameAsLibdiscid) {
    struct Case {
        const char* name;
        std::vector<int> starts;
        int leadOut;
    };
    std::vector<Case> cases;
    cases.push_back({"one track", {150}, 150 + 45 * 4500 + 17});
    std::vector<int> many;
    // Starts 36 seconds apart, shifted by i % 75 frames so the frame fields vary.
    for (int i = 0; i < 99; ++i) many.push_back(150 + i * 2700 + i % 75);
    cases.push_back({"99 tracks", many, 150 + 99 * 2700 + 40});

    // A fixed seed makes the random cases the same on every run.
    std::mt19937 random(20240611);
    for (int n = 0; n < 300; ++n) {
        const int tracks = std::uniform_int_distribution<int>(1, 99)(random);
        // At most 79 minutes in all: within what a disc can hold.
        const int longest = std::max(300, 79 * 4500 / tracks);
        std::uniform_int_distribution<int> length(300, longest);
        Case c{"random", {}, 0};
        int at = 150 + std::uniform_int_distribution<int>(0, 74)(random);
        for (int t = 0; t < tracks; ++t) {
            c.starts.push_back(at);
            at += length(random);
        }
        c.leadOut = at;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        const std::string oracle = OracleId(c.starts, c.leadOut);
        // ASSERT stops here, since a refused case cannot be compared.
        ASSERT_NE(oracle, "refused") << c.name << " lead-out " << c.leadOut;
        EXPECT_EQ(OurId(c.starts, c.leadOut), oracle) << c.name << ", " << c.starts.size() << " tracks";
    }
}

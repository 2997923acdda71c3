// Subcode packs: Reed-Solomon correction, parity, interleaving.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "discs/CReedSolomon.h"
#include "discs/CSubChannels.h"
#include "display/CDG_SubCode.h"

namespace {

// GF(64) arithmetic of the test's own: shift and add, no tables.
uint8_t Mul(uint8_t a, uint8_t b) {
    unsigned product = 0, x = a;
    for (; b; b >>= 1) {
        if (b & 1) product ^= x;
        x <<= 1;
        if (x & 0x40) x ^= 0x43;
    }
    return uint8_t(product);
}

uint8_t Pow(uint8_t a, int e) {
    uint8_t r = 1;
    while (e-- > 0) r = Mul(r, a);
    return r;
}

// S_j of the first n symbols, symbol 0 the highest power, at alpha^j.
uint8_t Syndrome(const CDG_SubCode& pack, int n, int j) {
    uint8_t s = 0;
    for (int i = 0; i < n; ++i) s ^= Mul(pack.symbols()[i] & 63, Pow(Pow(2, j), n - 1 - i));
    return s;
}

bool IsPCodeword(const CDG_SubCode& pack) {
    for (int j = 0; j < 4; ++j)
        if (Syndrome(pack, 24, j)) return false;
    return true;
}

bool IsCodeword(const CDG_SubCode& pack) {
    for (int j = 0; j < 2; ++j)
        if (Syndrome(pack, 4, j)) return false;
    return IsPCodeword(pack);
}

CDG_SubCode DataPack(unsigned seed) {
    std::mt19937 random(seed);
    CDG_SubCode pack;
    pack.command = kCDG_Command;
    pack.instruction = uint8_t(random() % 64);
    for (uint8_t& d : pack.data) d = uint8_t(random() % 64);
    return pack;
}

CDG_SubCode WithParity(CDG_SubCode pack) {
    CSubChannels channels;
    channels.EncodeErrorCorrection(&pack);
    return pack;
}

CDG_SubCode WithoutParity(CDG_SubCode pack) {
    pack.parityQ[0] = pack.parityQ[1] = 0;
    std::memset(pack.parityP, 0, sizeof pack.parityP);
    return pack;
}

bool Same(const CDG_SubCode& a, const CDG_SubCode& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string Hex(const CDG_SubCode& p) {
    std::string s;
    char b[4];
    for (int i = 0; i < 24; ++i) {
        std::snprintf(b, sizeof b, "%02x ", p.symbols()[i]);
        s += b;
    }
    return s;
}

} // namespace

TEST(CReedSolomon, ExponentTableOfTheField) {
    for (int i = 0; i < 63; ++i) EXPECT_EQ(CReedSolomon::i_iD[size_t(i)], Pow(2, i)) << i;
    EXPECT_EQ(CReedSolomon::i_iD[63], 0);
}

TEST(CReedSolomon, ParityMakesBothCodesCheck) {
    for (unsigned seed = 1; seed <= 50; ++seed) {
        CDG_SubCode pack = DataPack(seed);
        pack.data[3] |= 0xC0; // bits above the six are dropped before encoding
        const CDG_SubCode encoded = WithParity(pack);
        EXPECT_TRUE(IsCodeword(encoded)) << Hex(encoded);
        EXPECT_EQ(encoded.data[3], pack.data[3] & 63);
        for (int i = 0; i < 24; ++i) EXPECT_LT(encoded.symbols()[i], 64);
    }
}

TEST(CSubChannels, CorrectsWhatEachCodeCan) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint8_t>> errors; // symbol, value added
        bool repaired;
    } cases[] = {
        {"clean", {}, true},
        {"one data symbol, by P", {{9, 0x15}}, true},
        {"the instruction, by Q", {{1, 0x2A}}, true},
        {"a Q parity symbol", {{3, 0x01}}, true},
        {"a P parity symbol", {{22, 0x3F}}, true},
        {"two data symbols, by P", {{4, 0x01}, {19, 0x20}}, true},
        {"command and instruction: beyond Q, within P", {{0, 0x07}, {1, 0x11}}, true},
        {"three data symbols: beyond P", {{12, 0x31}, {13, 0x28}, {14, 0x3C}}, false},
    };
    for (const Case& c : cases) {
        const CDG_SubCode good = WithParity(DataPack(7));
        CDG_SubCode pack = good;
        for (const auto& [at, value] : c.errors) pack.symbols()[at] ^= value;
        CSubChannels channels;
        channels.SetParams(kCSC_InOrder);
        EXPECT_EQ(channels.DetectAndCorrectErrors(&pack), c.repaired) << c.name;
        if (c.repaired) {
            EXPECT_TRUE(Same(pack, WithoutParity(good))) << c.name << ": " << Hex(pack);
        }
        // Parity is cleared either way; a pack still of CD+G survives.
        EXPECT_EQ(pack.parityQ[0] | pack.parityQ[1] | pack.parityP[0] | pack.parityP[1] | pack.parityP[2] |
                      pack.parityP[3],
                  0)
            << c.name;
        EXPECT_EQ(pack.command, kCDG_Command) << c.name;
    }
}

TEST(CSubChannels, ThreeErrorsAreReportedOrTakenToTheNearestCodeword) {
    const CDG_SubCode good = WithParity(DataPack(7));
    CReedSolomon codec;
    int reported = 0;
    std::mt19937 random(3);
    for (int n = 0; n < 300; ++n) {
        CDG_SubCode pack = good;
        int at[3];
        for (int k = 0; k < 3; ++k) {
            do at[k] = 4 + int(random() % 16);
            while ((k > 0 && at[k] == at[0]) || (k > 1 && at[k] == at[1]));
            pack.symbols()[at[k]] ^= uint8_t(1 + random() % 63);
        }
        EXPECT_EQ(codec.codec(true, false, &pack), 1); // Q sees nothing wrong in symbols 0-3
        const CDG_SubCode received = pack;
        if (codec.codec(true, true, &pack) == 0) {
            ++reported;
            continue;
        }
        // Taken: another word of P, two symbols or fewer from what was read.
        EXPECT_TRUE(IsPCodeword(pack)) << Hex(pack) << " from " << Hex(received);
        EXPECT_FALSE(Same(pack, good));
        int changed = 0;
        for (int i = 0; i < 24; ++i) changed += pack.symbols()[i] != received.symbols()[i];
        EXPECT_LE(changed, 2);
    }
    EXPECT_GT(reported, 250);

    // Two errors are beyond Q's one.
    CDG_SubCode q = good;
    q.command ^= 1;
    q.instruction ^= 2;
    EXPECT_EQ(codec.codec(true, false, &q), 0);
}

TEST(CSubChannels, PacksWithoutParityAndOtherModes) {
    CSubChannels channels;
    channels.SetParams(kCSC_InOrder);

    // No parity: nothing is corrected, not even masked.
    CDG_SubCode plain = WithoutParity(DataPack(3));
    plain.data[0] = 0xC5;
    CDG_SubCode pack = plain;
    channels.DetectAndCorrectErrors(&pack);
    EXPECT_TRUE(Same(pack, plain));
    CReedSolomon codec;
    EXPECT_EQ(codec.codec(true, true, &pack), 0);

    // Not CD+G: command 0x49 is 9 only once masked, and nothing masks a pack without parity.
    pack = plain;
    pack.command = 0x49;
    channels.DetectAndCorrectErrors(&pack);
    EXPECT_TRUE(Same(pack, CDG_SubCode()));
    // With parity the pack is masked first, so 0x49 becomes 9 and is kept.
    pack = WithParity(DataPack(3));
    pack.command |= 0x40;
    channels.DetectAndCorrectErrors(&pack);
    EXPECT_EQ(pack.command, kCDG_Command);
    // Another command is cleared whatever its parity.
    pack = DataPack(3);
    pack.command = 8;
    pack = WithParity(pack);
    channels.DetectAndCorrectErrors(&pack);
    EXPECT_TRUE(Same(pack, CDG_SubCode()));

    // Type 0 only clears the parity: an error stays.
    CSubChannels passing;
    passing.SetParams(kCSC_NoCorrection);
    pack = WithParity(DataPack(5));
    const CDG_SubCode expected = WithoutParity(pack);
    pack.data[2] ^= 1;
    passing.DetectAndCorrectErrors(&pack);
    EXPECT_FALSE(Same(pack, expected));
    pack.data[2] ^= 1;
    EXPECT_TRUE(Same(pack, expected));
}

TEST(CSubChannels, InterleaveTableIsTheStandardDelay) {
    const int swapped[24] = {0,  18, 5,  23, 4,  2,  6, 7,  8,  9,  10, 11,
                             12, 13, 14, 15, 16, 17, 1, 19, 20, 21, 22, 3};
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(CSubChannels::kInterleave[i], 24 * (swapped[i] % 8) + swapped[i]) << i;
}

TEST(CSubChannels, InterleavedPacksComeBackAfterTheDelay) {
    // Write: parity and interleave, one pack in, one pack out.
    CSubChannels writer;
    writer.SetParams(kCSC_NoCorrection);
    EXPECT_EQ(writer.size(), 8u); // primed with two empty sectors
    std::vector<CDG_SubCode> sent, onDisc;
    constexpr int kPacks = 40;
    for (int n = 0; n < kPacks + 8; ++n) {
        CDG_SubCode pack = n < kPacks ? DataPack(100 + unsigned(n)) : CDG_SubCode();
        if (n < kPacks) sent.push_back(WithoutParity(WithParity(pack)));
        ASSERT_TRUE(writer.push_back(&pack));
        CDG_SubCode out;
        ASSERT_TRUE(writer.pop_front(&out));
        onDisc.push_back(out);
    }
    // The first pack on the disc holds only the first pack's undelayed symbols.
    EXPECT_EQ(onDisc[0].command, sent[0].command);
    EXPECT_EQ(onDisc[0].symbols()[18], 0);

    // Read: a sector at a time, packs taken while eight are queued.
    CSubChannels reader;
    std::vector<CDG_SubCode> received;
    for (size_t at = 0; at + 4 <= onDisc.size(); at += 4) {
        reader.push_back4(&onDisc[at]);
        CDG_SubCode pack;
        while (reader.size() >= 8 && reader.pop_front(&pack)) received.push_back(pack);
    }
    EXPECT_EQ(reader.size(), 7u); // the last seven stay queued
    ASSERT_GE(received.size(), size_t(kPacks));
    for (int n = 0; n < kPacks; ++n) EXPECT_TRUE(Same(received[size_t(n)], sent[size_t(n)])) << n;
}

TEST(CSubChannels, InterleavedPacksAreCorrectedOnTheWayOut) {
    CSubChannels writer;
    writer.SetParams(kCSC_NoCorrection);
    std::vector<CDG_SubCode> onDisc;
    const CDG_SubCode original = DataPack(42);
    for (int n = 0; n < 12; ++n) {
        CDG_SubCode pack = n == 0 ? original : CDG_SubCode();
        writer.push_back(&pack);
        CDG_SubCode out;
        writer.pop_front(&out);
        onDisc.push_back(out);
    }
    onDisc[2].symbols()[10] ^= 0x3F; // a scratch on the disc, inside the first pack's span
    CSubChannels reader;
    reader.push_back4(&onDisc[0]);
    reader.push_back4(&onDisc[4]);
    CDG_SubCode pack;
    ASSERT_TRUE(reader.pop_front(&pack));
    EXPECT_TRUE(Same(pack, WithoutParity(WithParity(original))));
}

TEST(CSubChannels, ShortQueuesYieldNoPack) {
    CSubChannels reader;
    CDG_SubCode four[4];
    for (CDG_SubCode& p : four) p = WithParity(DataPack(9));
    reader.push_back4(four);
    CDG_SubCode out = DataPack(1);
    const CDG_SubCode before = out;
    EXPECT_FALSE(reader.pop_front(&out)); // one sector: the interleave reaches further
    EXPECT_TRUE(Same(out, before));
    EXPECT_EQ(reader.size(), 4u);

    // Writing needs a queue of exactly two sectors.
    CDG_SubCode pack = DataPack(2);
    EXPECT_FALSE(reader.push_back(&pack));
    EXPECT_EQ(reader.size(), 4u);
    CSubChannels unprimed;
    EXPECT_FALSE(unprimed.push_back(&pack));
    EXPECT_EQ(unprimed.size(), 0u);
}

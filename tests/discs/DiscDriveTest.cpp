// The disc reader over a drive: the commands it sends and what it makes of
// the replies, on the test drive.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "discs/CDiscReader.h"
#include "support/FakeCdDrive.h"

namespace {

// Sector bytes that differ from sector to sector and byte to byte.
std::string PatternSectors(size_t sectors) {
    std::string bytes(sectors * FakeCdDrive::kSector, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 31 + i / FakeCdDrive::kSector * 7) & 0xFF);
    return bytes;
}

class DiscDrive : public testing::Test {
protected:
    void SetUp() override {
        i_drive = std::make_shared<FakeCdDrive>();
        i_drive->SetTracks({0, 1000, 2500}, 4000);
        i_drive->Register("fake-sr0");
    }
    void TearDown() override { i_drive->Unregister(); }

    std::shared_ptr<FakeCdDrive> i_drive;
};

// Each sector is one READ CD of CD-DA with the raw P-W subchannel, and the
// slots hold the drive's bytes unchanged.
TEST_F(DiscDrive, ReadCDBlocksAndSectorsByteForByte) {
    const std::string bytes = PatternSectors(8);
    i_drive->SetSectors(bytes);
    CDiscReader reader;
    ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0);
    i_drive->ClearCommands();
    std::vector<unsigned char> buffer(3 * 2448, 0xEE);
    ASSERT_EQ(reader.ReadSector_Buf(4, buffer.data(), 3), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), bytes.data() + 4 * 2448, 3 * 2448), 0);

    const auto commands = i_drive->Commands(0xBE);
    ASSERT_EQ(commands.size(), 3u);
    const std::vector<uint8_t> first{0xBE, 0x04, 0, 0, 0, 4, 0, 0, 1, 0xF8, 0x01, 0};
    const std::vector<uint8_t> last{0xBE, 0x04, 0, 0, 0, 6, 0, 0, 1, 0xF8, 0x01, 0};
    EXPECT_EQ(commands.front(), first);
    EXPECT_EQ(commands.back(), last);
    EXPECT_EQ(i_drive->LastTimeout(), 10000u);
}

} // namespace

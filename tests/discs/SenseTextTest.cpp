// Sense texts, and every pair's wording against libsgutils2's T10 table.

#include <gtest/gtest.h>

#include <scsi/sg_lib.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "discs/SCSI_Sense_Data.h"

namespace {

// The pairs that have a text, as ASC/ASCQ lists.
const char* const kPairsWithText =
    "00/00-06,11-17 01/00 02/00 03/00-02 04/00-04,07-09 05/00-01 06/00 07/00 08/00-04 09/00-04 0A/00 "
    "0B/00-02 "
    "0C/00-0A 10/00 11/00-11 12/00 13/00 14/00-06 15/00-02 16/00-04 17/00-09 18/00-08 19/00-03 1A/00 1B/00 "
    "1C/00-02 1D/00 1E/00 1F/00 20/00 21/00-02 22/00 24/00-01 25/00 26/00-0D 27/00-05 28/00-01 29/00-06 "
    "2A/00-05 "
    "2B/00 2C/00-05 2D/00 2E/00 2F/00 30/00-09 31/00-02 32/00-01 33/00 34/00 35/00-04 36/00 37/00 "
    "38/00,02,04,06 "
    "39/00 3A/00-04 3B/00-0F,11-16 3D/00 3E/00-04 3F/00-0E,10-11 40/00-FF 41/00 42/00 43/00 44/00 45/00 "
    "46/00 "
    "47/00-04 48/00 49/00 4A/00 4B/00 4C/00 4D/00-FF 4E/00 50/00-02 51/00 53/00-02 54/00 55/00-04 57/00 "
    "58/00 "
    "59/00 5A/00-03 5B/00-03 5C/00-02 5D/00-01,10-1C,20-2C,FF 5E/00-04,41-43,45,47 60/00 61/00-02 62/00 "
    "63/00-01 64/00-01 65/00 66/00-03 67/00-07 68/00 69/00-02 6A/00 6B/00-02 6C/00 6D/00 6E/00 6F/00-05 "
    "71/00 "
    "72/00-05 73/00-06 B9/00 BF/00";

// Each word in kPairsWithText is an ASC in two hex digits, a slash, then comma-separated entries.
// Each entry is a single ASCQ or "first-last". For example, "38/00,02,04,06" gives four pairs and
// "40/00-FF" gives all 256.
std::set<std::pair<int, int>> ListedPairs() {
    std::set<std::pair<int, int>> pairs;
    std::istringstream words(kPairsWithText);
    std::string word;
    while (words >> word) {
        const int asc = std::stoi(word.substr(0, 2), nullptr, 16);
        std::istringstream ranges(word.substr(3));
        std::string range;
        while (std::getline(ranges, range, ',')) {
            const int first = std::stoi(range.substr(0, 2), nullptr, 16);
            // An entry longer than two characters is a range, whose end starts after the dash at
            // index 3.
            const int last = range.size() > 2 ? std::stoi(range.substr(3), nullptr, 16) : first;
            for (int q = first; q <= last; ++q) pairs.insert({asc, q});
        }
    }
    return pairs;
}

// Builds fixed-format sense data with response code 0x70: the sense key goes in byte 2, the ASC in
// byte 12 and the ASCQ in byte 13.
SCSI_Sense_Data Sense(uint8_t byte2, uint8_t asc, uint8_t ascq) {
    SCSI_Sense_Data s;
    s.bytes[0] = 0x70;
    s.bytes[2] = byte2;
    s.bytes[12] = asc;
    s.bytes[13] = ascq;
    return s;
}

std::string Lower(std::string s) {
    // The char is cast to unsigned char first, because std::tolower is undefined for negative
    // values other than EOF.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Returns libsgutils2's wording with its "Additional sense: " label removed when it is present.
// The zeroed buffer gives an empty text if nothing is written.
std::string Oracle(int asc, int ascq) {
    char buffer[256] = {};
    sg_get_asc_ascq_str(asc, ascq, sizeof buffer, buffer);
    const std::string text = buffer, label = "Additional sense: ";
    return text.compare(0, label.size(), label) == 0 ? text.substr(label.size()) : text;
}

// Pairs worded differently from libsgutils2 on purpose: the rows the system
// words itself (40, 4D and 5D, the ATAPI CD-ROM rows B9 and BF), the older
// T10 form of 04/01, and 05/01, which libsgutils2 has no text for.
bool OwnWording(int asc, int ascq) {
    // Whole rows worded by the system itself.
    if (asc == 0x40 || asc == 0x4D || asc == 0x5D || asc == 0xB9 || asc == 0xBF) return true;
    // The two single pairs: 04/01 in its older form, and 05/01.
    return (asc == 0x04 && ascq == 0x01) || (asc == 0x05 && ascq == 0x01);
}

} // namespace

// The text is the key's text, a comma, then the pair's text, which is empty for an unknown pair
// such as 7F/7F. With codes, "Key: $kk, ASC: $aa, ASCQ: $qq" in lowercase hex comes first,
// followed by two spaces. Row 40 names the component from the ASCQ ($81), and 4D shows the ASCQ as
// the queue tag. 5D/1D falls between the 10-1C and 20-2C ranges, so it has no text.
TEST(GetErrorStr_Sense, KeysPairsAndPrefix) {
    struct Case {
        uint8_t byte2, asc, ascq;
        bool withCodes;
        const char* text;
    } cases[] = {
        {0x03, 0x11, 0x00, false, "Medium Error, Unrecovered read error"},
        {0x03, 0x11, 0x00, true, "Key: $03, ASC: $11, ASCQ: $00  Medium Error, Unrecovered read error"},
        {0x05, 0x7F, 0x7F, false, "Illegal Request, "},
        {0x05, 0x24, 0x00, false, "Illegal Request, Invalid field in CDB"},
        {0x02, 0x3A, 0x00, false, "Not Ready, Medium not present"},
        {0x02, 0x04, 0x01, false, "Not Ready, Logical unit not ready, in process of becoming ready"},
        {0x06, 0x38, 0x02, false, "Unit Attention, ESN - Power management class event"},
        {0x03, 0x73, 0x03, false, "Medium Error, Power calibration area error"},
        {0x0F, 0x7F, 0x00, false, "Unknown Sense Code, "},
        {0x04, 0x40, 0x81, false, "Hardware Error, Diagnostic failure on component $81"},
        {0x04, 0x40, 0x00, false, "Hardware Error, RAM failure"},
        {0x0B, 0x4D, 0x00, true,
         "Key: $0b, ASC: $4d, ASCQ: $00  Aborted Command, Tagged overlapped commands, queue tag = $00"},
        {0x83, 0x11, 0x00, false,
         "Medium Error, Unrecovered read error"}, // only the low four bits are the key
        {0x01, 0x5D, 0x13, false, "Recovered Error, Hardware impending failure - seek error rate too high"},
        {0x01, 0x5D, 0x2C, false,
         "Recovered Error, Controller impending failure - drive calibration retry count"},
        {0x01, 0x5D, 0x1D, false, "Recovered Error, "},
        {0x01, 0x5D, 0xFF, false, "Recovered Error, Failure prediction threshold exceeded (FALSE)"},
        {0x01, 0x5D, 0x00, false,
         "Recovered Error, Failure prediction threshold exceeded, predicted logical unit failure"},
        {0x01, 0x5D, 0x01, false,
         "Recovered Error, Failure prediction threshold exceeded, predicted media failure"},
        {0x05, 0xB9, 0x00, false, "Illegal Request, Play operation aborted"},
        {0x0C, 0xBF, 0x00, false, "Equal (now obsolete), Loss of streaming"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetErrorStr_Sense(Sense(c.byte2, c.asc, c.ascq), c.withCodes).utf8_cstr(), c.text);

    // Every key has its own text, whatever the high bits of byte 2 hold.
    std::set<std::string> keyTexts;
    // Setting the upper four bits of byte 2 with 0xF0 leaves the text unchanged, and the 16 keys
    // give 16 distinct texts.
    for (int key = 0; key < 16; ++key) {
        const std::string text = GetErrorStr_Sense(Sense(uint8_t(key), 0xFF, 0xFF), false).utf8_cstr();
        EXPECT_EQ(GetErrorStr_Sense(Sense(uint8_t(0xF0 | key), 0xFF, 0xFF), false).utf8_cstr(), text);
        keyTexts.insert(text);
    }
    EXPECT_EQ(keyTexts.size(), 16u);
}

TEST(GetErrorStr_Sense, LongestLineFitsItsBuffer) {
    size_t longest = 0;
    // Key 0x0C with codes gives a long prefix. All 65536 pairs are tried, and the longest line
    // must stay under 264 characters.
    for (int asc = 0; asc < 256; ++asc)
        for (int ascq = 0; ascq < 256; ++ascq)
            longest =
                std::max(longest, GetErrorStr_Sense(Sense(0x0C, uint8_t(asc), uint8_t(ascq)), true).size());
    EXPECT_LT(longest, 264u);
}

TEST(GetErrorStr_Sense, ExactlyTheListedPairsHaveATextAsT10WordsIt) {
    const std::set<std::pair<int, int>> listed = ListedPairs();
    std::ostringstream differences;
    // A pair must have a text exactly when it is listed. Listed pairs outside OwnWording must
    // match libsgutils2's wording, ignoring case.
    for (int asc = 0; asc < 256; ++asc) {
        for (int ascq = 0; ascq < 256; ++ascq) {
            const std::string ours = GetASCText(uint8_t(asc), uint8_t(ascq)).utf8_cstr();
            const bool isListed = listed.count({asc, ascq}) != 0;
            EXPECT_EQ(!ours.empty(), isListed) << std::hex << asc << "/" << ascq;
            if (!isListed || OwnWording(asc, ascq)) continue;
            const std::string oracle = Oracle(asc, ascq);
            // Mismatches are gathered into one string, so a single failure shows them all.
            if (Lower(ours) != Lower(oracle))
                differences << std::hex << asc << "/" << ascq << " ours \"" << ours << "\", T10 \"" << oracle
                            << "\"\n";
        }
    }
    EXPECT_EQ(differences.str(), "");
}

// File kinds by extension code, and the small numeric and rectangle helpers
// shared by the volume, playback and drawing code.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "files/FileServices.h"
#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "foundation/FourCharCodes.h"

namespace {

OSType K(const char* text) {
    return CharToOSType(text);
}

TEST(FileKinds, ANameGivesTheCodeOfItsLastFourBytes) {
    struct Case {
        const char* name;
        const char* code;
        bool audio, movie;
    } const cases[] = {
        {"song.mp3", ".mp3", true, false},    {"SONG.MP3", ".mp3", true, false},
        {"song.aiff", "aiff", true, false},   {"song.aif", ".aif", true, false},
        {"song.au", " .au", false, true},     {"clip.AU", " .au", false, true},
        {"video.mpeg", "mpeg", false, true},  {"video.m4v", ".m4v", false, true},
        {"film.mp4", ".mp4", true, true},     {"voice.amr", ".amr", true, true},
        {"movie.mov", ".mov", true, false},   {"README", "adme", false, false},
        {"archive.tar.gz", " .gz", false, false}, {"song.cdg", ".cdg", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OSType code = GetExtension(c.name);
        EXPECT_EQ(code, K(c.code));
        EXPECT_EQ(Is_AUDIO_Ext(code), c.audio);
        EXPECT_EQ(Is_QuickTime_Ext(code), c.movie);
    }
    // Any code ending in ".au" is a movie, whatever stands before the dot.
    EXPECT_TRUE(Is_QuickTime_Ext(K("x.au")));
    // The wanted code is not lower-cased.
    EXPECT_TRUE(Is_OSType(K(".MP3"), K(".mp3")));
    EXPECT_FALSE(Is_OSType(K(".mp3"), K(".MP3")));
    EXPECT_TRUE(Is_AUDIO_Ext(K(".MP3")));

    ASSERT_EQ(GetAudioExtSize(), 11u);
    const char* order[] = {".aif", ".aiff", ".wav", ".aac", ".mp4", ".m4a", ".mov", ".mp3", ".ogg", ".wma", ".amr"};
    for (size_t i = 0; i < GetAudioExtSize(); ++i) EXPECT_STREQ(GetAudioExt(i), order[i]);
    EXPECT_STREQ(GetAudioExt(11), "");
}

class FileKindsOnDisk : public FileTestHome {};

TEST_F(FileKindsOnDisk, AnObjectsKindComesFromItsName) {
    const FSRef song = RefOf(MakeFile(i_home + "/Song.WAV"));
    OSType code = 1;
    SuperString name;
    EXPECT_EQ(FSrGetExtensionType(song, &code, &name), 0);
    EXPECT_EQ(code, K(".wav"));
    EXPECT_EQ(std::string(name.utf8_cstr()), "Song.WAV");
    EXPECT_EQ(FSrGetExtensionType(song), K(".wav"));

    FSRef gone = song;
    std::filesystem::remove(i_home + "/Song.WAV");
    EXPECT_EQ(FSrGetExtensionType(gone, &code), -43);
    EXPECT_EQ(code, 0u);
    EXPECT_THROW(FSrGetExtensionType(gone), int);
}

TEST(Interpolation, CurvesRunFromTheFirstValueToTheSecond) {
    struct Case {
        double (*curve)(double, double, double, double, double);
        double value, expected;
    } const cases[] = {
        {Interp_Ease, 5, 5},       {Interp_Ease, 2.5, 10 * (3 - 2 * 0.25) * 0.0625},
        {Interp_Ease, -3, 0},      {Interp_Ease, 12, 10},
        {Interp_EaseIn, 5, 3.75},  {Interp_EaseIn, 20, 10},
        {Interp_EaseOut, 5, 6.25}, {Interp_EaseOut, -1, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.curve(0, 10, c.value, 0, 10), c.expected, 1e-12) << c.value;
    // Reversed bounds clamp the same way; equal bounds give the start.
    EXPECT_NEAR(Interp_Ease(0, 10, 5, 10, 0), 5, 1e-12);
    EXPECT_EQ(Interp_EaseOut(3, 10, 7, 4, 4), 3);

    EXPECT_FLOAT_EQ(LogInterp(0, 1, 1, 0, 1), 1);
    EXPECT_EQ(LogInterp(0, 1, 0, 0, 1), 0);
    EXPECT_NEAR(LogInterp(0, 1, 0.5, 0, 1), 0.1, 1e-6);
    // Not clamped: beyond the range it keeps rising.
    EXPECT_NEAR(LogInterp(0, 1, 2, 0, 1), 100, 1e-3);
    // Equal bounds take the value itself as the place.
    EXPECT_NEAR(LogInterp(0, 1, 0.5, 3, 3), 0.1, 1e-6);
}

TEST(BitCount, CountsTheSetBits) {
    struct Case {
        unsigned bits;
        unsigned count;
    } const cases[] = {{0, 0}, {1, 1}, {0x80000000u, 1}, {0xF0F0F0F0u, 16}, {0x12345678u, 13}, {0xFFFFFFFFu, 32}};
    for (const Case& c : cases) EXPECT_EQ(bitcount(c.bits), c.count) << std::hex << c.bits;
}

TEST(Rectangles, InTestsIntersectionAndCentringKeepsTheSize) {
    const Rect b{0, 0, 10, 10}; // top, left, bottom, right
    struct Case {
        Rect a;
        bool in;
    } const cases[] = {
        {{2, 2, 4, 4}, true},     // inside
        {{-5, -5, 1, 1}, true},   // overlapping a corner
        {{0, 10, 5, 20}, false},  // sharing only an edge
        {{5, 5, 5, 5}, true},     // empty, its point inside
        {{10, 5, 10, 5}, false},  // empty, on the excluded bottom edge
        {{20, 20, 30, 30}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(RectInRect(c.a, b), c.in) << c.a.top << "," << c.a.left;

    Rect inner{100, 100, 110, 110};
    CenterRectInRect(Rect{0, 0, 15, 15}, &inner);
    EXPECT_EQ(inner.top, 2);
    EXPECT_EQ(inner.left, 2);
    EXPECT_EQ(inner.bottom, 12);
    EXPECT_EQ(inner.right, 12);
    Rect wide{0, 0, 4, 21};
    CenterRectInRect(Rect{0, 0, 10, 10}, &wide);
    EXPECT_EQ(wide.left, -5); // sticks out on both sides, within one
    EXPECT_EQ(wide.right, 16);
    EXPECT_EQ(wide.top, 3);
}

} // namespace

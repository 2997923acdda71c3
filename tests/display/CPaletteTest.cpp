// Palettes: change counting, look-ups, the dictionary form and the built-in
// tables of "clut.xml".

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "display/CPalette.h"
#include "files/CFileRefMgr.h"
#include "foundation/CCFDictionary.h"
#include "support/TestHelpers.h"

namespace {

// Full-intensity colours in 16-bit channels.
const RGBColor kRed{0xFFFF, 0, 0}, kGreen{0, 0xFFFF, 0}, kBlue{0, 0, 0xFFFF};

// Builds an entry with its value field and colour.
ColorSpec Spec(short value, RGBColor c) {
    return ColorSpec{value, c};
}

TEST(CPaletteTest, ChangesAreCountedAndResizesStartAgain) {
    CPalette p(3);
    // A new palette starts its change count at 1; SetIndColor and changed() each add one, reaching
    // 3.
    EXPECT_EQ(p.GetChangeCount(), 1);
    p.SetIndColor(1, kRed);
    p.changed();
    EXPECT_EQ(p.GetChangeCount(), 3);
    p.resize(3);
    EXPECT_EQ(p.GetChangeCount(), 3) << "same size, no reset";
    // Resizing to another size resets the count to 1, keeps the old entries and adds black ones.
    p.resize(5);
    EXPECT_EQ(p.GetChangeCount(), 1);
    EXPECT_EQ(p[4], (RGBColor{0, 0, 0}));
    EXPECT_EQ(p[1], kRed);

    // Set resizes to 2, resetting the count to 1, then counts one change; entries keep their own
    // value fields.
    p.Set(std::vector<ColorSpec>{Spec(7, kGreen), Spec(8, kBlue)});
    EXPECT_EQ(p.size(), 2);
    EXPECT_EQ(p.GetChangeCount(), 2) << "reset by the resize, then one change";
    EXPECT_EQ(p.GetArray()[0].value, 7);

    CPalette sixteen(16);
    sixteen.changed();
    // clear keeps the size and resets the count to 1.
    sixteen.clear();
    EXPECT_EQ(sixteen.size(), 16);
    EXPECT_EQ(sixteen.GetChangeCount(), 1);

    CPalette copy(2);
    // Assignment carries the change count along with the entries.
    copy = p;
    EXPECT_TRUE(copy == p);
    EXPECT_EQ(copy.GetChangeCount(), 2);
    const ColorSpec specs[3] = {Spec(0, kBlue), Spec(0, kBlue), Spec(0, kRed)};
    copy.Set(specs, 3);
    EXPECT_EQ(copy.size(), 3);
    EXPECT_FALSE(copy == p);
}

TEST(CPaletteTest, AnEmptySetIsRefusedLeavingOneEntry) {
    CPalette empty;
    // An empty set asserts and leaves the palette with a single entry.
    EXPECT_NE(Capture([&] { empty.Set(std::vector<ColorSpec>{}); }).find("Assert Fail: 0,"),
              std::string::npos);
    EXPECT_EQ(empty.size(), 1);
    CPalette many(6);
    many.SetIndColor(0, kRed);
    Capture([&] { many.Set(std::vector<ColorSpec>{}); });
    EXPECT_EQ(many.size(), 1);
    // A larger palette keeps its first entry, and the shrink resets the count to 1.
    EXPECT_EQ(many[0], kRed);
    EXPECT_EQ(many.GetChangeCount(), 1);
}

TEST(CPaletteTest, LookUps) {
    CPalette p;
    p.Set(std::vector<ColorSpec>{Spec(0, kRed), Spec(0, kGreen), Spec(0, kRed),
                                 Spec(0, RGBColor{0x8000, 0x8000, 0}), Spec(0, RGBColor{0, 0x8000, 0x8000})});
    // Exact look-up returns the later of two equal entries, and -1 when none matches.
    EXPECT_EQ(p.GetColorIndex(kRed), 2) << "the later of two";
    EXPECT_EQ(p.GetColorIndex(kBlue), -1);
    EXPECT_EQ(p.GetColorClosestIndex(kRed), 2);
    // {0x4000, 0x8000, 0x4000} is 0x4000 off in two channels from both entry 3 and entry 4; the
    // earlier wins.
    EXPECT_EQ(p.GetColorClosestIndex(RGBColor{0x4000, 0x8000, 0x4000}), 3) << "the earlier of two equally near";
    EXPECT_EQ(p.GetColorClosestIndex(RGBColor{0x1000, 0x1000, 0xF000}), 4);
    // An empty palette has no nearest entry.
    EXPECT_EQ(CPalette().GetColorClosestIndex(kRed), -1);

    // A colour already present changes nothing.
    p.EnsureHasPaletteColor(kGreen);
    EXPECT_EQ(p[1], kGreen);
    const SInt32 count = p.GetChangeCount();
    p.GetArray()[4].value = 42;
    // Entry 4, both the nearest and the last, takes the new colour but keeps its value field 42,
    // and the count rises by one.
    p.EnsureHasPaletteColor(RGBColor{0, 0x7000, 0x9000});
    EXPECT_EQ(p[4], (RGBColor{0, 0x7000, 0x9000}));
    EXPECT_EQ(p.GetArray()[4].value, 42);
    EXPECT_EQ(p.GetChangeCount(), count + 1);

    // GetAsVec numbers values by position, whatever the stored value fields.
    const std::vector<ColorSpec> numbered = p.GetAsVec();
    EXPECT_EQ(numbered[4].value, 4);
    const QList<QRgb> qt = p.GetAs_QtPalette();
    ASSERT_EQ(qt.size(), 5);
    EXPECT_EQ(qt[3], qRgb(0x80, 0x80, 0));

    RGBColor out{};
    // An index out of range asserts and yields black.
    EXPECT_NE(Capture([&] { out = p[99]; }).find("i < size()"), std::string::npos);
    EXPECT_EQ(out, (RGBColor{0, 0, 0}));
}

TEST(CPaletteTest, DictionaryFormGoesThereAndBackIntoAnEmptyPaletteOnly) {
    CPalette p;
    p.Set(std::vector<ColorSpec>{Spec(3, kRed), Spec(4, RGBColor{1, 2, 3})});
    CCFDictionary dict(p.CopyAs_Dict(false));
    CPalette back;
    // Read back into an empty palette, the colours match but values become positions, so 3 reads
    // as 0.
    back.Set(dict.Get());
    EXPECT_TRUE(back == p);
    EXPECT_EQ(back.GetArray()[0].value, 0);

    CPalette sixteen(16);
    // A palette that is not empty ignores the dictionary, keeping 16 black entries.
    sixteen.Set(dict.Get());
    EXPECT_EQ(sixteen.size(), 16);
    EXPECT_EQ(sixteen[0], (RGBColor{0, 0, 0}));

    // With true, each colour is stored as a hex string.
    CCFDictionary hex(p.CopyAs_Dict(true));
    CFArrayRef texts = hex.GetAs_Array("array");
    ASSERT_EQ(CFArrayGetCount(texts), 2);
    EXPECT_EQ(SuperString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(texts, 0))).std_str(), "ffff0000");

    // Elements that are not colour dictionaries read as black.
    CCFDictionary odd;
    CCFArray array;
    array.push_back(SuperString("not a colour"));
    CCFDictionary noColour;
    array.push_back(static_cast<CFTypeRef>(noColour.Get()));
    odd.SetValue("array", static_cast<CFTypeRef>(array.Get()));
    CPalette blacks;
    blacks.Set(odd.Get());
    ASSERT_EQ(blacks.size(), 2);
    EXPECT_EQ(blacks[1], (RGBColor{0, 0, 0}));
}

TEST(CPaletteTest, BuiltInTablesComeFromClutXml) {
    // SONVI_RESOURCES must point at the resources for this test; it is saved to be restored.
    const char* resources = std::getenv("SONVI_RESOURCES");
    ASSERT_TRUE(resources && *resources);
    const std::string saved = resources;

    // Missing: the status is thrown and nothing is cached.
    QTemporaryDir empty;
    setenv("SONVI_RESOURCES", empty.path().toUtf8().constData(), 1);
    // The file manager is disposed so the changed resources path is read afresh.
    CFileRefMgr::DisposeForTesting();
    // With clut.xml missing, the look-up throws status -43.
    EXPECT_EQ(ThrownStatus([] { GetIndClutColor(128, 0); }), -43);

    setenv("SONVI_RESOURCES", saved.c_str(), 1);
    CFileRefMgr::DisposeForTesting();
    // After restoring the path the table loads, so the failed attempt left nothing cached.
    EXPECT_EQ(GetIndClutColor(128, 0), (RGBColor{0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(GetIndClutColor(128, 15), (RGBColor{0, 0, 0}));
    EXPECT_EQ(GetIndClutColor(129, 255), (RGBColor{0x1111, 0x1111, 0x1111}));
    RGBColor other{1, 1, 1};
    // Table 130 is out of range: an assertion, and black is returned.
    EXPECT_NE(Capture([&] { other = GetIndClutColor(130, 0); }).find("clutID >= 0 && clutID < kMaxPalettes"),
              std::string::npos);
    EXPECT_EQ(other, (RGBColor{0, 0, 0}));
    // Table 128 has 16 entries, so index 16 asserts.
    EXPECT_NE(Capture([&] { other = GetIndClutColor(128, 16); }).find("index < size()"), std::string::npos);
}

} // namespace

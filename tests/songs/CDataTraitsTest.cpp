/*
 * Compares every CMetaManager key descriptor with a hand-kept table of type, title, flags, cell
 * kind, widths and display traits. It then checks the registry's key lists, price aliases,
 * descriptors made on demand for unknown keys, creation from several threads at once, and the
 * singer-ID preference. It also covers default values, reading CF values of an unexpected type or
 * extreme size, integer texts and popup menu mappings. The fixture builds the registry with
 * PreAllocate before each test and calls PostDispose after it, so a test may rebuild the registry.
 * Display words in the table become expectations through Has and through substring parsing of the
 * text and default entries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FourCharCodes.h"
#include "foundation/SS_TimeType.h"
#include "foundation/SystemFacts.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"

namespace {

// Turns a four-character literal into the UInt32 key the registry is indexed by.
UInt32 Key(const char* text) {
    return CharToOSType(text);
}

// The key table as the product documents it, transcribed by hand: key, type,
// English title, flags, cell, default width / maximum width, display.
// Display words: right, left, numeric, icon, date (relative date display),
// text "x" (default text), default n (default value).
struct ExpectedKey {
    const char* key;
    const char* type;
    const char* title;
    // Compared as a whole with GetFlags; only the kTrait_Editable bit is read out on its own, in
    // the editable-property check.
    UInt32 flags;
    const char* cell;
    UInt16 width;
    UInt16 maxWidth;
    const char* display;
};

// EveryKeyMatchesTheTable checks each row in turn. qZ7w is an unknown key, so its row expects the
// "* key" title and 0x0500 flags that LookupsAndUnknownKeys also expects of zQx9.
const ExpectedKey kExpected[] = {
    // The fixed list.
    {"name", "string", "Song Name", 0x0073, "custom", 120, 1000, "icon"},
    {"arts", "string", "Artist", 0x0073, "custom", 80, 1000, ""},
    {"albm", "string", "Album", 0x0073, "custom", 120, 1000, ""},
    {"genr", "string", "Genre", 0x0033, "custom", 100, 1000, ""},
    {"SUBg", "string", "Sub Genre", 0x0083, "custom", 100, 1000, ""},
    {"bRat", "string", "Bit Rate", 0x0083, "custom", 90, 1000, ""},
    {"cmmt", "string", "Comment", 0x0833, "custom", 120, 1000, ""},
    {"cust", "string", "Custom", 0x0083, "custom", 120, 1000, ""},
    {"Snam", "string", "Sort Name", 0x0083, "custom", 120, 1000, ""},
    {"Sart", "string", "Sort Artist", 0x0083, "custom", 120, 1000, ""},
    {"Salb", "string", "Sort Album", 0x0083, "custom", 120, 1000, ""},
    {"keyw", "string", "Keywords", 0x0083, "custom", 120, 1000, ""},
    {"soft", "string", "* Software", 0x1000, "text", 120, 1000, ""},
    {"wrtr", "string", "Writer", 0x0083, "custom", 80, 1000, ""},
    {"cprt", "string", "Copyright", 0x0883, "custom", 100, 1000, ""},
    {"piIx", "int", "PLI", 0x0002, "custom", 70, 1000, "right, numeric"},
    {"stIx", "int", "#", 0x1000, "custom", 70, 1000, "right, numeric"},
    {"Duet", "bool", "Duet", 0x0082, "check box", 60, 60, ""},
    {"DueS", "string", "Duet Comment", 0x0083, "custom", 120, 1000, ""},
    {"dl  ", "bool", "* Download", 0x0100, "check box", 80, 1000, ""},
    {"strm", "bool", "* Stream", 0x0100, "check box", 80, 1000, ""},
    {"Tier", "string", "* Tier", 0x0100, "text", 100, 1000, ""},
    {"Twrl", "bool", "* Twirled", 0x0580, "check box", 60, 60, ""},
    {"Lang", "string", "Language", 0x1083, "custom", 70, 1000, ""},
    {"Dimz", "string", "Dimensions", 0x0082, "text", 70, 1000, ""},
    {"Keyc", "string", "Key", 0x0083, "custom", 70, 1000, ""},
    {"cent", "float", "Cents", 0x0081, "custom", 70, 1000, ""},
    {"KeCH", "string", "Key Changes", 0x0081, "custom", 100, 1000, ""},
    {"volm", "float", "Volume", 0x0081, "custom", 70, 1000, "text \"-\""},
    {"rtng", "int", "Rating", 0x0090, "custom", 89, 89, "numeric, default 255"},
    {"Coop", "bool", "* Main Thread", 0x0580, "check box", 60, 60, ""},
    {"Muxd", "bool", "* Must Demux", 0x0580, "check box", 60, 60, ""},
    {"mPip", "int", "Push / Pull", 0x0511, "custom", 70, 100, "numeric"},
    {"mPsh", "int", "* Push Level", 0x0501, "custom", 70, 100, "numeric"},
    {"siID", "int", "* Singer ID", 0x0500, "custom", 70, 1000, "numeric"},
    {"plID", "int", "* Playlist ID", 0x0100, "custom", 70, 1000, "numeric"},
    {"sPLI", "int", "* Singer PLI", 0x1500, "custom", 70, 1000, "numeric"},
    {"sTid", "int", "* Temp Store Playlist ID", 0x0100, "custom", 70, 1000, "numeric"},
    {"Frmt", "string", "Format", 0x0012, "text", 80, 1000, ""},
    {"SRCE", "string", "* Source", 0x0501, "custom", 70, 1000, ""},
    {"cryr", "int", "Year", 0x0033, "custom", 80, 100, "numeric"},
    {"ORyr", "int", "Original Year", 0x0082, "custom", 95, 1000, "numeric"},
    {"tsng", "int", "# Sung", 0x0011, "custom", 70, 1000, "right, numeric, text \"0\""},
    {"cstN", "int", "Custom Number", 0x0081, "custom", 30, 1000, "right, numeric, text \"0\""},
    {"Date", "date", "Date", 0x0012, "date", 80, 1000, "right, date"},
    {"DAdd", "date", "Date Added", 0x0010, "date", 80, 1000, "right, date"},
    {"PLME", "bool", "Play", 0x0082, "check box", 60, 60, ""},
    {"nCDG", "bool", "* No Video", 0x0510, "check box", 60, 60, ""},
    {"SNGR", "string", "Singer", 0x0042, "custom", 120, 1000, "icon"},
    {"nick", "string", "Singer Nickname", 0x1003, "custom", 120, 1000, "icon"},
    {"Bio ", "string", "Bio", 0x0083, "custom", 120, 1000, ""},
    {"bpm ", "int", "BPM", 0x0083, "custom", 70, 1000, "numeric"},
    {"TMPO", "float", "Tempo", 0x0011, "custom", 70, 1000, "text \"1.00\", default 1"},
    {"PSNT", "bool", "Here", 0x0000, "check box", 60, 100, ""},
    {"sgKJ", "bool", "KJ", 0x0000, "check box", 60, 100, ""},
    {"pStt", "bool", "* Sort To Top", 0x0500, "check box", 60, 100, ""},
    {"swrt", "string", "Song Writer", 0x0083, "custom", 100, 1000, ""},
    {"gndr", "string", "Gender", 0x0083, "custom", 100, 1000, ""},
    {"cpsr", "string", "Composer", 0x0083, "custom", 100, 1000, ""},
    {"pbls", "string", "Manufacturer", 0x0083, "custom", 100, 1000, ""},
    {"ORpb", "string", "Original Publisher", 0x0083, "custom", 120, 1000, ""},
    {"aDur", "string", "Actual Duration", 0x1081, "custom", 100, 1000, ""},
    {"pDrn", "int", "* Preview Duration", 0x0500, "custom", 100, 1000, "numeric"},
    {"ssNd", "int", "* Skip Silence End", 0x0580, "custom", 100, 1000, "numeric"},
    {"rdtn", "string", "Rendition", 0x00c3, "custom", 100, 1000, ""},
    {"bVoc", "bool", "Backing Vocals", 0x0082, "check box", 100, 1000, ""},
    {"lVoc", "bool", "Lead Vocals", 0x0082, "check box", 100, 1000, ""},
    {"cBak", "string", "Background", 0x0081, "custom", 100, 1000, ""},
    {"Expl", "bool", "Explicit", 0x0082, "check box", 100, 1000, ""},
    {"Sfs0", "file", "File: Audio", 0x0410, "text", 350, 4000, ""},
    {"Sfs1", "file", "File: Video", 0x0410, "text", 350, 4000, ""},
    {"Sfs2", "file", "File: Zip", 0x0410, "text", 350, 4000, ""},
    {"Sfs3", "file", "File: Cached Audio", 0x0500, "text", 350, 4000, ""},
    {"Sfs4", "file", "File: Cached Video", 0x0500, "text", 350, 4000, ""},
    {"Sfs5", "file", "File: Meta Data XML", 0x0400, "text", 350, 4000, ""},
    {"Sfs6", "file", "* File: CD Audio", 0x0500, "text", 350, 4000, ""},
    {"Sfs7", "file", "* File: CD Video", 0x0500, "text", 350, 4000, ""},
    {"Sfs8", "file", "* File: Unpack", 0x0500, "text", 350, 4000, ""},
    {"Sfs9", "file", "* File: Temp ZIP", 0x0500, "text", 350, 4000, ""},
    {"Sf10", "file", "File: Project", 0x0490, "text", 350, 4000, ""},
    {"Sf11", "file", "File: Launch", 0x0490, "text", 350, 4000, ""},
    {"StrN", "string", "Store Name", 0x1082, "custom", 120, 1000, "icon"},
    {"SNmS", "int", "Total Songs", 0x1000, "custom", 100, 1000, "numeric"},
    {"sURL", "string", "Web Site", 0x0000, "text", 400, 1000, ""},
    {"stor", "int", "* Store ID", 0x0500, "custom", 100, 1000, "numeric"},
    {"sCRC", "string", "* Store Song CRC", 0x0500, "text", 200, 1000, ""},
    {"sRCh", "bool", "* Store Song Re-cache", 0x0500, "check box", 100, 1000, ""},
    {"Smpl", "string", "* Sample Code", 0x0500, "text", 100, 1000, ""},
    {"stmR", "string", "* Streaming URL", 0x0500, "text", 70, 1000, ""},
    {"purc", "bool", "Purchased", 0x0082, "check box", 80, 1000, ""},
    {"iKDN", "bool", "* KDN", 0x0180, "check box", 80, 1000, ""},
    {"CplP", "bool", "", 0x0500, "text", 70, 1000, ""},
    {"PlaP", "bool", "", 0x0500, "text", 70, 1000, ""},
    {"Rcnt", "bool", "Recent", 0x0082, "check box", 80, 1000, ""},
    {"SsID", "int", "* Store Song ID", 0x0500, "custom", 70, 1000, "numeric"},
    {"ScID", "int", "* Store custom ID", 0x0500, "custom", 70, 1000, "numeric"},
    {"spRL", "string", "* Song Page URL", 0x0501, "custom", 70, 1000, ""},
    {"sNSL", "bool", "No Lyrics", 0x0082, "check box", 80, 1000, ""},
    {"igRS", "bool", "Ignore Error Correction", 0x0082, "check box", 60, 1000, ""},
    {"Spas", "string", "* Singer PW", 0x0588, "text", 66, 1000, ""},
    {"SmsB", "bool", "Enable SMS", 0x0082, "check box", 60, 160, ""},
    {"SmsN", "string", "SMS Number", 0x0003, "custom", 120, 300, ""},
    // Keys with classes of their own: their default width stays 70.
    {"soID", "int", "Song ID", 0x0012, "custom", 70, 300, "right, numeric"},
    {"Msng", "bool", "Missing", 0x0010, "check box", 70, 120, ""},
    {"vChn", "int", "Lead Vocal Channel", 0x0014, "popup", 70, 300, ""},
    {"PICH", "int", "Key Adjust", 0x0094, "popup", 70, 300, ""},
    {"colr", "int", "Label", 0x0086, "custom", 70, 300, ""},
    {"Slip", "float", "Slip", 0x0081, "custom", 70, 300, "left"},
    {"gChn", "int", "Graphic Channels", 0x0014, "popup", 70, 300, "default 3"},
    {"drtn", "int", "Duration", 0x0010, "custom", 70, 300, "right, numeric"},
    {"strt", "int", "* CD Block Start", 0x0510, "custom", 70, 300, "right, numeric"},
    {"trak", "int", "Track #", 0x0073, "custom", 70, 300, "right, numeric"},
    {"SmsC", "int", "SMS Carrier", 0x0014, "popup", 70, 300, ""},
    {"SmsR", "int", "SMS Region", 0x0014, "popup", 70, 300, ""},
    {"prod", "dict", "* Producer Data", 0x0780, "text", 70, 300, ""},
    {"meSt", "dict", "* Media Stream Data", 0x0580, "text", 70, 300, ""},
    {"cavD", "data", "* CAVS Data", 0x0500, "text", 70, 300, ""},
    {"cavT", "int", "* CAVS File Type", 0x0500, "custom", 70, 300, "numeric"},
    {"cMfl", "int", "* CopyMetaFlags", 0x0500, "custom", 70, 1000, "numeric"},
    {"pUSD", "string", "Price", 0x0006, "custom", 70, 400, ""},
    {"pTRI", "string", "* Purchase Code", 0x2500, "custom", 70, 300, "right, numeric"},
    {"Tsrt", "int", "Trim Start", 0x0081, "custom", 70, 300, "right, numeric"},
    {"Tend", "int", "Trim End", 0x0081, "custom", 70, 300, "right, numeric"},
    {"SIZE", "int", "Size", 0x0010, "custom", 70, 300, "numeric"},
    // Known to the constructor, made on first use.
    {"ALFA", "data", "* Alpha", 0x0500, "check box", 80, 1000, ""},
    {"cCCn", "string", "* cCCn", 0x0500, "text", 70, 1000, ""},
    {"cCEx", "string", "* cCEx", 0x0500, "text", 70, 1000, ""},
    {"cCTy", "int", "* cCTy", 0x0500, "custom", 70, 1000, "numeric"},
    {"cCVV", "string", "* cCVV", 0x0500, "text", 70, 1000, ""},
    {"cCXm", "string", "* cCXm", 0x0500, "text", 70, 1000, ""},
    {"cCXy", "string", "* cCXy", 0x0500, "text", 70, 1000, ""},
    {"cCfS", "string", "* cCfS", 0x0500, "text", 70, 1000, ""},
    {"cCoS", "string", "* cCoS", 0x0500, "text", 70, 1000, ""},
    {"cCon", "int", "* cCon", 0x0500, "custom", 70, 1000, "numeric"},
    {"cCty", "string", "* cCty", 0x0500, "text", 70, 1000, ""},
    {"cEml", "string", "* cEml", 0x0500, "text", 70, 1000, ""},
    {"cFNm", "string", "* cFNm", 0x0500, "text", 70, 1000, ""},
    {"cLNm", "string", "* cLNm", 0x0500, "text", 70, 1000, ""},
    {"cPhn", "string", "* cPhn", 0x0500, "text", 70, 1000, ""},
    {"cSr2", "string", "* cSr2", 0x0500, "text", 70, 1000, ""},
    {"cSrt", "string", "* cSrt", 0x0500, "text", 70, 1000, ""},
    {"cStA", "string", "* cStA", 0x0500, "text", 70, 1000, ""},
    {"cStI", "int", "* cStI", 0x0500, "custom", 70, 1000, "numeric"},
    {"cSte", "string", "* cSte", 0x0500, "text", 70, 1000, ""},
    {"cZip", "string", "* cZip", 0x0500, "text", 70, 1000, ""},
    // Any other key: its type comes with its first value.
    {"qZ7w", "none", "* qZ7w", 0x0500, "text", 70, 1000, ""},
    {"xxxx", "string", "", 0x0000, "text", 70, 1000, ""},
};

// Maps the table's cell word to the browser property type the descriptor must carry; any word not
// listed, including "text", means a text cell.
OSType CellCode(const std::string& cell) {
    if (cell == "custom") return kDataBrowserCustomType;
    if (cell == "check box") return kDataBrowserCheckboxType;
    if (cell == "date") return kDataBrowserDateTimeType;
    if (cell == "popup") return kDataBrowserPopupMenuType;
    return kDataBrowserTextType;
}

// A plain substring search, so one display string such as "right, numeric" can answer yes to
// several words.
bool Has(const std::string& display, const char* word) {
    return display.find(word) != std::string::npos;
}

// Each test starts from a registry freshly built by PreAllocate and ends with PostDispose, so
// changes such as a rebuild with a new preference or newly met keys are not meant to carry into
// the next test.
class MetaRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { CMetaManager::PreAllocate(); }
    void TearDown() override { CMetaManager::PostDispose(); }
};

TEST_F(MetaRegistryTest, EveryKeyMatchesTheTable) {
    // The list font is the reference: non-numeric columns must carry its font and flags, while
    // numeric ones use font 4, other flags and a size one smaller.
    ControlFontStyleRec listFont;
    CMeta::GetFontStyle(&listFont);
    EXPECT_EQ(listFont.flags, 0x02C4);
    EXPECT_EQ(listFont.font, 1);
    for (const ExpectedKey& row : kExpected) {
        SCOPED_TRACE(row.key);
        CDataTraits* traitsP = CMetaManager::GetTraits(Key(row.key));
        ASSERT_NE(traitsP, nullptr);
        const std::string display = row.display;
        const auto& desc = traitsP->GetDesc();
        EXPECT_EQ(traitsP->GetKey(), Key(row.key));
        EXPECT_EQ(traitsP->GetType(), CData::StringToValType(row.type));
        EXPECT_EQ(traitsP->GetTitle(), SuperString(row.title));
        EXPECT_EQ(traitsP->GetFlags(), row.flags);
        // The table's cell word must match the browser property type set in the descriptor.
        EXPECT_EQ(desc.propertyDesc.propertyType, CellCode(row.cell));
        EXPECT_EQ(traitsP->GetDefaultWidth(), row.width);
        EXPECT_EQ(desc.headerBtnDesc.maximumWidth, row.maxWidth);
        // Every key has the same minimum width of 15.
        EXPECT_EQ(desc.headerBtnDesc.minimumWidth, 15);

        // Justification comes from "right" or "left" in the display words; a row naming neither
        // expects 0.
        SInt16 just = Has(display, "right") ? kTextJustRight : Has(display, "left") ? kTextJustLeft : 0;
        EXPECT_EQ(desc.headerBtnDesc.btnFontStyle.just, just);
        const bool numeric = Has(display, "numeric");
        EXPECT_EQ(desc.headerBtnDesc.btnFontStyle.font, numeric ? 4 : 1);
        EXPECT_EQ(desc.headerBtnDesc.btnFontStyle.flags, numeric ? 0x0245 : 0x02C4);
        EXPECT_EQ(desc.headerBtnDesc.btnFontStyle.size, listFont.size - (numeric ? 1 : 0));
        // SRCE has an icon although its row names none, so it is the one exception added by hand;
        // the next check still expects no title offset for it.
        EXPECT_EQ(traitsP->HasIcon(), Has(display, "icon") || std::string(row.key) == "SRCE");
        // A nonzero title offset goes with exactly those rows whose display names an icon.
        EXPECT_EQ(desc.headerBtnDesc.titleOffset != 0, Has(display, "icon"));
        // Only rows with "date" in their display show dates relative to today.
        EXPECT_EQ((desc.propertyDesc.propertyFlags & kDataBrowserRelativeDateTime) != 0,
                  Has(display, "date"));
        // Bits 0x70000 must be set in every key's property flags, whatever else is set.
        EXPECT_EQ(desc.propertyDesc.propertyFlags & 0x70000u, 0x70000u);
        // The browser's editable flag must follow the trait's kTrait_Editable bit exactly.
        EXPECT_EQ((desc.propertyDesc.propertyFlags & kDataBrowserPropertyIsEditable) != 0,
                  (row.flags & kTrait_Editable) != 0);

        std::string text;
        size_t at = display.find("text \"");
        // at + 6 skips the six characters of `text "`, and the length runs up to the next quote.
        // For `text "1.00", default 1` this yields 1.00; rows without the word expect an empty
        // default string.
        if (at != std::string::npos) text = display.substr(at + 6, display.find('"', at + 6) - at - 6);
        EXPECT_EQ(traitsP->DefaultString(), SuperString(text.c_str()));

        // The value made without a CF value is the default: the display's
        // "default n", else 0, false, empty or null.
        at = display.find("default ");
        // at + 8 skips "default ", and stod reads the number that follows: "numeric, default 255"
        // gives 255, and "text \"1.00\", default 1" gives 1. Rows without the word expect 0.
        const double n = at == std::string::npos ? 0 : std::stod(display.substr(at + 8));
        // xxxx, untyped and file keys have their descriptors checked above, but no value is built
        // for them here.
        if (std::string(row.key) == "xxxx" || !std::strcmp(row.type, "none") ||
            !std::strcmp(row.type, "file"))
            continue;
        // Built without a CF value, the new value must hold the key's default; whichever branch
        // below matches its class checks that default.
        CData* valueP = traitsP->NewCData(nullptr);
        ASSERT_NE(valueP, nullptr);
        // A null date equals nothing, not even the null default.
        EXPECT_EQ(traitsP->IsDefaultValue(valueP), std::strcmp(row.type, "date") != 0);
        // Integer and float defaults must also agree with the traits' own DefaultInteger and
        // DefaultFloat, for example 255 for rtng, 3 for gChn and 1.0 for TMPO.
        if (auto* intP = dynamic_cast<CData_Integer*>(valueP)) {
            EXPECT_EQ(intP->Get(), long(n));
            EXPECT_EQ(traitsP->DefaultInteger(), long(n));
        } else if (auto* floatP = dynamic_cast<CData_Float*>(valueP)) {
            EXPECT_DOUBLE_EQ(floatP->Get(), n);
            EXPECT_DOUBLE_EQ(traitsP->DefaultFloat(), n);
        } else if (auto* boolP = dynamic_cast<CData_Bool*>(valueP)) {
            EXPECT_EQ(boolP->Get(), kBoolValue_False);
        } else if (auto* stringP = dynamic_cast<CData_String*>(valueP)) {
            EXPECT_EQ(SuperString(stringP->Get()), SuperString());
        } else if (auto* dateP = dynamic_cast<CData_Date*>(valueP)) {
            EXPECT_EQ(dateP->Get(), nullptr);
        } else if (auto* dictP = dynamic_cast<CData_Dict*>(valueP)) {
            EXPECT_EQ(dictP->Get(), nullptr);
        } else if (auto* dataP = dynamic_cast<CData_CFData*>(valueP)) {
            EXPECT_EQ(dataP->Get(), nullptr);
        } else {
            // A value of none of the listed classes fails the row.
            ADD_FAILURE() << "no value of the key's type";
        }
        valueP->Release();
    }
}

TEST_F(MetaRegistryTest, KeyListsHoldThePreallocatedKeysByTitle) {
    CMetaManager* managerP = CMetaManager::Get();
    ASSERT_NE(managerP, nullptr);
    // The registry starts with 124 keys; keys met later are added by GetTraits.
    ASSERT_EQ(managerP->i_allKeys.size(), 124u);
    std::set<UInt32> unique(managerP->i_allKeys.begin(), managerP->i_allKeys.end());
    // Copying into a set catches duplicates: 124 distinct keys means no key was listed twice.
    EXPECT_EQ(unique.size(), 124u);
    // Keys without a title first, then by title in the system string order.
    for (size_t i = 1; i < managerP->i_allKeys.size(); ++i) {
        // A pair fails only when a titled key sorts before the key ahead of it; an untitled key is
        // not checked against its neighbour.
        SuperString a = CMetaManager::GetTraits(managerP->i_allKeys[i - 1])->GetTitle();
        SuperString b = CMetaManager::GetTraits(managerP->i_allKeys[i])->GetTitle();
        EXPECT_FALSE(CFStringLess(b.ref(), a.ref(), false) && !b.empty()) << a.c_str() << " / " << b.c_str();
    }
    // The first key in the list has no title.
    EXPECT_TRUE(CMetaManager::GetTraits(managerP->i_allKeys[0])->GetTitle().empty());
    // No internal key may appear among the column keys.
    for (UInt32 key : managerP->i_columnKeys)
        EXPECT_FALSE(CMetaManager::GetTraits(key)->HasFlag(kTrait_Internal)) << OSTypeToString(key).c_str();
    size_t internal = 0;
    for (UInt32 key : managerP->i_allKeys) internal += CMetaManager::GetTraits(key)->HasFlag(kTrait_Internal);
    // The column count must equal the number of non-internal keys, so every key that is not
    // internal gets a column.
    EXPECT_EQ(managerP->i_columnKeys.size() + internal, 124u);
    // With "Show Singer ID" off the singer ID is no column.
    EXPECT_EQ(std::count(managerP->i_columnKeys.begin(), managerP->i_columnKeys.end(), Key("siID")), 0);
}

TEST_F(MetaRegistryTest, LookupsAndUnknownKeys) {
    CDataTraits* priceP = CMetaManager::GetTraits(Key("pUSD"));
    // Each alias key returns the very same descriptor object as pUSD, not a copy.
    EXPECT_EQ(CMetaManager::GetTraits(Key("USDs")), priceP);
    EXPECT_EQ(CMetaManager::GetTraits(Key("USDb")), priceP);
    EXPECT_EQ(CMetaManager::GetTraits(Key("USDf")), priceP);

    // FindTraits only looks up a key; GetTraits creates a descriptor for an unknown key, and after
    // that FindTraits finds it too.
    EXPECT_FALSE(CData::FindTraits(Key("zQx9")));
    CDataTraits* newP = CMetaManager::GetTraits(Key("zQx9"));
    EXPECT_TRUE(CData::FindTraits(Key("zQx9")));
    EXPECT_EQ(newP->GetTitle(), SuperString("* zQx9"));
    EXPECT_EQ(newP->GetFlags(), 0x0500u);
    EXPECT_EQ(newP->GetType(), CData::ValType_NONE);
    auto& columns = CMetaManager::Get()->i_columnKeys;
    // A key made on demand is given no column.
    EXPECT_EQ(std::count(columns.begin(), columns.end(), Key("zQx9")), 0);

    // The first value decides the type; a later value of another CF type is
    // still made with it.
    CFNumberRef seven = CFNumberCreateWithLong(7);
    // The CF type of the first value, a number, fixes the descriptor's type as integer.
    CData* firstP = newP->NewCData(seven);
    EXPECT_EQ(newP->GetType(), CData::ValType_INTEGER);
    // Later values follow the fixed type, so the string "12" is read as the integer 12 rather than
    // kept as text.
    CData* laterP = newP->NewCData(CFSTR("12"));
    ASSERT_NE(dynamic_cast<CData_Integer*>(laterP), nullptr);
    EXPECT_EQ(dynamic_cast<CData_Integer*>(laterP)->Get(), 12);
    firstP->Release();
    laterP->Release();
    CFRelease(seven);
}

TEST_F(MetaRegistryTest, KeysMetOnSeveralThreadsAtOnceGetOneDescriptorEach) {
    // Keys read from files arrive on workers while others look keys up.
    constexpr int kThreads = 4;
    constexpr UInt32 kFirst = 0x71000000; // 'q' followed by bytes no table uses
    constexpr int kKeys = 300;
    // Each thread writes only its own vector, so the results need no locking and are compared only
    // after every join.
    std::vector<std::vector<CDataTraits*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread walks the same 300 new keys in the same order, so threads race to create
        // each descriptor.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kKeys; ++i) {
                seen[t].push_back(CMetaManager::GetTraits(kFirst + UInt32(i)));
                // Between creations, each thread also reads a known key and looks up a key from
                // the far end of the range, which another thread may or may not have created yet.
                CMetaManager::GetTraits(Key("arts"));
                CMetaManager::FindTraits(kFirst + UInt32(kKeys - 1 - i));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Each thread must have received the same descriptor pointer for each key, meaning no key got
    // two descriptors.
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
    // Later lookups keep returning the descriptor that was handed out during the race.
    for (int i = 0; i < kKeys; ++i) EXPECT_EQ(CMetaManager::GetTraits(kFirst + UInt32(i)), seen[0][i]);
}

TEST_F(MetaRegistryTest, ShowSingerIDMakesTheSingerIDSearchable) {
    std::unique_ptr<CPreferences> ownPrefs;
    // If no preferences object exists yet, one is made here and the unique_ptr destroys it when
    // the test ends; Get must then return it.
    if (!CPreferences::Get()) ownPrefs = std::make_unique<CPreferences>();
    CPreferences* prefsP = CPreferences::Get();
    ASSERT_NE(prefsP, nullptr);
    bool old = prefsP->GetAs_Bool("Show Singer ID", false);
    prefsP->SetValue("Show Singer ID", true);
    // The registry is rebuilt after the preference changes, so the new descriptors are made with
    // it on.
    CMetaManager::PostDispose();
    CMetaManager::PreAllocate();
    // With the preference on, siID and sPLI carry flags that differ from the table's 0x0500 and
    // 0x1500.
    EXPECT_EQ(CMetaManager::GetTraits(Key("siID"))->GetFlags(), 0x0402u);
    EXPECT_EQ(CMetaManager::GetTraits(Key("sPLI"))->GetFlags(), 0x1402u);
    auto& columns = CMetaManager::Get()->i_columnKeys;
    EXPECT_EQ(std::count(columns.begin(), columns.end(), Key("siID")), 1);
    // Restores the earlier preference value so that later rebuilds see it as before.
    prefsP->SetValue("Show Singer ID", old);
}

TEST_F(MetaRegistryTest, DefaultsOfNewValues) {
    // The reference dynamic_cast throws std::bad_cast if the key's new value is not a
    // CData_Integer, which fails the test.
    auto intValue = [](const char* key) {
        CData* valueP = CMetaManager::GetTraits(Key(key))->NewCData(nullptr);
        long n = dynamic_cast<CData_Integer&>(*valueP).Get();
        valueP->Release();
        return n;
    };
    EXPECT_EQ(intValue("rtng"), 255);
    EXPECT_EQ(intValue("gChn"), 3);
    EXPECT_EQ(intValue("trak"), 0);
    CData* tempoP = CMetaManager::GetTraits(Key("TMPO"))->NewCData(nullptr);
    EXPECT_DOUBLE_EQ(dynamic_cast<CData_Float&>(*tempoP).Get(), 1.0);
    tempoP->Release();

    CDataTraits* nameP = CMetaManager::GetTraits(Key("name"));
    // IsDefaultValue answers false for a null CData and a null CF value alike, even though name's
    // default is the empty string.
    EXPECT_FALSE(nameP->IsDefaultValue(static_cast<CData*>(nullptr)));
    EXPECT_FALSE(nameP->IsDefaultValue(static_cast<CFTypeRef>(nullptr)));
    // An empty CFString counts as name's default, while any text does not.
    EXPECT_TRUE(nameP->IsDefaultValue(CFSTR("")));
    EXPECT_FALSE(nameP->IsDefaultValue(CFSTR("Song")));
    EXPECT_TRUE(CMetaManager::GetTraits(Key("Duet"))->IsDefaultValue(kCFBooleanFalse));
    EXPECT_FALSE(CMetaManager::GetTraits(Key("Duet"))->IsDefaultValue(kCFBooleanTrue));
    CFNumberRef n255 = CFNumberCreateWithLong(255);
    // 255 is a default only for rtng; for trak, whose default is 0, it is not.
    EXPECT_TRUE(CMetaManager::GetTraits(Key("rtng"))->IsDefaultValue(n255));
    EXPECT_FALSE(CMetaManager::GetTraits(Key("trak"))->IsDefaultValue(n255));
    CFRelease(n255);
}

TEST_F(MetaRegistryTest, ValuesOfTheWrongCFTypeAreNeverMisread) {
    // A sidecar may hold any CF type under a key: a number under a string
    // key becomes its text, a string under a date key the null date.
    CFNumberRef n42 = CFNumberCreateWithLong(42);
    // A number under a string key becomes its text, so the value shows "42".
    CData* nameP = CMetaManager::GetTraits(Key("name"))->NewCData(n42);
    EXPECT_EQ(nameP->GetCachedStr(), SuperString("42"));
    nameP->Release();
    CFRelease(n42);
    // A string under a date key is not parsed into a date; the value holds the null date.
    CData* dateP = CMetaManager::GetTraits(Key("Date"))->NewCData(CFSTR("yesterday"));
    EXPECT_EQ(dynamic_cast<CData_Date&>(*dateP).Get(), nullptr);
    dateP->Release();
    CData* dictP = CMetaManager::GetTraits(Key("prod"))->NewCData(CFSTR("not a dict"));
    EXPECT_EQ(dynamic_cast<CData_Dict&>(*dictP).Get(), nullptr);
    dictP->Release();
}

TEST_F(MetaRegistryTest, NumbersAtTheEndsOfTheirRangeAreReadWhole) {
    // The largest integer under a real key is kept as the nearest real, and
    // a real beyond the integers under an integer key as the largest integer.
    const SInt64 max64 = std::numeric_limits<SInt64>::max();
    CFNumberRef huge = CFNumberCreate(kCFNumberSInt64Type, &max64);
    CData* tempoP = CMetaManager::GetTraits(Key("TMPO"))->NewCData(huge);
    // 9223372036854775807.0 as a double literal is 2^63, the nearest double to the largest SInt64,
    // so the float holds exactly that.
    EXPECT_EQ(dynamic_cast<CData_Float&>(*tempoP).Get(), 9223372036854775807.0);
    tempoP->Release();
    CFRelease(huge);

    const double far = 1e300;
    CFNumberRef real = CFNumberCreate(kCFNumberFloat64Type, &far);
    CData* yearP = CMetaManager::GetTraits(Key("cryr"))->NewCData(real);
    // 1e300 exceeds every long, so the value is clamped to the largest long rather than wrapped or
    // truncated.
    EXPECT_EQ(dynamic_cast<CData_Integer&>(*yearP).Get(), std::numeric_limits<long>::max());
    yearP->Release();
    CFRelease(real);
}

TEST_F(MetaRegistryTest, IntegerTexts) {
    // The rows fit 75 counts per second, rounded to nearest: 13875 / 75 = 185 s = 3:05, 37 / 75 ≈
    // 0.49 s shows 0:00, 38 / 75 ≈ 0.51 s shows 0:01, and 4500 / 75 = 60 s = 1:00. SIZE divides by
    // 1024: 1536 is "1.5 K" and 1048576 is "1 MB". Zero and negative sizes show "-".
    struct Row {
        const char* key;
        long value;
        SuperString text;
    } rows[] = {
        {"trak", 0, "-"},
        {"trak", 7, "7"},
        {"SIZE", 0, "-"},
        {"SIZE", -5, "-"}, // a broken size from a file
        {"SIZE", 1536, "1.5 K"},
        {"SIZE", 1048576, "1 MB"},
        {"drtn", 13875, "3:05"},
        {"drtn", 37, "0:00"},
        {"drtn", 38, "0:01"},
        {"strt", 4500, "1:00"},
        {"rtng", 60, "60"},
        // Trims in 1/300 s: minutes, seconds, frames, then the quarter frame.
        {"Tsrt", 0, "00:00:00.0"},
        {"Tend", 45123, "02:30:30.3"},
    };
    // Tend traced: 45123 = 2·18000 + 30·300 + 30·4 + 3, which gives 2 minutes, 30 seconds, 30
    // frames and quarter frame 3, so the text is "02:30:30.3".
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.value));
        CDataTraits* traitsP = CMetaManager::GetTraits(Key(row.key));
        // The traits' UpdateStr and a value built from the same number must give the same text.
        EXPECT_EQ(traitsP->UpdateStr(row.value), row.text);
        CFNumberRef n = CFNumberCreateWithLong(row.value);
        CData* valueP = traitsP->NewCData(n);
        EXPECT_EQ(valueP->GetCachedStr(), row.text);
        valueP->Release();
        CFRelease(n);
    }
    // A time code typed into a trim cell is stored as 1/300 s.
    CDataTraits* trimP = CMetaManager::GetTraits(Key("Tsrt"));
    // Round trip: the time code that TimeToString builds for 45123 converts back to exactly
    // "45123".
    EXPECT_EQ(trimP->ConvertEditStr(TimeToString(45123)), SuperString("45123"));
    EXPECT_EQ(CMetaManager::GetTraits(Key("name"))->ConvertEditStr("a b"), SuperString("a b"));
    // A float given to a trim key's UpdateStr shows one decimal, and zero shows "-" as it does for
    // integers.
    EXPECT_EQ(trimP->UpdateStr(0.0f), SuperString("-"));
    EXPECT_EQ(trimP->UpdateStr(2.25f), SuperString("2.2"));
}

TEST_F(MetaRegistryTest, PopupMappings) {
    CDataTraits* labelP = CMetaManager::GetTraits(Key("colr"));
    EXPECT_EQ(labelP->GetMenuID(), 196);
    // Item numbers are not simply value plus one: value 0 is item 1 but value 3 is item 5.
    // MenuItemToValue inverts both, and only values 0 to 7 are valid.
    EXPECT_EQ(labelP->ValueToMenuItem(0), 1);
    EXPECT_EQ(labelP->ValueToMenuItem(3), 5);
    EXPECT_EQ(labelP->MenuItemToValue(1), 0);
    EXPECT_EQ(labelP->MenuItemToValue(5), 3);
    EXPECT_TRUE(labelP->IsValid_AsInteger(7));
    EXPECT_FALSE(labelP->IsValid_AsInteger(8));
    EXPECT_FALSE(labelP->IsValid_AsInteger(-1));
    // An out-of-range label value falls back to 0.
    EXPECT_EQ(labelP->Validate(9), 0);

    CDataTraits* pitchP = CMetaManager::GetTraits(Key("PICH"));
    EXPECT_EQ(pitchP->GetMenuID(), 201);
    // The checked points follow item = 7 − value: 0 gives item 7, 6 gives item 1, and −6 gives
    // item 13.
    EXPECT_EQ(pitchP->ValueToMenuItem(0), 7);
    EXPECT_EQ(pitchP->ValueToMenuItem(6), 1);
    EXPECT_EQ(pitchP->ValueToMenuItem(-6), 13);
    // Item 0 maps to 255, a value that IsValid_AsInteger rejects.
    EXPECT_EQ(pitchP->MenuItemToValue(0), 255);
    EXPECT_FALSE(pitchP->IsValid_AsInteger(255));
    // Validate clamps pitch values to the range ±6.
    EXPECT_EQ(pitchP->Validate(9), 6);
    EXPECT_EQ(pitchP->Validate(-9), -6);

    CDataTraits* vocalP = CMetaManager::GetTraits(Key("vChn"));
    // Items follow item = value + 1, and out-of-range values on either side validate to 0.
    EXPECT_EQ(vocalP->ValueToMenuItem(0), 1);
    EXPECT_EQ(vocalP->MenuItemToValue(3), 2);
    EXPECT_EQ(vocalP->Validate(-1), 0);
    EXPECT_EQ(vocalP->Validate(255), 0);
    EXPECT_FALSE(vocalP->IsValid_AsInteger(-1));

    CDataTraits* channelsP = CMetaManager::GetTraits(Key("gChn"));
    // Values 3, 5 and 9 are items 1, 2 and 3; value 1 is not valid at all.
    EXPECT_EQ(channelsP->ValueToMenuItem(3), 1);
    EXPECT_EQ(channelsP->ValueToMenuItem(5), 2);
    EXPECT_EQ(channelsP->ValueToMenuItem(9), 3);
    EXPECT_EQ(channelsP->MenuItemToValue(2), 5);
    EXPECT_FALSE(channelsP->IsValid_AsInteger(1));

    CDataTraits* carrierP = CMetaManager::GetTraits(Key("SmsC"));
    EXPECT_EQ(carrierP->GetMenuID(), 177);
    EXPECT_EQ(CMetaManager::GetTraits(Key("SmsR"))->GetMenuID(), 176);
    // A negative carrier validates to 0, and value 2 is item 3.
    EXPECT_EQ(carrierP->Validate(-4), 0);
    EXPECT_EQ(carrierP->ValueToMenuItem(2), 3);

    EXPECT_EQ(CMetaManager::GetTraits(Key("name"))->GetMenuID(), 0);
    // A key without a popup has menu ID 0 and passes the value through unchanged as the item.
    EXPECT_EQ(CMetaManager::GetTraits(Key("name"))->ValueToMenuItem(4), 4);

    // Label 0 has an all-zero color, and label 1 has a color with some nonzero component.
    RGBColor none = CDataTraits_LabelPop::GetLabelColor(0);
    EXPECT_EQ(none.red | none.green | none.blue, 0);
    RGBColor red = CDataTraits_LabelPop::GetLabelColor(1);
    EXPECT_NE(red.red | red.green | red.blue, 0);
}

} // namespace

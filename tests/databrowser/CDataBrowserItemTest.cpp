// A cell's value as the browser and its data source hand it over: the forms
// each SetValue writes, what a missing value reads as, the cache, the state
// bits, and a popup cell's text.

#include <functional>

#include "databrowser/CDB_ListHooks.h"
#include "databrowser/DataBrowserTestHome.h"
#include "library/CSongDatabase.h"
#include "platform/cf/CFDate.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "support/FileEnvironment.h"

namespace {

// Tests CDataBrowserItem, the record that holds one cell's value. It covers which of the string,
// SInt32, bool and button readings each SetValue overload writes and which it leaves, how a value
// given at construction is stored, dates, and the property cache that copies share and Init keeps.
// It also covers state bits and the GetItemData path, which asks a RecordingSource only when
// nothing is cached. The last test installs CDB_ListHooks so that one playlist column is a popup,
// and checks that its text survives an integer SetValue.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr UInt32 kName = Key4("name");

TEST(CellValues, EachSetValueWritesItsFormsAndKeepsTheOthers) {
    struct Case {
        const char* what;
        unsigned long property; // the record's, made with value 0
        std::function<void(CDataBrowserItem&)> store;
        const char* string;
        SInt32 sint32;
        bool boolean;
        UInt16 button;
    };
    // "-" is the string when nothing is set. A text of digits only up to 2147483647 also sets the
    // SInt32; a sign, a point, a larger value or eleven digits leaves it 0. A 16-bit value sets
    // bool and button, so 0 reads false and 65535 true. A bool sets "1" and button 1 but not the
    // SInt32.
    const Case cases[] = {
        {"nothing cached", kName, [](CDataBrowserItem&) {}, "-", 0, false, 0},
        {"made with a value 0", Key4("PICH"), [](CDataBrowserItem&) {}, "-", 0, false, 0},
        {"leading zeros are a number", kName, [](CDataBrowserItem& r) { r.SetValue(CFSTR("0042")); }, "0042",
         42, false, 0},
        {"a sign is text", kName, [](CDataBrowserItem& r) { r.SetValue(CFSTR("-5")); }, "-5", 0, false, 0},
        {"a decimal point is text", kName, [](CDataBrowserItem& r) { r.SetValue(CFSTR("4.5")); }, "4.5", 0,
         false, 0},
        {"the largest 32-bit number", kName, [](CDataBrowserItem& r) { r.SetValue(CFSTR("2147483647")); },
         "2147483647", 2147483647, false, 0},
        {"one past it is text", kName, [](CDataBrowserItem& r) { r.SetValue(CFSTR("2147483648")); },
         "2147483648", 0, false, 0},
        {"eleven digits are text", kName, [](CDataBrowserItem& r) { r.SetValue(CFSTR("12345678901")); },
         "12345678901", 0, false, 0},
        {"an empty text", kName, [](CDataBrowserItem& r) { r.SetValue(CFSTR("")); }, "", 0, false, 0},
        {"a 16-bit 0", kName, [](CDataBrowserItem& r) { r.SetValue(static_cast<unsigned short>(0)); }, "0", 0,
         false, 0},
        {"a 16-bit 65535", kName, [](CDataBrowserItem& r) { r.SetValue(static_cast<unsigned short>(65535)); },
         "65535", 0, true, 65535},
        {"a bool", kName, [](CDataBrowserItem& r) { r.SetValue(true); }, "1", 0, true, 1},
        {"a bool then an integer keeps the bool", kName,
         [](CDataBrowserItem& r) {
             // A later integer sets the text and SInt32 but keeps the bool and button from true.
             r.SetValue(true);
             r.SetValue(5);
         },
         "5", 5, true, 1},
        {"a negative integer", kName, [](CDataBrowserItem& r) { r.SetValue(-7); }, "-7", -7, false, 0},
        {"an integer then a text keeps the integer", kName,
         [](CDataBrowserItem& r) {
             // A later text replaces the string but keeps the integer 9.
             r.SetValue(9);
             r.SetValue(CFSTR("nine"));
         },
         "nine", 9, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh record for item 7, made with value 0.
        CDataBrowserItem record(7, c.property, 0);
        c.store(record);
        EXPECT_EQ(std::string(record.GetAs_String().utf8_cstr()), c.string);
        EXPECT_EQ(record.GetAs_SInt32(), c.sint32);
        EXPECT_EQ(record.GetAs_Bool(), c.boolean);
        EXPECT_EQ(record.GetAs_ButtonValue(), c.button);
    }
}

TEST(CellValues, ARecordMadeWithAValueStoresItByTheKeysKind) {
    CDataBrowserItem number(3, Key4("PICH"), -2);
    // Made with -2, the record reads -2 both ways, while the PICH record made with 0 above reads
    // "-".
    EXPECT_EQ(number.GetAs_SInt32(), -2);
    EXPECT_EQ(std::string(number.GetAs_String().utf8_cstr()), "-2");
}

TEST(CellValues, ADateKeepsTheDateAndAText) {
    CDataBrowserItem record(1, Key4("Date"), 0);
    CFDateRef date = CFDateCreate(700000000.0);
    record.SetValue(date);
    CFDateRef back = record.CopyAs_Date();
    ASSERT_NE(back, nullptr);
    // The absolute time comes back exactly.
    EXPECT_EQ(CFDateGetAbsoluteTime(back), 700000000.0);
    EXPECT_FALSE(record.GetAs_String().empty());
    // The date also gives a text, neither empty nor "-".
    EXPECT_NE(std::string(record.GetAs_String().utf8_cstr()), "-");
    // The copied date and the created one are both released.
    CFRelease(back);
    CFRelease(date);
    record.RemoveProperty();
    // RemoveProperty drops the cached value, so no date is copied.
    EXPECT_EQ(record.CopyAs_Date(), nullptr);
}

TEST(CellValues, PropertiesAreCachedApartAndTheCopySharesTheCache) {
    CDataBrowserItem record(1, kName, 0);
    record.SetValue(CFSTR("title"));
    record.SetProperty(Key4("arts"));
    // Nothing is cached for arts yet, while name keeps "title".
    EXPECT_EQ(std::string(record.GetAs_String().utf8_cstr()), "-");
    EXPECT_TRUE(record.HasProperty(kName));
    EXPECT_FALSE(record.HasProperty(CM_Key_NONE));
    CDataBrowserItem copy(record);
    copy.SetValue(CFSTR("artist"));
    // Setting a value through the copy shows in the original, so both use one cache.
    EXPECT_EQ(std::string(record.GetAs_String().utf8_cstr()), "artist");
    // Init keeps the cache.
    record.Init(2, kName);
    // Back on name, the cached "title" reads again.
    EXPECT_EQ(std::string(record.GetAs_String().utf8_cstr()), "title");
}

TEST(CellValues, StateBitsChangeOnlyTheBitsAsked) {
    CDataBrowserItem record(1, kName, 0);
    record.SetItemState(3);
    // State 3 with bit 2 cleared leaves 1; the call returns the new state.
    EXPECT_EQ(record.ChangeItemState(2, false), 1u);
    // Setting bit 4 on 1 gives 5.
    EXPECT_EQ(record.ChangeItemState(4, true), 5u);
    EXPECT_TRUE(record.IsItemStateSet(4));
    EXPECT_FALSE(record.IsItemStateSet(2));
}

using CellCache = DataBrowserTestHome;

TEST_F(CellCache, ACachedValueIsNotAskedAgainUntilItIsRemoved) {
    SetQuery("SELECT 7 AS piIx, 'x' AS name");
    RecordingSource source(CDB_kViewType_TABLE);
    // The only text the source has, for item 7's name.
    source.i_texts[{7, kName}] = "Sweet Caroline";
    CDataBrowser* browser = MakeBrowser(&source, kBW_Tracks);
    CDataBrowserItem* record = browser->GetDataBrowserItem(7);
    record->SetProperty(kName);
    EXPECT_TRUE(record->GetItemData(CM_Key_NONE));
    EXPECT_TRUE(record->GetItemData(CM_Key_NONE));
    // The second read comes from the cache, so the source was asked once.
    EXPECT_EQ(source.i_gets, 1);
    EXPECT_EQ(std::string(record->GetAs_String().utf8_cstr()), "Sweet Caroline");
    record->RemoveProperty();
    EXPECT_TRUE(record->GetItemData(CM_Key_NONE));
    // After RemoveProperty the value is asked for again.
    EXPECT_EQ(source.i_gets, 2);
    // A value the source does not have.
    record->SetProperty(Key4("arts"));
    // The source has no arts text, so the read fails and the string is "-".
    EXPECT_FALSE(record->GetItemData(CM_Key_NONE));
    EXPECT_EQ(std::string(record->GetAs_String().utf8_cstr()), "-");
}

TEST_F(CellCache, APopupCellKeepsTheTextOfItsEntry) {
    CSongDatabase db;
    CPlayList* list = new_CPlayLstP(&db, kSourceDB_PLAYLIST, "Shown", static_cast<unsigned long>(-1));
    db.AddPlayList(list);
    CPlayListItem* item =
        list->AddItem1(5, SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID, long(SDB_Index_NONE), false);
    ASSERT_NE(item, nullptr);
    db.UpdateSelectedSource(list->GetID());
    CDB_ListHooks hooks;
    // Only the name column is a popup; other keys answer -1.
    hooks.buttonControlType = [](CPlayList*, UInt32 key) -> short {
        return key == kName ? kCDB_Button_Popup : -1;
    };
    CDB_ListHooks::Set(hooks);

    // Keyed by the item's playlist-item ID, so it is found in the selected list.
    CDataBrowserItem popup(item->GetPLI_ID(), kName, 0);
    popup.SetValue(CFSTR("Song title"));
    // The integer is kept as the SInt32 while the text stays "Song title".
    popup.SetValue(3);
    EXPECT_EQ(std::string(popup.GetAs_String().utf8_cstr()), "Song title");
    EXPECT_EQ(popup.GetAs_SInt32(), 3);
    EXPECT_TRUE(popup.HasPopup(true));
    // Another column of the same item, and an item of no shown list.
    CDataBrowserItem plain(item->GetPLI_ID(), Key4("arts"), 0);
    plain.SetValue(3);
    // arts is not a popup column, so the integer becomes the text.
    EXPECT_EQ(std::string(plain.GetAs_String().utf8_cstr()), "3");
    CDataBrowserItem elsewhere(999, kName, 0);
    elsewhere.SetValue(3);
    // ID 999 is no item of the shown list, so name acts as a plain column here.
    EXPECT_EQ(std::string(elsewhere.GetAs_String().utf8_cstr()), "3");
    EXPECT_FALSE(elsewhere.HasPopup(false));

    // The default hooks go back in place before the list is deselected and deleted.
    CDB_ListHooks::Set(CDB_ListHooks());
    db.UpdateSelectedSource(0);
    delete_CPlayLstP(list);
}

} // namespace

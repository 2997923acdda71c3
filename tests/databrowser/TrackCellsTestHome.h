#pragma once
// A shown browser window whose track table lists items of the library's
// selected playlist, with a data source that answers typed cell values and
// writes down, in one timeline with its notifications, every value handed
// back to it.

#include <QApplication>
#include <QHeaderView>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CDB_ListHooks.h"
#include "databrowser/DataBrowserTestHome.h"
#include "library/CSongDatabase.h"
#include "library/LibraryTestSupport.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"

// Keys of the track table's columns: texts, a bool, popups, numbers.
constexpr UInt32 kName = Key4("name");
constexpr UInt32 kArtist = Key4("arts");
constexpr UInt32 kDuet = Key4("Duet");
constexpr UInt32 kLabel = Key4("colr");
constexpr UInt32 kVocal = Key4("vChn");
constexpr UInt32 kRating = Key4("rtng");
constexpr UInt32 kYear = Key4("cryr");
constexpr UInt32 kCents = Key4("cent");

// The mark SetItemData leaves among the notifications.
constexpr UInt32 kStoredMark = 1000;

class TypedSource : public RecordingSource {
public:
    using Value = std::function<void(CDataBrowserItem&)>;
    struct Stored {
        DataBrowserItemID item;
        UInt32 property;
        std::string text;
        SInt32 number;
        bool operator==(const Stored&) const = default;
    };

    TypedSource() : RecordingSource(CDB_kViewType_TABLE) {}

    static Value Int(int value) {
        return [value](CDataBrowserItem& r) { r.SetValue(value); };
    }
    static Value Bool(bool value) {
        return [value](CDataBrowserItem& r) { r.SetValue(value); };
    }
    static Value Text(const char* text) {
        return [text](CDataBrowserItem& r) { r.SetValue(SuperString(text).ref()); };
    }

    bool GetItemData(unsigned long property, CDataBrowserItem* record) override {
        ++i_gets;
        auto found = i_values.find({record->GetItemID(), UInt32(property)});
        if (found == i_values.end()) return false;
        found->second(*record);
        return true;
    }
    bool SetItemData(unsigned long property, CDataBrowserItem& record) override {
        i_stored.push_back({record.GetItemID(), UInt32(property), record.GetAs_String().std_str(),
                            record.GetAs_SInt32()});
        i_notes.push_back({record.GetItemID(), kStoredMark});
        return true;
    }

    // The edit's notifications (3 and 4) and the stored marks, in order.
    std::vector<UInt32> EditTimeline() const {
        std::vector<UInt32> out;
        for (const Note& note : i_notes)
            if (note.message == 3 || note.message == 4 || note.message == kStoredMark) out.push_back(note.message);
        return out;
    }

    std::map<std::pair<DataBrowserItemID, UInt32>, Value> i_values;
    std::vector<Stored> i_stored;
};

class TrackCellsTestHome : public DataBrowserTestHome {
public:
    void SetUp() override {
        DataBrowserTestHome::SetUp();
        i_dbP = std::make_unique<CSongDatabase>();
        i_listP = new_CPlayLstP(i_dbP.get(), kSourceDB_PLAYLIST, "Shown", static_cast<unsigned long>(-1));
        i_dbP->AddPlayList(i_listP);
    }
    void TearDown() override {
        CDB_ListHooks::Set(CDB_ListHooks());
        i_windowP->hide();
        i_dbP->UpdateSelectedSource(0);
        delete_CPlayLstP(i_listP);
        DisposeSongs(*i_dbP);
        i_dbP.reset();
        DataBrowserTestHome::TearDown();
    }

    // One item a row of the shown list, each of a song of the library when
    // withSongs; the table shows the keys' columns, each `width` pixels
    // wide, in the window shown `height` high; the list is the selected one.
    // Answers the items' IDs.
    std::vector<unsigned long> ShowTable(int rows, const std::vector<UInt32>& keys, int width = 80,
                                         bool withSongs = false, int height = 400) {
        std::string sql;
        std::vector<unsigned long> ids;
        for (int row = 0; row < rows; ++row) {
            const unsigned long songID = 100 + row;
            if (withSongs) i_dbP->AddSong(new CSong(i_dbP.get(), songID, kBoolValue_False), songID);
            CPlayListItem* item = i_listP->AddItem1(songID, SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID,
                                                    long(SDB_Index_NONE), false);
            ids.push_back(item->GetPLI_ID());
            i_storeP->i_rows[item->GetPLI_ID()] = row;
            sql += row ? " UNION ALL SELECT " : "SELECT ";
            sql += std::to_string(item->GetPLI_ID()) + " AS piIx";
            for (UInt32 key : keys) sql += ", 0 AS \"" + OSTypeToString(key).std_str() + "\"";
        }
        SetQuery(sql.c_str());
        i_tableP = MakeBrowser(&i_source, kBW_Tracks);

        for (UInt32 key : keys) i_tableP->GetColumns().InsertColumn(key, CM_Key_NONE);
        i_viewP = i_windowP->GetTableView();
        QHeaderView* header = i_viewP->horizontalHeader();
        for (UInt32 key : keys) header->resizeSection(Column(key), width);
        i_windowP->resize(1000, height);
        i_windowP->show();
        QApplication::processEvents();
        // Selected only now: a shown list is loaded from the store at each
        // resize of the table, and the test's rows are in no store.
        i_dbP->UpdateSelectedSource(i_listP->GetID());
        QApplication::processEvents();
        EXPECT_EQ(i_storeP->GetModel()->rowCount(), rows);
        return ids;
    }

    int Column(UInt32 key) { return i_storeP->KeyToLogicalIndex(key); }
    QModelIndex Index(int row, UInt32 key) { return i_storeP->GetModel()->index(row, Column(key)); }

    std::unique_ptr<CSongDatabase> i_dbP;
    CPlayList* i_listP = nullptr;
    TypedSource i_source;
    CDataBrowser* i_tableP = nullptr;
    CBrowserView_Table* i_viewP = nullptr;
};

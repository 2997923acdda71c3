#pragma once
// The browser window's track table over a real song store: a playlist of
// songs 1 to kTrackSongs, song s named "Song NNNN" with NNNN = s, so that the
// list's name order is its item order; its items are 1 to kTrackSongs. The
// track browser's data source keeps the shown list's selection as the track
// list does (5 adds the item, 6 takes it out, command 15 selects exactly the
// items) and records what it is told and the values edited.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>

#include <cstdio>
#include <memory>
#include <vector>

#include "browser/QBrowserWindow.h"
#include "databrowser/CBrowserModel_Table.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/DataBrowserTestHome.h"
#include "library/SDB_Selection.h"
#include "storage/StoreTestHome.h"

constexpr unsigned long kTrackList = 12;
constexpr int kTrackSongs = 1000;
// The rows that fit in the table, as the window is laid out by the tests.
constexpr int kTrackRowsThatFit = 20;

using ItemIds = std::vector<uint64_t>;

// Items from first to last, both included.
inline ItemIds ItemRange(uint64_t first, uint64_t last) {
    ItemIds ids;
    for (uint64_t id = first; id <= last; ++id) ids.push_back(id);
    return ids;
}

// The track list's part in the selection, over the recording source.
class TrackSource : public RecordingSource {
public:
    TrackSource() : RecordingSource(CDB_kViewType_TABLE) {}

    void ItemNotify(DataBrowserItemID item, UInt32 message) override {
        RecordingSource::ItemNotify(item, message);
        CSongDatabase* db = CSongDatabase::Get();
        if (!db) return;
        if (message == kCDB_Msg_Selected) db->AddToSelection(item);
        if (message == kCDB_Msg_Deselected) db->RemoveFromSelection(item);
    }
    // Code 3: the cells are editable when the test says so.
    bool GetItemData(unsigned long property, CDataBrowserItem* record) override {
        if (property != kCDB_Prop_Editable) return RecordingSource::GetItemData(property, record);
        record->SetValue(i_editableB);
        return true;
    }

    // 15: the track list selects exactly the vector's items.
    void ItemControl(DataBrowserItemID container, DataBrowserItemID item, UInt32 command,
                     std::vector<DataBrowserItemID>* items) override {
        if (command == kCDB_Cmd_SetSelection && items && i_browserP) {
            i_browserP->SetSelection(*items, 1);
            return;
        }
        RecordingSource::ItemControl(container, item, command, items);
    }
    // An edited value: its item, its key and its value as a bool.
    bool SetItemData(unsigned long property, CDataBrowserItem& record) override {
        i_edits.push_back({record.GetItemID(), UInt32(property), record.GetAs_Bool()});
        return true;
    }

    struct Edit {
        DataBrowserItemID item;
        UInt32 key;
        bool value;
        bool operator==(const Edit&) const = default;
    };
    bool i_editableB = false;
    std::vector<Edit> i_edits;
};

class TrackTableHome : public LibraryStoreHome {
protected:
    void SetUp() override {
        LibraryStoreHome::SetUp();
        // The store makes the track table's model, as at start-up.
        CBrowserModel_Table::InstallModelFactory();
        i_sql = OpenStore();
        ASSERT_NE(i_sql, nullptr);
        i_listP = NewList(kSourceDB_PLAYLIST, kTrackList);
        i_sql->begin();
        for (int s = 1; s <= kTrackSongs; ++s) {
            char name[16];
            std::snprintf(name, sizeof name, "Song %04d", s);
            i_sql->AddSong(unsigned(s));
            i_sql->SetValue(unsigned(s), kKey("name"), SuperString(name), false);
            i_dbP->AddSong(SVDatabase::GetNew_CSong(unsigned(s)), unsigned(s));
            ASSERT_EQ(AddItem(i_listP, unsigned(s)), unsigned(s));
        }
        i_sql->commit();
        i_listP->GetSortSpec().Init(kKey("name"), true);
        i_dbP->UpdateSelectedSource(kTrackList);

        i_windowP = std::make_unique<QBrowserWindow>();
        // The model gets its columns before the track list is made over it.
        i_sql->SelectSongTable(kTrackList, 0);
        i_browserP = MakeTrackBrowser(i_windowP.get(), &i_source);
        ASSERT_NE(i_browserP, nullptr);
        i_tableP = i_windowP->GetTableView();
        i_barP = i_windowP->getScrollBarV();
        i_tableP->SetRowHeight(18);
        i_tableP->SetSort(CBrowserModel_Table::KeyToLogicalIndex(kKey("name")), true);
        // The name column shows.
        i_tableP->horizontalHeader()->setSectionHidden(CBrowserModel_Table::KeyToLogicalIndex(kKey("name")),
                                                       false);

        i_windowP->resize(900, 560);
        i_windowP->show();
        QApplication::processEvents();
        // The table's height fits 20 rows and half of another.
        const int chrome = i_tableP->height() - i_tableP->GetPortViewHeight();
        i_tableP->setFixedHeight(chrome + kTrackRowsThatFit * 18 + 9);
        QApplication::processEvents();
        ASSERT_EQ(i_tableP->GetNumRowsThatFit(), kTrackRowsThatFit);
        i_source.i_notes.clear();
    }
    void TearDown() override {
        i_windowP.reset();
        LibraryStoreHome::TearDown();
        csql::Database::SetModelFactory(nullptr);
    }

    // The list's selection, in item order.
    ItemIds ListSelection() {
        std::vector<uint64_t> ids;
        i_listP->GetSelection().GetAsVector_PLI_IDs(ids);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Makes the list's selection and shows it on the rows, telling nobody.
    void SetListSelection(const ItemIds& ids) {
        {
            CPlayList::ScWriteableSelection write(i_listP);
            SDB_Selection::ScWriteableItemVec vec(write.GetSelection(), true);
            vec.GetItemVec().assign(ids.begin(), ids.end());
        }
        // The store puts back no empty selection: the rows are set here.
        i_tableP->SelectRows(ids, true);
    }
    // The items of the rows the table shows selected, in item order.
    ItemIds SelectedRows() {
        ItemIds ids;
        for (const QModelIndex& row : i_tableP->selectionModel()->selectedRows(0))
            ids.push_back(i_sql->ModelRowIndex_to_PLI_ID(row.row(), false));
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The items of the rows the table holds, top to bottom.
    ItemIds ModelItems() {
        ItemIds ids;
        for (int row = 0; row < i_tableP->model()->rowCount(); ++row)
            ids.push_back(i_sql->ModelRowIndex_to_PLI_ID(row, false));
        return ids;
    }
    // The row's cell of the name column.
    QModelIndex NameCell(uint64_t item) {
        const QModelIndex row = i_sql->PLI_ID_to_ModelRowIndex(item);
        return row.sibling(row.row(), CBrowserModel_Table::KeyToLogicalIndex(kKey("name")));
    }

    SVDatabase* i_sql = nullptr;
    CPlayList* i_listP = nullptr;
    TrackSource i_source;
    std::unique_ptr<QBrowserWindow> i_windowP;
    CDataBrowser* i_browserP = nullptr;
    CBrowserView_Table* i_tableP = nullptr;
    QScrollBar* i_barP = nullptr;
};

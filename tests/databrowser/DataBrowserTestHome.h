#pragma once
// A browser window in a temporary home, with its song store and the data
// browsers a test makes over its views, fed by a data source that records
// what it is told. The store's query (on the track table's own model) is
// set by the test; a store that answers for the rows of its view window
// stands in for the store's scrolling, which the tests cannot drive yet.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlQueryModel>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/QBrowserWindow.h"
#include "databrowser/CBrowserModel_Table.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserCallbacks.h"
#include "databrowser/CDataBrowserItem.h"
#include "files/FileTestHome.h"
#include "foundation/CCFDictionary.h"
#include "library/CSongDatabase.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "storage/SVDatabase.h"
#include "support/RecordingAlertPresenter.h"
#include "threads/CThreads.h"
#include "threads/WorkerTestEnv.h"

constexpr UInt32 Key4(const char (&k)[5]) {
    return FourCC(k);
}

// A data source that records its notifications (and whether they came on
// the main thread), answers cell values from a table, names every row and
// orders rows by their IDs.
class RecordingSource : public CDataBrowserCallbacks {
public:
    struct Note {
        DataBrowserItemID item;
        UInt32 message;
        bool operator==(const Note&) const = default;
    };

    explicit RecordingSource(SInt16 viewType) : i_viewType(viewType) {}

    SInt16 GetViewType() override { return i_viewType; }
    void ItemNotify(DataBrowserItemID item, UInt32 message) override {
        i_notes.push_back({item, message});
        i_onMainB = i_onMainB && IsMainThread();
        if (i_onNotify) i_onNotify(item, message);
    }
    bool GetItemData(unsigned long property, CDataBrowserItem* record) override {
        ++i_gets;
        auto found = i_texts.find({record->GetItemID(), UInt32(property)});
        if (found == i_texts.end()) return false;
        record->SetValue(SuperString(found->second.c_str()).ref());
        return true;
    }
    // Records the commands that reach it on the main thread.
    void ItemControl(DataBrowserItemID container, DataBrowserItemID item, UInt32 command,
                     std::vector<DataBrowserItemID>* items) override {
        if (IsMainThread()) i_commands.push_back(command);
        CDataBrowserCallbacks::ItemControl(container, item, command, items);
    }
    long ItemCompareEx(DataBrowserItemID a, DataBrowserItemID b, unsigned long) override {
        return a < b ? -1 : a > b ? 1 : 0;
    }
    void GetNameAndIcon(CPlayList*, SuperString* name, CPixels**) override {
        ++i_names;
        if (name) *name = SuperString("row");
    }

    std::vector<UInt32> Messages() const {
        std::vector<UInt32> out;
        for (const Note& note : i_notes) out.push_back(note.message);
        return out;
    }

    SInt16 i_viewType;
    std::vector<Note> i_notes;
    bool i_onMainB = true;
    std::function<void(DataBrowserItemID, UInt32)> i_onNotify;
    std::map<std::pair<DataBrowserItemID, UInt32>, std::string> i_texts;
    int i_gets = 0;
    int i_names = 0;
    std::vector<UInt32> i_commands;
};

// The library's store with a view window the test sets: item ID → row.
class WindowedStore : public SVDatabase {
public:
    explicit WindowedStore(const SuperString& path) : SVDatabase(path, false) {}

    QModelIndex PLI_ID_to_ModelRowIndex(uint64_t pliID) override {
        auto found = i_rows.find(pliID);
        return found == i_rows.end() || !GetModel() ? QModelIndex() : GetModel()->index(found->second, 0);
    }
    uint64_t ModelRowIndex_to_PLI_ID(int row, bool) override {
        for (const auto& [id, at] : i_rows)
            if (at == row) return id;
        return uint64_t(-1);
    }

    std::map<uint64_t, int> i_rows;
};

// Makes the window's track browser over the source, as the window would;
// the browser, null when it could not be made.
inline CDataBrowser* MakeTrackBrowser(QBrowserWindow* window, CDataBrowserCallbacks* source) {
    CCFDictionary params;
    params.SetValue("ownr", reinterpret_cast<char*>(window->GetDataBrowserPP(kBW_Tracks)));
    params.SetValue("wndo", static_cast<char*>(nullptr));
    params.SetValue("dbCB", reinterpret_cast<char*>(source));
    params.SetValue("wObj", reinterpret_cast<char*>(window));
    params.SetValue("cTyp", int(kBW_Tracks));
    params.SetValue("VwTy", int(CDB_kViewType_TABLE));
    params.SetValue("AuOp", false);
    new CDataBrowser(params);
    return window->GetDataBrowser(kBW_Tracks);
}

class DataBrowserTestHome : public FileTestHome {
public:
    void SetUp() override {
        FileTestHome::SetUp();
        InstallDefaultFiles(nullptr);
        CMetaManager::PreAllocate();
        i_prefsP = std::make_unique<CPreferences>();
        // The store makes the track table's model, as at start-up.
        CBrowserModel_Table::InstallModelFactory();
        CFileRef file;
        ASSERT_TRUE(SVDatabase::DBFile_Exists(&file, true));
        i_storeP = new WindowedStore(file.path());
        ASSERT_EQ(SVDatabase::Get(), i_storeP);
        i_windowP = std::make_unique<QBrowserWindow>();
    }
    void TearDown() override {
        i_windowP.reset();
        SVDatabase::DisposeMain();
        csql::Database::SetModelFactory(nullptr);
        i_prefsP.reset();
        FileTestHome::TearDown();
    }

    // The store's query: fields named by keys, rows as the test writes them.
    void SetQuery(const char* sql) {
        i_storeP->setQuery(QString::fromUtf8(sql));
        ASSERT_GT(i_storeP->GetNumColumns(), 0) << sql;
    }

    // The parameters the window gives a browser of the kind.
    CCFDictionary Params(CDataBrowserCallbacks* source, int controlType, bool autoOpen,
                         bool withControlType = true) {
        CCFDictionary params;
        const SInt16 viewType = controlType == kBW_Sources ? CDB_kViewType_TREE : CDB_kViewType_TABLE;
        params.SetValue("ownr",
                        reinterpret_cast<char*>(i_windowP->GetDataBrowserPP(BW_ControlType(controlType))));
        params.SetValue("wndo", static_cast<char*>(nullptr));
        params.SetValue("dbCB", reinterpret_cast<char*>(source));
        params.SetValue("wObj", reinterpret_cast<char*>(i_windowP.get()));
        if (withControlType) params.SetValue("cTyp", int(controlType));
        params.SetValue("VwTy", int(viewType));
        params.SetValue("AuOp", autoOpen);
        return params;
    }

    // A browser the window owns.
    CDataBrowser* MakeBrowser(CDataBrowserCallbacks* source, int controlType, bool autoOpen = false) {
        CCFDictionary params = Params(source, controlType, autoOpen);
        new CDataBrowser(params);
        return i_windowP->GetDataBrowser(BW_ControlType(controlType));
    }

    std::unique_ptr<CPreferences> i_prefsP;
    WindowedStore* i_storeP = nullptr;
    std::unique_ptr<QBrowserWindow> i_windowP;
};

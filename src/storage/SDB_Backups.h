#pragma once
// The dated backups of the song stores: thinning them out by age, finding
// them, and putting one back in place of a lost or unwanted store.

#include <functional>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "platform/files/FSRef.h"

class CSongDatabase;

// The restores' questions. The application installs its dialogs; tests
// install their answers. Without any, the chooser takes the first line, the
// OK/Cancel question answers its default button and a message goes to the
// alert presenter.
class CRestoreQuestions {
public:
    virtual ~CRestoreQuestions() = default;
    // The index of the line chosen, or -1 when cancelled.
    virtual int SelectFromList(const std::string& title, const std::string& prompt,
                               const std::vector<std::string>& lines);
    // True for OK.
    virtual bool OkCancel(const std::string& title, const std::string& message, const std::string& okText,
                          bool okIsDefault);
    virtual void ShowMessage(const std::string& text, const std::string& explanation);
};
// The questions in use (never null); installing null restores the default.
// Answers the previous ones.
CRestoreQuestions* GetRestoreQuestions();
CRestoreQuestions* SetRestoreQuestions(CRestoreQuestions* questions);

// A list of dated items that pruning walks, newest first.
class CDatedItemList {
public:
    virtual ~CDatedItemList() = default;
    // (Re)reads the items; true when there is at least one; the position on
    // the first.
    virtual bool Load() = 0;
    virtual size_t Count() = 0;
    virtual bool IsSimulated() { return false; }
    virtual void ShiftDates(double) {}
    virtual void Begin() = 0;
    virtual void Next() = 0;
    virtual bool AtEnd() = 0;
    // The current item is not to be kept.
    virtual bool IsHidden() = 0;
    virtual double CurrentDate() = 0;
    // Deletes the current item and advances.
    virtual void DeleteCurrent() = 0;
    virtual void AdvanceClock() {}
    virtual double Now() = 0;
    void LogList(const char* label);
};

// The files of one folder, by modification date. A clock of 0 is the
// system's; tests set their own.
class CDatedItemList_FSRef : public CDatedItemList {
public:
    explicit CDatedItemList_FSRef(const CFileRef& folder, double clock = 0) : i_folder(folder), i_clock(clock) {}
    bool Load() override;
    size_t Count() override { return i_items.size(); }
    void Begin() override { i_pos = 0; }
    void Next() override { ++i_pos; }
    bool AtEnd() override { return i_pos >= i_items.size(); }
    bool IsHidden() override;
    double CurrentDate() override;
    void DeleteCurrent() override;
    double Now() override;

private:
    CFileRef i_folder;
    double i_clock;
    std::vector<FSRef> i_items;
    size_t i_pos = 0;
};

// The bucket of an item dated at date when the walk runs at now: 0 .. 106
// from the newest, -1 for a date after now, -2 for a date older than the
// last bucket.
int BackupBucket(double now, double date);
// Keeps the newest visible item of every bucket and every item dated after
// the list's clock; deletes the rest. step runs after each item handled; a
// non-zero answer is thrown.
void PruneDatedList(CDatedItemList& list, const std::function<int()>& step);

// "Songs.vtd [Backups]" (sql false) or "Songs.vsql [Backups]" thinned out.
// Throws a failed listing's status or a stop of its progress task.
void PruneBackups(CSongDatabase* db, bool sql);
// The backups of a store (format 0 the song table, else the SQL store) whose
// names begin with "Songs", in listing order; empty without a backups
// folder. Throws a failed listing's status.
std::vector<FSRef> GetBackupsRefVec(CSongDatabase* db, int format);
// Unpacks the "Songs.vsql" of an SQL backup into the folder: only that entry,
// only when the archive holds it under that plain name. 0, or a status.
int RestoreSqlBackup(const SuperString& zipPath, const FSRef& folder);
// The name a table backup takes back in the library folder: a trailing
// number and the blank before it dropped ("Songs 12.vtd" is "Songs.vtd").
SuperString RestoredTableName(const SuperString& name);

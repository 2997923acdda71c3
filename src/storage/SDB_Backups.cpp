// Backups of the song stores. Each table save leaves the replaced
// "Songs.vtd" in "Songs.vtd [Backups]"; each store backup adds a zip to
// "Songs.vsql [Backups]". Pruning keeps one backup per minute for the last
// hour, per hour for the next day, per day for the next week, per week for
// the next month and per month for the next year.

#include "storage/SDB_Backups.h"

#include <QDir>
#include <QProcess>

#include <algorithm>
#include <atomic>

#include "files/FileUtils.h"
#include "files/FolderListing.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "foundation/SS_TimeType.h"
#include "library/CSongDatabase.h"
#include "platform/cf/CFDate.h"
#include "storage/SVDatabase.h"
#include "threads/CAlertPresenter.h"
#include "threads/CAppState.h"
#include "threads/CTaskMgr.h"

namespace {

// Times are in seconds. width is one bucket's length, span is the age range the tier covers after
// the tiers before it, and buckets is the number of whole widths counted. buckets times width
// equals span in every tier but the fourth, where 4 × 604800 falls 208800 short of 2628000.
struct Tier {
    double width;
    double span;
    int buckets;
};
// Bucket width and span of the five tiers, newest first.
constexpr Tier kTiers[] = {
    {60, 3600, 60}, {3600, 86400, 24}, {86400, 604800, 7}, {604800, 2628000, 4}, {2628000, 31536000, 12},
};

SuperString BackupsFolderName(bool sql) {
    return SuperString(sql ? "Songs.vsql [Backups]" : "Songs.vtd [Backups]");
}

// The backups folder of the library, when it exists.
bool GetBackupsFolder(bool sql, CFileRef* out) {
    FSRef library;
    // Answers false, leaving out untouched, when the library folder is not found, the look-up
    // fails or the folder does not exist.
    if (CSongDatabase::GetLibraryFolder(&library) != 0) return false;
    bool exists = false;
    FSRef folder;
    if (FSrObjectExists(library, BackupsFolderName(sql), &exists, &folder) != 0 || !exists) return false;
    *out = CFileRef(folder);
    return true;
}

CRestoreQuestions s_defaultQuestions;
// Null means no questions are installed, and GetRestoreQuestions then answers the plain object
// above.
std::atomic<CRestoreQuestions*> s_questionsP{nullptr};

} // namespace

// ---------------------------------------------------------------------------
// Questions

int CRestoreQuestions::SelectFromList(const std::string&, const std::string&, const std::vector<std::string>& lines) {
    // A list with no lines has nothing to choose, so it counts as cancelled.
    return lines.empty() ? -1 : 0;
}

bool CRestoreQuestions::OkCancel(const std::string&, const std::string&, const std::string&, bool okIsDefault) {
    // With no one to ask, OK is chosen exactly when OK is the default button.
    return okIsDefault;
}

void CRestoreQuestions::ShowMessage(const std::string& text, const std::string& explanation) {
    GetAlertPresenter()->ShowMessage(text.c_str(), explanation.c_str());
}

CRestoreQuestions* GetRestoreQuestions() {
    CRestoreQuestions* questions = s_questionsP.load();
    return questions ? questions : &s_defaultQuestions;
}

CRestoreQuestions* SetRestoreQuestions(CRestoreQuestions* questions) {
    // A null previous is answered as the default object, so passing the answer back to
    // SetRestoreQuestions puts the same questions in place again.
    CRestoreQuestions* previous = s_questionsP.exchange(questions);
    return previous ? previous : &s_defaultQuestions;
}

// ---------------------------------------------------------------------------
// Dated lists

void CDatedItemList::LogList(const char* label) {
    // The count is read before the reload below, so a real list shows the count it held before
    // this call.
    Logf("%s: %d -----------------------------------\n", label, int(Count()));
    // A simulated list is logged as it stands. Any other is reread first, which also moves the
    // position to the first item.
    if (!IsSimulated() && !Load()) {
        Log("failed to get list");
        return;
    }
    for (Begin(); !AtEnd(); Next()) {
        if (IsHidden()) continue;
        SuperString date;
        date.Set(CurrentDate(), kSS_Time_Long12);
        Logf("%s\n", date.utf8_cstr());
    }
    // The position is left on the first item again for whoever walks the list next.
    Begin();
}

bool CDatedItemList_FSRef::Load() {
    i_items.clear();
    i_pos = 0;
    // A failed listing is thrown as its int status.
    if (int err = FSrGetCatInfoBulk(*i_folder.refP(), i_items)) throw err;
    std::vector<std::pair<double, FSRef>> dated;
    for (const FSRef& item : i_items) {
        CFileRef file(item);
        double date = 0;
        try {
            date = file.GetModDate();
        } catch (int) {
        }
        dated.emplace_back(date, item);
    }
    // Newest first. stable_sort keeps items with equal dates in the listing's order.
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    i_items.clear();
    for (auto& [date, item] : dated) i_items.push_back(item);
    return !i_items.empty();
}

bool CDatedItemList_FSRef::IsHidden() {
    CFileRef file(i_items[i_pos]);
    try {
        // A file whose visibility cannot be read counts as visible.
        return !file.IsVisible();
    } catch (int) {
        return false;
    }
}

double CDatedItemList_FSRef::CurrentDate() {
    CFileRef file(i_items[i_pos]);
    // The date is read from the file again, not taken from the sort, and a failed read throws.
    return file.GetModDate();
}

void CDatedItemList_FSRef::DeleteCurrent() {
    CFileRef file(i_items[i_pos]);
    // A failed delete is only logged. The position still advances, so that file stays on disk and
    // the walk moves past it.
    if (int err = file.Delete(false, false)) LogErr("deleting a backup", err);
    ++i_pos;
}

double CDatedItemList_FSRef::Now() {
    // A non-zero clock is a fixed time that replaces the system clock.
    return i_clock != 0 ? i_clock : CFAbsoluteTimeGetCurrent();
}

// ---------------------------------------------------------------------------
// Pruning

int BackupBucket(double now, double date) {
    // Tiers are tried in turn, with top as the age where the current tier starts. For an age of
    // 5400: the first tier's span of 3600 does not hold it, so top becomes 3600 and first becomes
    // 60. In the second tier into is 1800, j is 0, and the bucket is 60.
    const double age = now - date;
    if (age < 0) return -1;
    double top = 0;
    int first = 0;
    for (const Tier& tier : kTiers) {
        const double into = age - top;
        if (into < tier.span) {
            const int j = int(into / tier.width);
            // The part of a span its buckets leave uncovered joins the next
            // tier's first bucket.
            return j < tier.buckets ? first + j : first + tier.buckets;
        }
        top += tier.span;
        first += tier.buckets;
    }
    // Ages beyond the five spans, 34858800 seconds in all, fall in no bucket.
    return -2;
}

void PruneDatedList(CDatedItemList& list, const std::function<int()>& step) {
    const double now = list.Now();
    // -3 matches no bucket, so the first visible item in a bucket is always kept.
    int lastKept = -3;
    for (list.Begin(); !list.AtEnd();) {
        const int bucket = BackupBucket(now, list.CurrentDate());
        // Newest first: the first visible item of a bucket is its newest.
        // An item dated after the clock keeps its place and takes no
        // other's.
        const bool keep = !list.IsHidden() && (bucket == -1 || (bucket >= 0 && bucket != lastKept));
        if (keep) {
            if (bucket >= 0) lastKept = bucket;
            list.Next();
        } else {
            list.DeleteCurrent();
        }
        // step runs after every item, kept or deleted. A non-zero answer ends the walk and leaves
        // the remaining items in place.
        if (step)
            if (int status = step()) throw status;
    }
}

void PruneBackups(CSongDatabase*, bool sql) {
    // SQL backups are pruned only while an SQL store is open.
    if (sql && !SVDatabase::Get()) return;
    CFileRef folder;
    if (!GetBackupsFolder(sql, &folder)) return;
    Log("Pruning Backups");
    CPW_TaskRec* task = gApp ? gApp->NewTask(SuperString("Pruning Backups").ref(), SuperString().ref()) : nullptr;
    // Nothing is pruned without an application or a progress task.
    if (!task) return;
    // The task is deleted on every return from here on, and on a throw.
    struct EndTask {
        CPW_TaskRec* task;
        ~EndTask() { task->Delete(); }
    } end{task};
    CDatedItemList_FSRef list(folder);
    if (!list.Load()) return;
    list.LogList("before pruning");
    CPW_ProgData progress;
    // One progress step per item. A deleted item and a kept one each take one step.
    progress.set_size(static_cast<unsigned long>(list.Count()));
    unsigned long done = 0;
    PruneDatedList(list, [&] {
        progress.set_written(++done);
        // A non-zero answer from the task, such as a stop, is thrown by PruneDatedList.
        return task->MT_UpdateData(&progress, false);
    });
    list.LogList("after pruning");
    list.AdvanceClock();
}

// ---------------------------------------------------------------------------
// Restoring

std::vector<FSRef> GetBackupsRefVec(CSongDatabase*, int format) {
    std::vector<FSRef> backups;
    CFileRef folder;
    // format 0 selects the table's backups folder, and any other value the SQL one.
    if (!GetBackupsFolder(format != 0, &folder)) return backups;
    if (int err = FSrGetCatInfoBulk(*folder.refP(), backups)) throw err;
    backups.erase(std::remove_if(backups.begin(), backups.end(), RefVec_RemoveIf_NotMyFile(SuperString("Songs"))),
                  backups.end());
    return backups;
}

SuperString RestoredTableName(const SuperString& name) {
    const std::string text = name.utf8_cstr();
    // The last dot splits off the extension. "Songs 12.vtd" gives "Songs 12" and ".vtd", and
    // RemoveNumberAtEnd turns the base into "Songs". A name with no dot, or only a leading one
    // such as ".vtd", comes back unchanged.
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    SuperString base = FromUTF8(text.substr(0, dot));
    base.RemoveNumberAtEnd();
    return base + FromUTF8(text.substr(dot));
}

int RestoreSqlBackup(const SuperString& zipPath, const FSRef& folder) {
    static const QString kEntry = QStringLiteral("Songs.vsql");
    // The archive's names first: one entry must be the store itself, and no
    // name may reach outside the folder it is unpacked into.
    QProcess list;
    // Input from the null device keeps unzip from waiting on a prompt.
    list.setStandardInputFile(QProcess::nullDevice());
    // "-Z1" lists only the entry names, one per line.
    list.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), zipPath.q_str()});
    if (!list.waitForStarted(-1)) return kFS_FileNotFound;
    list.waitForFinished(-1);
    // A crash or non-zero exit of the listing is an I/O error, and nothing has been written yet.
    if (list.exitStatus() != QProcess::NormalExit || list.exitCode() != 0) return kFS_IOErr;
    bool found = false;
    for (const QByteArray& raw : list.readAllStandardOutput().split('\n')) {
        const QString entry = QString::fromUtf8(raw).trimmed();
        if (entry.isEmpty()) continue;
        // An absolute name, or one with a ".." step, fails the whole restore before anything is
        // unpacked.
        if (entry.startsWith(u'/') || entry == QStringLiteral("..") || entry.startsWith(QStringLiteral("../")) ||
            entry.contains(QStringLiteral("/../")) || entry.endsWith(QStringLiteral("/..")))
            return kFS_BadName;
        // Only an exact top-level "Songs.vsql" counts. A copy in a subfolder does not.
        if (entry == kEntry) found = true;
    }
    if (!found) return kFS_FileNotFound;

    bool exists = false;
    FSRef present;
    // An existing store is never replaced. A look-up that fails is treated like a missing store.
    if (FSrObjectExists(folder, SuperString("Songs.vsql"), &exists, &present) == 0 && exists) return kFS_DuplicateName;
    // Unpacked beside the store's place, then moved into it: a half-written
    // store never bears the name.
    const QString base = QString::fromStdString(folder.path);
    // The name begins with "~", which the library load passes over.
    const QString temp = base + QStringLiteral("/~Songs.vsql restore");
    // Anything left from an earlier restore is removed first.
    QDir(temp).removeRecursively();
    if (!QDir().mkpath(temp)) return kFS_IOErr;
    QProcess unzip;
    unzip.setStandardInputFile(QProcess::nullDevice());
    // Only the store's entry is unpacked, and -o overwrites within the temporary folder without
    // asking.
    unzip.start(QStringLiteral("/usr/bin/unzip"),
                {QStringLiteral("-q"), QStringLiteral("-o"), zipPath.q_str(), kEntry, QStringLiteral("-d"), temp});
    int status = 0;
    if (!unzip.waitForStarted(-1)) {
        status = kFS_FileNotFound;
    } else {
        unzip.waitForFinished(-1);
        if (unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) status = kFS_IOErr;
    }
    const QString unpacked = temp + QStringLiteral("/") + kEntry;
    if (status == 0) {
        const QFileInfo info(unpacked);
        // The result must be a regular, non-empty file and not a link before it takes the store's
        // name.
        if (!info.isFile() || info.isSymLink() || info.size() == 0)
            status = kFS_IOErr;
        else if (!QFile::rename(unpacked, base + QStringLiteral("/") + kEntry))
            status = kFS_IOErr;
    }
    // The temporary folder is removed whatever the outcome.
    QDir(temp).removeRecursively();
    return status;
}

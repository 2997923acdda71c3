/*
 * Gathers the file services around CFileRef: zipping and unzipping beside an item or into a chosen
 * folder, launching documents and programs, checking whether an item lies in a default folder or
 * the trash, making temporary items, and the comparators and transforms used with FSRef lists.
 * Volume checks start in WarnIfNeedsReformat. It calls GetFsFacts, which uses an installed lookup
 * or falls back to statfs, statvfs and the mount table, then lets VolumeNeedsReformat decide
 * whether CPostDlg_WarnIfNeedsReformat is shown. The installed lookup is shared state guarded by
 * s_factsMutex. Several CFileRef members report failure by throwing an int error code.
 */
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "files/CFileRef.h"
#include "files/CLibraryLink.h"
#include "files/DesktopServices.h"
#include "files/FileCopy.h"
#include "files/FileRefServices.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "files/ZipArchive.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "platform/files/MountTable.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"
#include "threads/Quick3Button.h"

// Opened by Show when Quick3Button returns 0 for the dialog's first button.
const char* const kReformatHelpURL = "https://sonvi.app/help/reformatting-drives";

namespace {

// When statfs reports this f_type, MountTableFacts names the type "ntfs" directly instead of
// searching the mount table.
constexpr long kNTFSMagic = 0x5346544e;
// Returned when a program cannot be started, ends abnormally, or a document cannot be opened; a
// program that itself exits with this status looks the same to callers.
constexpr int kLaunchFailed = 127;

// The destination folder of Zip and UnZip.
CFileRef DestinationFolder(const CFileRef& item, CFileRef* destFolder) {
    // Without a chosen folder the result is the item's own parent; a chosen folder is checked with
    // FSrIsFolder, whose error code is thrown.
    if (!destFolder) return item.GetParent();
    CFileRef dest(*destFolder);
    bool isFolder = false;
    if (int err = FSrIsFolder(*dest.refP(), &isFolder)) throw err;
    if (!isFolder) AssertAlert("destFold.IsFolder()", __FILE__, __LINE__);
    return dest;
}

// The name without its last extension: "Song.live.mp3" -> "Song.live". A
// leading dot starts a name, not an extension.
SuperString WithoutExtension(const SuperString& name) {
    // A name without any dot comes back unchanged, since lastIndexOf gives -1.
    QString text = name.q_str();
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot > 0) text.truncate(dot);
    return SuperString(text);
}

// The file-system type name of the mount holding the path, from the mount
// table: the longest mount point that is a prefix by components.
SuperString MountTableType(const QString& path) {
    // best starts below every length so that even the root, of size 1, can win; entries without a
    // type are skipped.
    qsizetype best = -1;
    QString type;
    for (const MountEntry& mount : ReadMountTable()) {
        if (mount.fsType.empty()) continue;
        const QString point = QString::fromStdString(mount.mountPoint);
        // Whole components only: for "/media/usb/Music", "/media/usb" matches but "/media/us" does
        // not, because the path must equal the point or continue it with a slash; "/" matches
        // every path.
        const bool inside =
            point == QStringLiteral("/") || path == point || path.startsWith(point + QLatin1Char('/'));
        // With "/" as ext4 and "/media/usb" as ntfs3 both matching, the longer "/media/usb" wins
        // and "ntfs3" is returned; nothing matching leaves the type empty.
        if (inside && point.size() > best) {
            best = point.size();
            type = QString::fromStdString(mount.fsType);
        }
    }
    return SuperString(type);
}

// When statfs fails, its errno is returned as a file error and both outputs are left untouched.
int MountTableFacts(const SuperString& path, SuperString* fsType, bool* readOnly) {
    const std::string native = path.utf8_cstr();
    struct statfs fs {};
    if (statfs(native.c_str(), &fs) != 0) return FSErrFromErrno(errno);
    struct statvfs vfs {};
    // Read-only comes from statvfs's ST_RDONLY flag and is false when statvfs itself fails.
    if (readOnly) *readOnly = statvfs(native.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
    if (fsType) {
        char resolved[PATH_MAX];
        // The path with symlinks resolved is matched against the mount points, so a link into
        // another mount reports that mount; if realpath fails the path is used as given.
        const QString real = realpath(native.c_str(), resolved) ? QString::fromUtf8(resolved) : path.q_str();
        *fsType = static_cast<long>(fs.f_type) == kNTFSMagic ? SuperString("ntfs") : MountTableType(real);
    }
    return 0;
}

// Guard the installed facts lookup; while s_factsFn is empty the statfs and mount-table path is
// used.
std::mutex s_factsMutex;
FsFactsFn s_factsFn;

// Runs the program to its end; its exit status.
int RunAndWait(const QString& program, const QStringList& args, int* pid) {
    // The child writes to this program's own stdout and stderr, and its stdin is the null device,
    // so it cannot wait for input.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    // Neither wait has a time limit: the call blocks until the program ends.
    if (!process.waitForStarted(-1)) return kLaunchFailed;
    // The pid is stored as soon as the program has started, before waiting for it to finish.
    if (pid) *pid = static_cast<int>(process.processId());
    process.waitForFinished(-1);
    // A crash or a kill counts as failure; otherwise the program's own exit code is returned.
    if (process.exitStatus() != QProcess::NormalExit) return kLaunchFailed;
    return process.exitCode();
}

// With direct the program is logged, run and waited for; otherwise a document or folder is opened
// by the desktop, or the program is started detached and 0 comes back at once.
int Launch(const SuperString& program, const QStringList& args, int* pid, bool direct) {
    const QString path = program.q_str();
    if (direct) {
        SuperString line(path);
        // The logged line is the program followed by each argument after a space, without quoting.
        for (const QString& a : args) line.append(SuperString(QStringLiteral(" ") + a));
        Log(line);
        return RunAndWait(path, args, pid);
    }
    // A document (or a folder) is opened with its application.
    if (args.isEmpty() && !(QFileInfo(path).isFile() && QFileInfo(path).isExecutable()))
        return GetDesktopServices()->OpenUrl(QUrl::fromLocalFile(path)) ? 0 : kLaunchFailed;
    // A detached program keeps running after this returns; started receives its process id.
    qint64 started = 0;
    if (!QProcess::startDetached(path, args, QString(), &started)) return kLaunchFailed;
    if (pid) *pid = static_cast<int>(started);
    return 0;
}

} // namespace

// Opens the item with the desktop's handler; a path that cannot be made and a refused open both
// return 26.
int FSrLaunchInFinder(const FSRef& ref) {
    std::string path;
    if (FSRefMakePath(ref, &path) != 0) return 26;
    return GetDesktopServices()->OpenUrl(QUrl::fromLocalFile(QString::fromStdString(path))) ? 0 : 26;
}

// Gives -1 when a's chosen date is earlier, 1 when later, 0 when equal; a date that cannot be read
// is thrown as its error code.
int FSrCompareFileDates(const FSRef& a, const FSRef& b, bool useCreationDate) {
    double modA = 0, createA = 0, modB = 0, createB = 0;
    if (int err = FSrGetFileDates(a, &modA, &createA)) throw err;
    if (int err = FSrGetFileDates(b, &modB, &createB)) throw err;
    const double da = useCreationDate ? createA : modA;
    const double db = useCreationDate ? createB : modB;
    return da < db ? -1 : da > db ? 1 : 0;
}

// toLocalFile gives an empty path for a URL that is not a local file.
SuperString QUrl_GetPath(const QUrl& url) {
    return SuperString(url.toLocalFile());
}

// ("ntfs3", true) gives true, ("ntfs3", false) false and ("vfat", true) false; the test is a
// case-insensitive substring, so "NTFS" and "ntfs-3g" count too.
bool VolumeNeedsReformat(const SuperString& fsType, bool readOnly) {
    // Writable NTFS (ntfs3, ntfs-3g) is fine here; only a read-only one stops
    // the program from keeping its files there.
    return readOnly && fsType.q_str().contains(QStringLiteral("ntfs"), Qt::CaseInsensitive);
}

// Installing an empty function brings back the statfs and mount-table lookup.
void SetFsFactsLookup(FsFactsFn fn) {
    std::lock_guard lock(s_factsMutex);
    s_factsFn = std::move(fn);
}

// The function is copied under the lock and called outside it, so a slow lookup does not block
// SetFsFactsLookup and a lookup may itself install another.
int GetFsFacts(const SuperString& path, SuperString* fsType, bool* readOnly) {
    FsFactsFn fn;
    {
        std::lock_guard lock(s_factsMutex);
        fn = s_factsFn;
    }
    return fn ? fn(path, fsType, readOnly) : MountTableFacts(path, fsType, readOnly);
}

// i_ntfsB picks the NTFS text; otherwise the text about case-sensitive drives is given.
SuperString CPostDlg_WarnIfNeedsReformat::Message() const {
    if (i_ntfsB)
        return SSLocalizeWithDefaultValue("cant_use_ntfs", nullptr, nullptr,
                                          "Sonvi can not use NTFS formatted drives because the MacOS does "
                                          "not natively have the ability to write "
                                          "to volumes of this type.  If you require compatibility with "
                                          "Windows, you must reformat the drive as FAT.",
                                          "bummer");
    return SSLocalizeWithDefaultValue(
        "cant_use_case_sens", nullptr, nullptr,
        "Sonvi can not use \u201cCase Sensitive\u201d formatted drives due to several "
        "technical factors I won't go into here. To use the music on this drive, you "
        "must reformat the drive without \u201cCase Sensitive\u201d.",
        "bummer");
}

void CPostDlg_WarnIfNeedsReformat::Show() {
    SuperString title, ok;
    title.Set(GetLocalizedActionNotAllowed(), kCFStringEncodingUTF8);
    ok.Set(GetLocalizedOK(), kCFStringEncodingUTF8);
    // No middle button; OK closes.
    const std::vector<Quick3ButtonRec> buttons = {{GetLocalized_Explain(), 'E', 0}, {}, {ok, 'C', 3}};
    if (Quick3Button(title, Message(), buttons) == 0) LaunchURL(kReformatHelpURL);
}

ScFileDeleter::~ScFileDeleter() {
    try {
        if (!i_ref.IsEmpty() && i_ref.Exists()) i_ref.Delete(false, false);
    } catch (...) {
    }
}

// The archive is named from the item, "Song.live.mp3" giving "Song.live.zip"; without overwrite a
// taken name is numbered by UniqifyName first, and a missing archive afterwards throws -43.
void CFileRef::Zip(CFileRef* destFolder, bool overwrite) {
    CFileRef dest = DestinationFolder(*this, destFolder);
    SuperString name = WithoutExtension(GetName());
    name.append(SuperString(".zip"));
    if (!overwrite) dest.UniqifyName(name);
    SuperString archive = dest.path();
    archive.append(SuperString("/")).append(name);
    if (int err = ZipFileInto(archive, path())) throw err;
    // From here this reference names the archive, not the zipped item; callers that still need the
    // item must keep their own copy.
    SetPath(archive);
    if (!Exists()) throw -43;
}

// Extracts into the item's parent unless a folder is given; a nonzero result is thrown.
void CFileRef::UnZip(CFileRef* destFolder) {
    CFileRef dest = DestinationFolder(*this, destFolder);
    if (int err = UnzipFile(path(), dest.path(), false)) throw err;
}

void CFileRef::Launch() {
    if (int err = FSrLaunchInFinder(*refP())) throw err;
}

int CFileRef::LaunchApp(const SuperString& args, int* pid, bool direct) {
    // The string is split as a command line, so quoted parts stay together: -a "two words" gives
    // the two arguments -a and two words.
    return ::Launch(path(), QProcess::splitCommand(args.q_str()), pid, direct);
}

int CFileRef::LaunchApp(const std::vector<SuperString>& args, int* pid, bool direct) {
    QStringList list;
    for (const SuperString& a : args) list << a.q_str();
    return ::Launch(path(), list, pid, direct);
}

// A pid of 0 means nothing to stop and returns 0; otherwise the result is kill's, 0 or -1.
int CFileRef::KillApp(int pid) {
    if (pid == 0) return 0;
    // kill() with 0 or less reaches whole process groups, or every process.
    if (pid < 0) return -50;
    return kill(pid, SIGTERM);
}

// The music folder is checked by whole path components and any error there counts as outside;
// other indexes are resolved on the appropriate disk and compared with FSPathIsInFolder.
bool CFileRef::IsInFolder(long defaultIndex) {
    if (defaultIndex == kDefaultFile_MusicFolder) {
        try {
            return CLibraryLink::FSrIsInMusicFolder(*refP());
        } catch (...) {
            return false;
        }
    }
    CFileRef folder(defaultIndex, static_cast<short>(kFS_OnAppropriateDisk));
    return FSPathIsInFolder(path(), folder.path());
}

bool CFileRef::IsInTrash() {
    // The trash looked up is the one for this item's own volume.
    CFileRef trash(kDefaultFile_Trash, VolRefNum());
    return FSPathIsInFolder(path(), trash.path());
}

int CFileRef::WarnIfNeedsReformat(bool atStartup) {
    QString where = path().q_str();
    // Outside start-up the path is taken two levels up, "/media/usb/Music/Song.mp3" becoming
    // "/media/usb"; at start-up the path itself is checked.
    if (!atStartup)
        for (int i = 0; i < 2; ++i) {
            const qsizetype slash = where.lastIndexOf(u'/');
            if (slash >= 0) where.truncate(slash);
        }
    // A path that loses everything, such as "/Song.mp3" taken two levels up, is checked as the
    // root.
    if (where.isEmpty()) where = QStringLiteral("/");
    SuperString fsType;
    bool readOnly = false;
    // Facts that cannot be read give no warning, and 0 is returned as for a volume that needs
    // none.
    if (GetFsFacts(SuperString(where), &fsType, &readOnly) != 0) return 0;
    if (!VolumeNeedsReformat(fsType, readOnly)) return 0;
    auto* dialog = new CPostDlg_WarnIfNeedsReformat(true);
    // At start-up the program cannot go on: the dialog waits for the user, and then the
    // application is ended.
    if (atStartup) {
        dialog->Show();
        delete dialog;
        FatalAbortApp();
    }
    // Outside start-up the dialog is posted under this name and 1 is returned without waiting for
    // it.
    dialog->call("CPostDlg_WarnIfNeedsReformat");
    return 1;
}

// The caller's name is changed in place when it is taken; a reference that is not a folder throws
// 1, and the result tells whether the name changed.
bool CFileRef::UniqifyName(SuperString& name) {
    if (!IsFolder()) throw 1;
    bool changed = false;
    if (int err = FSrUniqueName(*refP(), &name, &changed)) throw err;
    return changed;
}

CFileRef CFileRef::CreateTemp(bool folder, const SuperString& name, short vRefNum) {
    FSRef root;
    int err = FSProgramTempFolder(vRefNum, &root);
    FSRef timed;
    // The stamp has millisecond resolution, so two calls within one millisecond collide; on -48
    // the loop waits 2 ms and tries again, at most 5001 times, after which -48 is thrown; any
    // other error ends the loop at once.
    for (int tries = 0; err == 0; ++tries) {
        const std::string stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss.zzz")).toStdString();
        err = FSCreateFolder(root, stamp, &timed, 0700);
        if (err != -48 || tries > 5000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        err = 0;
    }
    FSRef item;
    if (err == 0) {
        // An empty name gives an item called "temp" inside the stamped folder.
        const std::string leaf = name.empty() ? std::string("temp") : std::string(name.utf8_cstr());
        err = folder ? FSCreateFolder(timed, leaf, &item, 0700) : FSCreateFile(timed, leaf, &item);
    }
    // A failure to find the temporary root, make the stamped folder or make the item is logged and
    // thrown.
    if (err != 0) {
        Logf("$$$ Error creating temp file %d\n", err);
        throw err;
    }
    return CFileRef(item);
}

void CFileRef::SetQUrl(const QUrl& url) {
    SetPath(QUrl_GetPath(url));
    Cleanup(kFileRefType_FSRef | kFileRefType_Alias);
}

QUrl CFileRef::GetAs_QUrl() const {
    return QUrl::fromLocalFile(path().q_str());
}

bool FSr_ForEach_SortFilesByDate::operator()(const FSRef& a, const FSRef& b) const {
    try {
        // The later date sorts first; dates that cannot be read make the pair compare as not
        // ordered.
        return FSrCompareFileDates(a, b, i_useCreationDateB) > 0;
    } catch (...) {
        return false;
    }
}

bool FSr_File_NotExists::operator()(const FSRef& ref) const {
    try {
        // An item whose existence cannot be checked counts as missing.
        return !CFileRef(ref).Exists();
    } catch (...) {
        return true;
    }
}

bool FSr_Sort_FileName_LessThan::operator()(const FSRef& a, const FSRef& b) const {
    SuperString nameA, nameB;
    ThrowIf_FSErr(FSrGetName(a, &nameA), a);
    ThrowIf_FSErr(FSrGetName(b, &nameB), b);
    // With counting on and an application present, each comparison advances the current progress
    // scope by one.
    if (i_countProgressB && gApp)
        if (CDlgProgress* scope = gApp->GetCurScope()) scope->Inc(false, false, false);
    return CFStringLess(nameA.ref(), nameB.ref(), false);
}

bool FSr_Find_FileName_Match::operator()(const FSRef& ref) const {
    SuperString name;
    ThrowIf_FSErr(FSrGetName(ref, &name), ref);
    // A null name matches nothing; otherwise the UTF-8 bytes must be exactly equal.
    return i_nameP && std::string(name.utf8_cstr()) == i_nameP;
}

ustring FSr_XForm_FS_to_MenuVec::operator()(const FSRef& ref) const {
    SuperString name;
    if (int err = FSrGetName(ref, &name)) throw err;
    name = WithoutExtension(name);
    name.Recover();
    return name.utf8();
}

SuperString FSr_XForm_FS_to_SString::operator()(const FSRef& ref) const {
    SuperString name;
    if (int err = FSrGetName(ref, &name)) throw err;
    return name;
}

bool FSr_FindIf_Equal::operator()(const FSRef& ref) const {
    // A null reference matches nothing.
    return i_refP && FSrEqual(ref, *i_refP);
}

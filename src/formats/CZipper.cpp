#include "formats/CZipper.h"

#include <fcntl.h>
#include <unistd.h>

#include <QStringDecoder>

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "files/FileServices.h"
#include "files/FinderServices.h"
#include "files/FileUtils.h"
#include "files/FolderListing.h"
#include "files/PathResolution.h"
#include "files/ZipArchive.h"
#include "formats/CZipContainer.h"
#include "foundation/ErrStr.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/RecoverableName.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"
#include "threads/CThreads.h"

namespace {

constexpr OSType Code(const char (&s)[5]) {
    return OSType(UInt8(s[0])) << 24 | OSType(UInt8(s[1])) << 16 | OSType(UInt8(s[2])) << 8 |
           OSType(UInt8(s[3]));
}

constexpr size_t kCopyBlock = 8192;
constexpr uLong kMemberNameMax = 1024;
// Logs, lists and video-tool files stay this long after their creation.
constexpr double kKeepYoungFilesSeconds = 43200;

double RealClock() {
    return CFAbsoluteTimeGetCurrent();
}
CZipper::Clock s_clock = &RealClock;

bool IsAny(OSType ext, std::initializer_list<OSType> codes) {
    for (OSType code : codes)
        if (Is_OSType(ext, code)) return true;
    return false;
}

bool IsValidUTF8(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !decoder.hasError();
}

// A member's name bytes as text. Names the zip's own writer stored are
// Windows Latin-1; names in valid UTF-8 (other writers, non-Latin scripts)
// are read as UTF-8, which a Latin-1 name with accents practically never is.
SuperString DecodeMemberName(const std::string& bytes) {
    if (IsValidUTF8(bytes)) return FromUTF8(bytes);
    SuperString text;
    text.Set(reinterpret_cast<const unsigned char*>(bytes.c_str()), kCFStringEncodingWindowsLatin1);
    if (text.empty()) text = FromUTF8(bytes);
    return text;
}

// One name of a member's path made a name of this file system: the zip
// writer's look-alikes for the characters its file systems refuse, except
// the ":", which a Linux name holds as it is. "." and ".." name no file.
SuperString MemberFileName(const std::string& bytes) {
    if (bytes == "." || bytes == "..") return SuperString();
    // A noncharacter stands in for ":" while the look-alikes are put in.
    const QChar colon(u':');
    const QChar standIn(char16_t(0xFDD0));
    QString text = DecodeMemberName(bytes).q_str();
    text.replace(colon, standIn);
    SuperString name(text);
    name.MakeRecoverable(kCFRecover_KeepDashAndSlash);
    text = name.q_str();
    text.replace(standIn, colon);
    // A UTF-8 "§" read as Latin-1.
    text.replace(QStringLiteral("\u00C2\u00A7"), QStringLiteral("\u00A7"));
    return SuperString(text);
}

// The folders of a member's path below the destination, made when missing.
// Nothing outside: an absolute path or a "." or ".." folder is refused, and
// a link or file standing where a folder belongs is never gone through.
int MakeMemberFolders(const FSRef& destination, const std::string& path, FSRef* folder) {
    if (!path.empty() && path[0] == '/') return kFS_BadName;
    *folder = destination;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") return kFS_BadName;
        const SuperString name = MemberFileName(part);
        if (!FSIsSafeName(name)) return kFS_BadName;
        FSRef child;
        int err = FSMakeChildRef(*folder, ToUTF8(name), &child);
        if (err == kFS_FileNotFound) {
            err = FSCreateFolder(*folder, ToUTF8(name), &child);
        } else if (err == 0) {
            FSCatalogInfo info;
            err = FSGetCatalogInfo(child, kFSCatInfoNodeFlags, &info, nullptr, nullptr);
            if (err == 0 &&
                (!(info.nodeFlags & kFSNodeIsDirectoryMask) || (info.nodeFlags & kFSNodeIsSymlinkMask)))
                err = kFS_DuplicateName;
        }
        if (err) return err;
        *folder = child;
    }
    return 0;
}

bool WriteAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= size_t(n);
    }
    return true;
}

// Copies the open member into the file, which is opened without following
// a link: a link already standing there is never written through. A member
// never writes more than its directory entry declares (the size its zip was
// held to).
int CopyMember(unzFile zip, const FSRef& file, std::vector<char>& buffer, unsigned long long declared) {
    const int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    int status = 0;
    unsigned long long written = 0;
    for (;;) {
        const int n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
        if (n < 0) status = n;
        if (n <= 0) break;
        written += static_cast<unsigned long long>(n);
        if (written > declared) {
            status = kFS_TooLarge;
            break;
        }
        if (!WriteAll(fd, buffer.data(), size_t(n))) {
            status = -1;
            break;
        }
    }
    if (::close(fd) != 0 && status == 0) status = -1;
    return status;
}

int UnzipBuiltIn(const SuperString& zipPath, const SuperString& destinationPath) {
    FSRef temp;
    SuperString tempPath;
    // A zip in the temporary folder is never removed by its own unzipping.
    const bool inTemp = FSProgramTempFolder(kFS_OnAppropriateDisk, &temp) == 0 &&
                        FSrGetPath(temp, &tempPath) == 0 && FSPathIsInFolder(zipPath, tempPath);
    CZipper zipper(!inTemp);
    FSRef zip;
    FSRef destination;
    if (int err = FSPathMakeRef(ToUTF8(zipPath), &zip)) return err;
    if (int err = FSPathMakeRef(ToUTF8(destinationPath), &destination)) return err;
    CZipContainer container(&zipper, nullptr, &zip, nullptr);
    container.SetTempFolder(destination);
    return container.ExtractFiles();
}

bool DeclaredSize(const SuperString& zipPath, unsigned long long* total) {
    return DeclaredZipSize(zipPath, total) == 0;
}

bool UseExpander() {
    CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->GetAs_Bool("Use Stuffit Expander as a last resort to unzip files", false);
}

} // namespace

// ---- The zip manager

CZipper::CZipper(bool usesTempFolder) : i_usesTempFolderB(usesTempFolder) {
    CleanTempFolder(true);
}

CZipper::~CZipper() {
    CleanTempFolder(true);
}

void CZipper::CleanTempFolder(bool all) {
    FSRef folder;
    if (i_usesTempFolderB && FSProgramTempFolder(kFS_OnAppropriateDisk, &folder) == 0)
        CleanFolder(folder, all, true);
}

CZipper::Clock CZipper::SetClock(Clock clock) {
    Clock previous = s_clock;
    s_clock = clock ? clock : &RealClock;
    return previous;
}

void CZipper::InstallUnzipHooks() {
    CUnzipHooks& hooks = UnzipHooks();
    hooks.builtIn = &UnzipBuiltIn;
    hooks.declared = &DeclaredSize;
    hooks.useExpander = &UseExpander;
}

int CZipper::CleanFolder(const FSRef& folder, bool all, bool showProgress) {
    return CleanFolder(folder, all, showProgress, nullptr);
}

int CZipper::CleanFolder(const FSRef& folder, bool all, bool showProgress, bool* keptAny) {
    // The dialog belongs to the main thread; elsewhere the clean runs unseen.
    ILibraryUi* ui = showProgress && IsMainThread() ? CSongDatabase::GetUi() : nullptr;
    CDlgProgress* progress = nullptr;
    if (ui) {
        SuperString name;
        FSrGetName(folder, &name);
        SuperString title = SSLocalize("Cleaning Folder");
        title.append_cstr(": ").append(name);
        progress = ui->NewScopeProgress("CZipper::CleanFolder", title);
    }
    std::vector<FSRef> items;
    int err = FSrGetCatInfoBulk(folder, items);
    ZIP_ForEach_Delete remover;
    if (err == 0) {
        if (progress) progress->SetMinMax(0, long(items.size()));
        remover.i_zipperP = this;
        remover.i_progressP = progress;
        remover.i_allB = all;
        remover.i_protectInstallersB = gApp && !gApp->IsStartup();
        try {
            for (const FSRef& item : items) remover(item);
        } catch (...) {
            err = MapCurrentException();
        }
    }
    if (progress) {
        progress->SetMinMax(0, 0);
        ui->CloseScopeProgress(progress);
    }
    if (keptAny) *keptAny = err != 0 || remover.i_keptB;
    return err;
}

CZipContainer* CZipper::OpenZip(CSong* song, const FSRef* zipFile, SuperString* name) {
    auto* container = new CZipContainer(this, song, zipFile, name);
    if (song) song->i_invalidZipB.Set(!container->IsValid());
    return container;
}

void ZIP_ForEach_Delete::operator()(const FSRef& item) const {
    OSType ext = 0;
    if (int err = FSrGetExtensionType(item, &ext)) throw err;
    const bool installer =
        IsAny(ext, {Code(".pkg"), Code("mpkg"), Code(".msi"), Code(".exe"), Code(".dmg"), Code(".qtx")});
    bool stays = Is_OSType(ext, Code(".app")) || (installer && i_protectInstallersB);
    if (!stays) {
        FSCatalogInfo info;
        if (int err =
                FSGetCatalogInfo(item, kFSCatInfoNodeFlags | kFSCatInfoCreateDate, &info, nullptr, nullptr))
            throw err;
        // A link is an item of its own, never the folder it points at.
        const bool isFolder =
            (info.nodeFlags & kFSNodeIsDirectoryMask) && !(info.nodeFlags & kFSNodeIsSymlinkMask);
        if (isFolder) {
            // A folder goes only when nothing in it stayed.
            if (int err = i_zipperP->CleanFolder(item, i_allB, false, &stays)) throw err;
        } else if (!i_allB && IsAny(ext, {Code(".bin"), Code("rbin"), Code(".cue")})) {
            stays = true;
        }
        if (!stays && IsAny(ext, {Code(".log"), Code(".xml"), Code(".vtd")}) &&
            s_clock() - info.createDate <= kKeepYoungFilesSeconds)
            stays = true;
        if (!stays && isFolder) {
            // Queued after its items, so it is empty when its turn comes.
            Logf("## temp Purging Folder: %s\n", item.path.c_str());
            FSRef folder = item;
            FSrDeleteFile(&folder, false);
        } else if (!stays) {
            CFr_ForEach_DeleteFile::operator()(item);
        }
    }
    if (stays) i_keptB = true;
    if (i_progressP) i_progressP->Inc(false, false, false);
}

// ---- Members into files

int DeclaredZipSize(const SuperString& zipPath, unsigned long long* total) {
    *total = 0;
    unzFile zip = unzOpen64(zipPath.utf8_cstr());
    if (!zip) return kUnz_BadZipFile;
    unz_global_info64 global{};
    int err = unzGetGlobalInfo64(zip, &global);
    for (ZPOS64_T i = 0; err == UNZ_OK && i < global.number_entry; ++i) {
        unz_file_info64 info{};
        err = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (err == UNZ_OK) {
            // Saturating: a directory of absurd sizes must not wrap to a small sum.
            const unsigned long long left = ~0ull - *total;
            *total += info.uncompressed_size < left ? info.uncompressed_size : left;
        }
        if (err == UNZ_OK && i + 1 < global.number_entry) err = unzGoToNextFile(zip);
    }
    unzClose(zip);
    return err == UNZ_OK ? 0 : err;
}

SuperString GetZipErrStr(short status) {
    switch (status) {
    case kUnz_UnsupportedCompression:
        return "UNZ_UNSUPPORTED_COMPRESSION";
    case kUnz_CRCError:
        return "UNZ_CRCERROR";
    case kUnz_InternalError:
        return "UNZ_INTERNALERROR";
    case kUnz_BadZipFile:
        return "UNZ_BADZIPFILE";
    case kUnz_ParamError:
        return "UNZ_PARAMERROR";
    case kUnz_EndOfList:
        return "UNZ_END_OF_LIST_OF_FILE";
    case -1:
        return UnixErrToStr(errno);
    default:
        return "unknown";
    }
}

int ZipExtractHere(unzFile zip, const FSRef& destination, FSRef* file, bool flat) {
    unz_file_info64 info{};
    std::vector<char> pathBytes(kMemberNameMax + 1);
    if (int err =
            unzGetCurrentFileInfo64(zip, &info, pathBytes.data(), kMemberNameMax, nullptr, 0, nullptr, 0))
        return err;
    const std::string path(pathBytes.data(), std::min<uLong>(info.size_filename, kMemberNameMax));

    std::vector<char> buffer;
    try {
        buffer.resize(kCopyBlock);
    } catch (const std::bad_alloc&) {
        return kUnz_InternalError;
    }

    const size_t slash = path.find_last_of("/\\");
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    if (fileName.empty()) {
        Log("Error extracting non-file\n", false);
        return kUnz_InternalError;
    }
    SuperString baseName = DecodeMemberName(fileName);
    const size_t characters = baseName.utf32().size();
    baseName.pop_back_ww(characters > 4 ? 4 : characters);

    FSRef folder = destination;
    int err = 0;
    const size_t lastSlash = path.rfind('/');
    if (!flat && lastSlash != std::string::npos)
        err = MakeMemberFolders(destination, path.substr(0, lastSlash), &folder);
    // The zip library reads stored and deflated members only; it would take
    // anything else for a damaged zip.
    if (err == 0 && info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        err = kUnz_UnsupportedCompression;
    if (err == 0) err = unzOpenCurrentFilePassword(zip, nullptr);
    if (err) {
        Logf("error <%s> unzipping: \u201c%s\u201d\n", GetZipErrStr(short(err)).utf8_cstr(),
             baseName.utf8_cstr());
        return err;
    }

    const SuperString name = MemberFileName(fileName);
    FSRef made;
    err = FSIsSafeName(name) ? FSrFindOrCreateFile(folder, name, &made, Code("????"), Code("????"), nullptr)
                             : kFS_BadName;
    if (err == 0) {
        if (file) *file = made;
        err = CopyMember(zip, made, buffer, info.uncompressed_size);
    }
    const int closed = unzCloseCurrentFile(zip);
    return err ? err : closed;
}

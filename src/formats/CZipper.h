#pragma once
// The zip manager: it opens zipped songs and keeps the program's temporary
// folder tidy. Beside it, the extraction of one zip member into a file, the
// names of the zip library's errors, and the built-in step of UnzipFile
// (files/ZipArchive.h), which the application installs at start-up.

#include <minizip/unzip.h>

#include "files/FileContents.h"
#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

class CDlgProgress;
class CSong;
class CZipContainer;

// The zip library's codes and the one it lacks: a member whose compression
// it cannot decode.
enum : int {
    kUnz_EndOfList = UNZ_END_OF_LIST_OF_FILE,
    kUnz_ParamError = UNZ_PARAMERROR,
    kUnz_BadZipFile = UNZ_BADZIPFILE,
    kUnz_InternalError = UNZ_INTERNALERROR,
    kUnz_CRCError = UNZ_CRCERROR,
    kUnz_UnsupportedCompression = -106,
};

class CZipper {
public:
    // A zipper that uses the temporary folder empties it now and when it goes.
    explicit CZipper(bool usesTempFolder);
    virtual ~CZipper();
    CZipper(const CZipper&) = delete;
    CZipper& operator=(const CZipper&) = delete;

    // Empties the temporary folder when this zipper uses it.
    void CleanTempFolder(bool all);
    // Empties a folder by the keeping rules: ".app" stays; installers stay
    // once start-up has completed; unless all, ".bin", "rbin" and ".cue"
    // files stay; ".log", ".xml" and ".vtd" items stay for 12 hours after
    // their creation. Links are removed, never followed. Answers a status.
    int CleanFolder(const FSRef& folder, bool all, bool showProgress);
    // A container for the song's zip (or for the zip file given); the song's
    // invalid-zip flag becomes the negation of its validity. Never null; the
    // caller owns it.
    CZipContainer* OpenZip(CSong* song, const FSRef* zipFile, SuperString* name);

    // The clock of the 12-hour rule (absolute time); null restores the real one.
    using Clock = double (*)();
    static Clock SetClock(Clock clock);

    // Installs the built-in step and the expander preference into UnzipFile.
    static void InstallUnzipHooks();

private:
    friend struct ZIP_ForEach_Delete;
    // keptAny: whether any item stayed.
    int CleanFolder(const FSRef& folder, bool all, bool showProgress, bool* keptAny);

    bool i_usesTempFolderB;
};

// One item of CZipper::CleanFolder: kept by the rules, or deleted.
struct ZIP_ForEach_Delete : CFr_ForEach_DeleteFile {
    CZipper* i_zipperP = nullptr;
    CDlgProgress* i_progressP = nullptr;
    bool i_allB = false;
    bool i_protectInstallersB = false;
    // Set once an item stays.
    mutable bool i_keptB = false;
    // Throws a status when the item cannot be looked at.
    void operator()(const FSRef& item) const;
};

// Writes the zip's current member into a file: flat straight into the
// destination folder, otherwise into the folders of its path below it. A ":"
// in a name stays; only the "/" of a member's path makes folders. Members
// never reach outside the destination: absolute paths and "." or ".."
// folders are refused, links are never followed, and a link member is
// written as a plain file. Answers 0, the zip library's code, -104 for a
// folder entry, 1 when the file cannot be opened, -1 for a short write.
int ZipExtractHere(unzFile zip, const FSRef& destination, FSRef* file, bool flat);

SuperString GetZipErrStr(short status);

// The sum of the uncompressed sizes every member of the zip declares, from
// its directory alone. 0, or the zip library's code when the directory
// cannot be read.
int DeclaredZipSize(const SuperString& zipPath, unsigned long long* total);

#pragma once
// Zip archives: unpacking with its chain of fall-backs, packing through the
// system's zip tool. Every tool runs with an argument vector: no name ever
// passes through a shell.
//
// An unpack is bounded: a zip may unpack to at most kZipMostRatio times its
// own size (never less than kZipUnpackFloor) and to no more than the free
// space where it goes. Each step unpacks into a fresh folder of its own
// inside the destination; only plain files and folders leave it (links,
// devices and other special files never do), and a failed step leaves
// nothing behind.

#include <QString>
#include <QStringList>

#include "files/FileLimits.h"
#include "foundation/SuperString.h"

// Unpacks the archive into the folder: the built-in reader first (unless
// skipBuiltIn), then unzip, then bsdtar, then, when the preference allows it,
// the expander (7z). 0 on success; -2230 (too large) or -34 (the disk full)
// for a zip beyond its bounds, nothing unpacked; otherwise the expander's
// status when it ran, else bsdtar's exit status (127 when it cannot be
// started).
int UnzipFile(const SuperString& zipPath, const SuperString& destinationPath, bool skipBuiltIn);

// Packs one file into the archive (created, or updated when it exists)
// without its folder path, at the tool's usual compression; the tool's temporary
// files go to /tmp. 0 on success, otherwise as UnzipFile.
int ZipFileInto(const SuperString& archivePath, const SuperString& filePath);

// The tool's status when it could not be started at all.
constexpr int kZipToolMissing = 127;

// A small zip may always unpack this much; a larger one this many times its
// own size. Songs, movies and their lyrics compress a few times at most; a
// CD+G track of silence compresses a few hundred times, but is small.
constexpr unsigned long long kZipUnpackFloor = 64ull << 20;
constexpr unsigned long long kZipMostRatio = 100;
// Bytes an unpack leaves free on the disk it writes to.
constexpr unsigned long long kZipKeepFree = 64ull << 20;

// The most a zip of zipBytes may unpack.
unsigned long long ZipUnpackAllowance(unsigned long long zipBytes);
// The bytes free to the program where the folder lies; the largest number
// when that cannot be told.
unsigned long long FreeBytesAt(const SuperString& folder);
// Tells, in the log and to the user, that a zip was not unpacked: -2230 for
// one beyond its allowance (bytes), -34 for one beyond the free space
// (bytes it would unpack).
void ReportUnpackRefusal(const SuperString& zipPath, int status, unsigned long long bytes);
// Whether a zip of zipBytes declaring declaredBytes may unpack into the
// folder: 0, -2230 beyond its allowance, -34 beyond the free space. A refusal
// is logged and told to the user.
int CheckUnpackSize(const SuperString& zipPath, unsigned long long zipBytes, unsigned long long declaredBytes,
                    const SuperString& folder);

// What UnzipFile needs of the tiers above it, installed at start-up: the
// built-in reader (the zipped-song code), the sizes a zip declares, and the
// preference "Use Stuffit Expander as a last resort to unzip files". Without
// them UnzipFile goes straight to the tools, bounded by the allowance alone,
// and never runs the expander. runTool starts a tool and answers its exit
// status; tests put a recorder in its place.
struct CUnzipHooks {
    int (*builtIn)(const SuperString& zipPath, const SuperString& destinationPath) = nullptr;
    // The sum of the sizes the zip's directory declares; false when it
    // cannot be read.
    bool (*declared)(const SuperString& zipPath, unsigned long long* total) = nullptr;
    bool (*useExpander)() = nullptr;
    int (*runTool)(const QString& program, const QStringList& args) = nullptr;
};
CUnzipHooks& UnzipHooks();
// The runner UnzipFile uses when runTool is null: no file the tool writes
// grows beyond limit bytes (0: no limit), and while it runs the folder it
// writes into may hold at most limit bytes and the disk must keep
// kZipKeepFree; a tool that goes beyond is stopped (-2230, or -34).
int RunZipTool(const QString& program, const QStringList& args, const QString& folder = QString(),
               unsigned long long limit = 0);
// A bounded tool that writes nothing into its folder for this long is stopped
// and the zip refused (kZipToolStalled); 20 s unless set. Answers the former.
int SetZipToolStallLimit(int milliseconds);
constexpr int kZipToolStalled = -2231;

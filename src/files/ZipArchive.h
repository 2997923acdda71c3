#pragma once
// Zip archives: unpacking with its chain of fall-backs, packing through the
// system's zip tool. Every tool runs with an argument vector: no name ever
// passes through a shell.

#include <QString>
#include <QStringList>

#include "foundation/SuperString.h"

// Unpacks the archive into the folder: the built-in reader first (unless
// skipBuiltIn), then unzip, then bsdtar, then, when the preference allows it,
// the expander (7z). 0 on success; otherwise the expander's status when it
// ran, else bsdtar's exit status (127 when it cannot be started).
int UnzipFile(const SuperString& zipPath, const SuperString& destinationPath, bool skipBuiltIn);

// Packs one file into the archive (created, or updated when it exists)
// without its folder path, at the tool's usual compression; the tool's temporary
// files go to /tmp. 0 on success, otherwise as UnzipFile.
int ZipFileInto(const SuperString& archivePath, const SuperString& filePath);

// The tool's status when it could not be started at all.
constexpr int kZipToolMissing = 127;

// What UnzipFile needs of the tiers above it, installed at start-up: the
// built-in reader (the zipped-song code) and the preference "Use Stuffit
// Expander as a last resort to unzip files". Without them UnzipFile goes
// straight to the tools and never runs the expander. runTool starts a tool
// and answers its exit status; tests put a recorder in its place.
struct CUnzipHooks {
    int (*builtIn)(const SuperString& zipPath, const SuperString& destinationPath) = nullptr;
    bool (*useExpander)() = nullptr;
    int (*runTool)(const QString& program, const QStringList& args) = nullptr;
};
CUnzipHooks& UnzipHooks();
// The runner UnzipFile uses when runTool is null.
int RunZipTool(const QString& program, const QStringList& args);

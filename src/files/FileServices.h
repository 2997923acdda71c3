#pragma once
// Small file-system services shared by the file code: logging of
// references, alias files, dates and volume names, and the fatal exit. The
// path-text helpers live with path resolution (PathResolution.h).

#include <cstdio>

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

// Ends the process at once with a failure status.
[[noreturn]] void FatalAbortApp();

unsigned int bitcount(unsigned int bits);
long S64to32(long long value);
// Always opens in binary mode.
FILE* w_fopen(const unsigned char* utf8Path, const char* mode);
FILE* w_fopen(const char* utf8Path, const char* mode);

// The process-wide switch for logging file references.
bool FSGetLogRefs();
void FSSetLogRefs(bool on);
// Keeps the switch for its scope and puts it back at the end.
class ScLogFsRefs {
public:
    explicit ScLogFsRefs(bool = true) : i_saved(FSGetLogRefs()) {}
    ~ScLogFsRefs() { FSSetLogRefs(i_saved); }
    ScLogFsRefs(const ScLogFsRefs&) = delete;
    ScLogFsRefs& operator=(const ScLogFsRefs&) = delete;

private:
    bool i_saved;
};
// "## label: <<path>>" while the switch is on or when forced.
void LogFSRef(const char* label, const FSRef& ref, bool force = false);
void LogFSRef(const char* label, const SuperString& path, bool force = false);

// Content-modification and creation dates (absolute times); either may be null.
int FSrGetFileDates(const FSRef& ref, double* modified, double* created);
int FSrGetVolumeName(short vRefNum, SuperString* name);
// +1 file URL in *out.
int FSrCreateURL(const FSRef& ref, CFURLRef* out);
// A link named name (the target's name when empty) in the folder; -43 when
// it cannot be made.
int FSrCreateAliasFile(const FSRef& target, const FSRef& folder, SuperString name, FSRef* out);
// Replaces a link by its target; no change for other objects.
int FSrResolveAlias(FSRef* ref, unsigned int mountFlags);
// Whether a test file can be made (and removed again) in the folder.
bool FSrCanWriteToFolder(const FSRef& folder);

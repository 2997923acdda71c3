#pragma once
// Small file-system services shared by the file code: logging of
// references, alias files, dates and volume names, and the fatal exit. The
// path-text helpers live with path resolution (PathResolution.h).

#include <cstdio>

#include "foundation/Rect.h"
#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

// Ends the process at once with a failure status.
[[noreturn]] void FatalAbortApp();

unsigned int bitcount(unsigned int bits);
long S64to32(long long value);

// ---- File kinds by extension code (GetExtension: 'aiff', '.mp3', ' .au').
// The code is lower-cased before the test, the wanted one is not: callers
// write it in lower case.
bool Is_OSType(OSType code, OSType wanted);
// The audio extensions (".aif", ".aiff", ...) in their fixed order; other
// code walks them by index. Empty past the end.
size_t GetAudioExtSize();
const char* GetAudioExt(size_t index);
// ".mov" is audio only; ".mp4" and ".amr" are both audio and movie.
bool Is_AUDIO_Ext(OSType code);
bool Is_QuickTime_Ext(OSType code);
// The extension code of the object's name; 0 until the name was read.
int FSrGetExtensionType(const FSRef& ref, OSType* code, SuperString* name = nullptr);
// Throws the status when the name cannot be read.
OSType FSrGetExtensionType(const FSRef& ref);

// ---- Interpolation: from + (to - from) x w(t), t the place of value
// between lo and hi after clamping it there (0 when lo equals hi).
double Interp_Ease(double from, double to, double value, double lo, double hi);
double Interp_EaseIn(double from, double to, double value, double lo, double hi);
double Interp_EaseOut(double from, double to, double value, double lo, double hi);
// The volume curve: 100^t of the range, so half way gives a tenth. Value 0
// gives 0; nothing is clamped.
float LogInterp(float from, float to, float value, float lo, float hi);

// ---- Rectangles. An empty a counts when its top-left point lies in b;
// otherwise whether the two intersect (not whether b contains a).
bool RectInRect(const Rect& a, const Rect& b);
// Moves inner, keeping its size, to the middle of outer (halves truncated).
void CenterRectInRect(const Rect& outer, Rect* inner);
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

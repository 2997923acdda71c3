/*
 * Small process-wide helpers: an immediate abort, and extension checks by four-char code for audio
 * and movie names. It also holds easing and logarithmic interpolation, rectangle geometry, a
 * checked narrowing, binary fopen and optional path logging switched by an atomic flag.
 * File-reference queries cover dates, volume name, URL, alias creation and resolution, and a write
 * probe.
 */
#include "files/FileServices.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/FileUtils.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "platform/cf/CFURLAccess.h"

namespace {
// Shared by all threads and off until FSSetLogRefs turns it on; LogFSRef ignores it only when
// forced.
std::atomic<bool> s_logFsRefs{false};
} // namespace

void FatalAbortApp() {
    // Flushes every open C stream, because _Exit skips atexit handlers and static destructors.
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

unsigned int bitcount(unsigned int bits) {
    return unsigned(__builtin_popcount(bits));
}

namespace {

constexpr OSType Code(const char (&k)[5]) {
    return (OSType(UInt8(k[0])) << 24) | (OSType(UInt8(k[1])) << 16) | (OSType(UInt8(k[2])) << 8) |
           OSType(UInt8(k[3]));
}

// Each entry counts by the code of its last four characters (".aiff" is
// 'aiff').
const char* const kAudioExtensions[] = {".aif", ".aiff", ".wav", ".aac", ".mp4", ".m4a",
                                        ".mov", ".mp3",  ".ogg", ".wma", ".amr"};
// "mpeg" has no dot, so a name ending in "mpeg", such as ".mpeg", matches.
constexpr OSType kMovieExtensions[] = {Code(".mpg"), Code("mpeg"), Code(".amr"), Code(".mkv"),
                                       Code(".mp4"), Code(".m4v")};

OSType Lowered(OSType code) {
    OSType_ToLower(&code);
    return code;
}

// The place of value between lo and hi, clamped to 0..1.
double InterpT(double value, double lo, double hi) {
    // A zero-width range answers 0 instead of dividing by zero. Value 5 with lo 0 and hi 10 gives
    // 0.5; lo 10 and hi 0 give the same 0.5, since the ends are sorted first.
    if (lo == hi) return 0;
    const double low = std::min(lo, hi), high = std::max(lo, hi);
    return (std::clamp(value, low, high) - low) / (high - low);
}

} // namespace

bool Is_OSType(OSType code, OSType wanted) {
    // Only code is lowered; wanted is compared as given.
    return Lowered(code) == wanted;
}

size_t GetAudioExtSize() {
    return std::size(kAudioExtensions);
}

const char* GetAudioExt(size_t index) {
    // An index out of range answers "" instead of failing.
    return index < GetAudioExtSize() ? kAudioExtensions[index] : "";
}

bool Is_AUDIO_Ext(OSType code) {
    return std::any_of(std::begin(kAudioExtensions), std::end(kAudioExtensions),
                       [code](const char* ext) { return Is_OSType(code, GetExtension(ext)); });
}

bool Is_QuickTime_Ext(OSType code) {
    // The mask drops the top byte and sets it to a space, so "x.au" and " .au" both match.
    if (std::any_of(std::begin(kMovieExtensions), std::end(kMovieExtensions),
                    [code](OSType ext) { return Is_OSType(code, ext); }))
        return true;
    // Any name ending in ".au", whatever stands before the dot.
    return ((Lowered(code) & 0x00FFFFFFu) | 0x20000000u) == Code(" .au");
}

int FSrGetExtensionType(const FSRef& ref, OSType* code, SuperString* name) {
    if (code) *code = 0;
    SuperString read;
    if (int err = FSrGetName(ref, &read)) return err;
    if (code) *code = GetExtension(read.c_str());
    if (name) *name = read;
    return 0;
}

OSType FSrGetExtensionType(const FSRef& ref) {
    OSType code = 0;
    // The status itself is thrown as an int.
    if (int err = FSrGetExtensionType(ref, &code)) throw err;
    return code;
}

double Interp_Ease(double from, double to, double value, double lo, double hi) {
    const double t = InterpT(value, lo, hi);
    // Smoothstep: zero slope at both ends; t 0.5 gives the midpoint.
    return from + (to - from) * (3 - 2 * t) * t * t;
}

double Interp_EaseIn(double from, double to, double value, double lo, double hi) {
    const double t = InterpT(value, lo, hi);
    // Slope zero at the start and one at the end; t 0.5 gives 0.375 of the span.
    return from + (to - from) * (2 * t * t - t * t * t);
}

double Interp_EaseOut(double from, double to, double value, double lo, double hi) {
    const double t = InterpT(value, lo, hi);
    // Slope one at the start and zero at the end; t 0.5 gives 0.625 of the span.
    return from + (to - from) * (t + t * t - t * t * t);
}

float LogInterp(float from, float to, float value, float lo, float hi) {
    // A zero value answers 0 whatever the range.
    if (value == 0) return 0;
    // With lo equal to hi, the value itself is used as t.
    const double t = lo == hi ? double(value) : (double(value) - lo) / (double(hi) - lo);
    const double g = std::exp(4.6051702 * t);
    return float(from + (double(to) - from) * g / 100.0);
}

bool RectInRect(const Rect& a, const Rect& b) {
    // An empty rectangle counts when its top-left point lies in b; otherwise any overlap counts.
    if (QD_EmptyRect(a)) return QD_PtInRect(Point{a.top, a.left}, b);
    Rect common;
    return QD_SectRect(a, b, common);
}

void CenterRectInRect(const Rect& outer, Rect* inner) {
    if (!inner) return;
    const int height = inner->bottom - inner->top, width = inner->right - inner->left;
    // Integer division puts an odd leftover below: outer 0..11 with height 4 gives top 3 and
    // bottom 7.
    const int top = outer.top + (outer.bottom - outer.top - height) / 2;
    const int left = outer.left + (outer.right - outer.left - width) / 2;
    inner->top = SInt16(top);
    inner->left = SInt16(left);
    inner->bottom = SInt16(top + height);
    inner->right = SInt16(left + width);
}

long S64to32(long long value) {
    // The value is truncated even after the alert.
    if (value != (long long)(SInt32)value) AssertAlert("S32to64(valL) == valLL", __FILE__, __LINE__);
    return (SInt32)value;
}

FILE* w_fopen(const char* utf8Path, const char* mode) {
    std::string m = mode ? mode : "r";
    // A missing mode means read; "b" is appended when absent.
    if (m.find('b') == std::string::npos) m += 'b';
    return std::fopen(utf8Path, m.c_str());
}

FILE* w_fopen(const unsigned char* utf8Path, const char* mode) {
    return w_fopen(reinterpret_cast<const char*>(utf8Path), mode);
}

bool FSGetLogRefs() {
    return s_logFsRefs.load();
}

void FSSetLogRefs(bool on) {
    s_logFsRefs = on;
}

void LogFSRef(const char* label, const FSRef& ref, bool force) {
    if (!force && !FSGetLogRefs()) return;
    std::string path;
    // A reference that cannot be resolved is logged as "file not found".
    if (FSRefMakePath(ref, &path) != 0) path = "file not found";
    Logf("## %s: <<%s>>\n", label ? label : "", path.c_str());
}

void LogFSRef(const char* label, const SuperString& path, bool force) {
    if (!force && !FSGetLogRefs()) return;
    Logf("## %s: <<%s>>\n", label ? label : "", path.utf8_cstr());
}

int FSrGetFileDates(const FSRef& ref, double* modified, double* created) {
    FSCatalogInfo info;
    if (int err = FSGetCatalogInfo(ref, kFSCatInfoContentMod | kFSCatInfoCreateDate, &info, nullptr, nullptr))
        return err;
    if (modified) *modified = info.contentModDate;
    if (created) *created = info.createDate;
    return 0;
}

int FSrGetVolumeName(short vRefNum, SuperString* name) {
    std::string text;
    if (int err = FSGetVolumeName(vRefNum, &text)) return err;
    if (name) name->Set(reinterpret_cast<const unsigned char*>(text.c_str()), kCFStringEncodingUTF8);
    return 0;
}

int FSrCreateURL(const FSRef& ref, CFURLRef* out) {
    if (!out) return kFS_Param;
    *out = nullptr;
    std::string path;
    if (int err = FSRefMakePath(ref, &path)) return err;
    // A file URL also for a folder, as callers expect.
    *out = CFURLCreateFromFileSystemRepresentation(reinterpret_cast<const UInt8*>(path.c_str()),
                                                   CFIndex(path.size()), false);
    // 1 when the URL could not be created.
    return *out ? 0 : 1;
}

int FSrCreateAliasFile(const FSRef& target, const FSRef& folder, SuperString name, FSRef* out) {
    std::string targetPath;
    if (FSRefMakePath(target, &targetPath) != 0) return kFS_FileNotFound;
    std::string leaf = name.utf8_cstr();
    if (name.empty()) {
        // An empty name takes the target's own name from its catalog info.
        if (FSGetCatalogInfo(target, kFSCatInfoNone, nullptr, &leaf, nullptr) != 0) return kFS_FileNotFound;
    }
    // Any failure, a taken or unusable name too, is "not found".
    return FSCreateAliasFile(folder, leaf, targetPath, out) == 0 ? 0 : kFS_FileNotFound;
}

int FSrResolveAlias(FSRef* ref, unsigned int) {
    if (!ref) return kFS_Param;
    LogFSRef("FSrResolveAlias", *ref);
    return FSResolveAliasFile(ref);
}

bool FSrCanWriteToFolder(const FSRef& folder) {
    // A probe of a fresh unique name: a file the user keeps there, whatever
    // its name, is never taken for the probe nor deleted.
    std::string path;
    if (FSRefMakePath(folder, &path) != 0) return false;
    // A root path avoids a double slash. mkstemp fills in the XXXXXX suffix and creates the file
    // exclusively.
    std::string probe = (path == "/" ? std::string() : path) + "/.sonvi-write-test-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    // The probe is removed at once; success means a file could be created there.
    unlink(probe.c_str());
    return true;
}

#pragma once
// What every fuzz target shares. Each runs in a temporary home: HOME, TMPDIR
// and the XDG folders point into a folder made at start (under the TMPDIR the
// target was given) and removed at exit, so a run never writes to the user's
// home and leaves nothing behind. Text without a named encoding is read as
// the program reads it, and nothing is logged, which keeps runs fast.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "platform/cf/CoreFoundation.h"

// The temporary home, made at the first call.
inline const std::string& FuzzHome() {
    static const std::string s_home = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sonvi-fuzz-XXXXXX";
        std::string root = mkdtemp(pattern.data()) ? pattern : std::string();
        if (root.empty()) std::abort();
        static std::string s_root = root;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(s_root, ignored);
        });
        const std::string home = root + "/home";
        const std::pair<const char*, std::string> places[] = {
            {"HOME", home},
            {"TMPDIR", root + "/tmp"},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_STATE_HOME", home + "/.local/state"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"XDG_RUNTIME_DIR", root + "/run"},
            {"XDG_CONFIG_DIRS", root + "/etc-xdg"},
            {"XDG_DATA_DIRS", root + "/usr-share"},
        };
        for (const auto& [name, path] : places) {
            std::filesystem::create_directories(path);
            setenv(name, path.c_str(), 1);
        }
        std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
        return home;
    }();
    return s_home;
}

// Call from LLVMFuzzerInitialize.
inline void FuzzSetUp() {
    FuzzHome();
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    CFSetLogDuringStartup(false);
    CFSetLogging(false);
}

inline std::string FuzzBytes(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Text as the readers get it from files: UTF-8, else the fallback chain.
inline SuperString FuzzText(const uint8_t* data, size_t size) {
    return FromUTF8(FuzzBytes(data, size));
}

// Uses every value of a read property list the way its readers' callers do:
// numbers asked for in every type, dates turned into calendar dates, texts
// measured, containers walked.
inline void FuzzTouchValues(CFTypeRef value, int depth = 0) {
    if (!value || depth > 64) return;
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFNumberGetTypeID()) {
        auto n = static_cast<CFNumberRef>(value);
        for (CFNumberType t : {kCFNumberSInt8Type, kCFNumberSInt16Type, kCFNumberSInt32Type,
                               kCFNumberSInt64Type, kCFNumberFloat32Type, kCFNumberFloat64Type}) {
            alignas(8) unsigned char out[8] = {};
            CFNumberGetValue(n, t, out);
        }
        (void)n->asInt64();
        (void)CFHash(n);
    } else if (type == CFDateGetTypeID()) {
        const CFAbsoluteTime at = CFDateGetAbsoluteTime(static_cast<CFDateRef>(value));
        (void)CFAbsoluteTimeGetGregorianDate(at, nullptr);
        (void)CFAbsoluteTimeGetDayOfWeek(at, nullptr);
        CFRelease(CFCopyDescription(value));
    } else if (type == CFStringGetTypeID()) {
        (void)CFStringGetLength(static_cast<CFStringRef>(value));
    } else if (type == CFArrayGetTypeID()) {
        auto array = static_cast<CFArrayRef>(value);
        for (CFIndex i = 0, n = CFArrayGetCount(array); i < n; ++i)
            FuzzTouchValues(CFArrayGetValueAtIndex(array, i), depth + 1);
    } else if (type == CFDictionaryGetTypeID()) {
        auto dict = static_cast<CFDictionaryRef>(value);
        for (const auto& entry : dict->entries()) {
            FuzzTouchValues(entry.key, depth + 1);
            FuzzTouchValues(entry.value, depth + 1);
        }
    }
}

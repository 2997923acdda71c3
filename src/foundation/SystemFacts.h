#pragma once
// Facts about the running system (version, user, language, localisation
// folder), language-to-encoding tables, and small conversions between CF
// values, numbers and byte texts.

#include <string>

#include "foundation/CFTypeEnum.h"
#include "foundation/SuperString.h"

// System version, binary-coded decimal 0x00MMmmbb.
UInt32 GetSystemVers();
// Splits a version (0: the running system's) into its decimal parts; answers
// the bug-fix part.
int GetSystemVersComponents(unsigned short* major, unsigned char* minor, int version);
// "macOS 10.15.7 (Catalina)" for a given version; for 0, the running Linux
// system ("Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))").
SuperString GetSystemVersStr(int version);
// The release name of a version ("Unknown" past the table).
const char* GetSystemVersName(UInt32 version);

// The name of the user's home folder; empty when there is none.
SuperString GetUserName();
// +1. The first preferred language ("en-US", "de"); empty when none is set.
CFStringRef CFCopyLocaleLangKeyCode();
bool CFLocaleIsEnglish();
// +1. The resources folder + "/" + the first localisation in the user's
// order + ".lproj".
CFStringRef CFBundleCopyLocalizationPath();

// Classic Mac text encodings; kTextEncoding_None when there is none.
constexpr TextEncoding kTextEncoding_None = 0xFFFFFFFFu;
constexpr TextEncoding kTextEncoding_MacRomanEuro = 0x20000;
constexpr TextEncoding kTextEncoding_MacJapanese = 1;
TextEncoding CFLangRgnStrToEncoding(const SuperString& languageRegion);
TextEncoding LanguageRegionToEncoding(const SuperString& localeIdentifier);
// The script, language and region codes LanguageRegionToEncoding asks about.
struct ScriptLangRegion {
    short script;
    short language;
    short region;
};
ScriptLangRegion LanguageRegionToScriptInfo(const SuperString& localeIdentifier);
// The system's encoding of a script, language and region.
TextEncoding GetTextEncodingFromScriptInfo(short script, short language, short region);

// Shows the header (may be null) and "Please do this, then press 'OK'", and
// waits for the user. Throws the error code when that is impossible.
void CFWaitForKeyPress(CFStringRef header);

// The dialog of CFWaitForKeyPress, which the interface installs at start-up:
// whether a dialog can be shown now (a widget application exists), and the
// modal dialog itself, run on the main thread. Without one nothing can be
// shown.
struct KeyPressDialog {
    bool (*available)() = nullptr;
    void (*show)(CFStringRef header) = nullptr;
};
void SetKeyPressDialog(KeyPressDialog dialog);

// Conversions
int CStringToNum(const char* text);
const char* NumToCString(long n, std::string& out);
// A per-thread buffer, valid until this thread's next call.
const char* CopyLongToC(long n);
CFStringRef CFStringCreateWithNumber(long n);            // +1
CFStringRef CFStringCreateWithNumber(CFNumberRef n);     // +1
CFStringRef CFStringCreateWithStd(const std::string& s); // +1
long CFStringToLong(const CFStringRef& s);
long CFNumberToLong(const CFNumberRef& n);
float CFNumberToFloat(const CFNumberRef& n);
CFNumberRef CFNumberCreateWithLong(long n); // +1
bool CFDictIsEmpty(CFDictionaryRef dict);
// Converts the text to encoding and copies it into a buffer of len bytes. The
// copy always ends in a zero byte and is never cut inside a character.
char* CopyCFStringToC(CFStringRef s, unsigned len, char* buffer, unsigned encoding);
std::string& UpperString(std::string& s);
std::string& LowerString(std::string& s);
ustring& UpperString(ustring& s);
ustring& LowerString(ustring& s);
CFTypeID CFTypeGetID(CFTypeEnum type);
CFStringRef CFTypeCopyDesc(CFTypeEnum type); // +1
UInt32 CFSwapInt24HostToBig(UInt32 value);
UInt32 CFSwapInt24BigToHost(UInt32 value);

// In-memory URLs. A dictionary held in memory is registered (retained) under
// a token and named "ram://<token>"; only registered tokens are ever read, so
// a stored or received "ram://" text can never name an address. Each read
// uses up one of its reads; the last one drops the registry's reference.
SuperString RamURL_Register(CFDictionaryRef dict, int reads = 1);
// +1. The dictionary's "essence" data; null for an unknown or used-up token
// or when the dictionary has no data there.
CFDataRef RamURL_GetEssence(const SuperString& url);
// Drops a registration that will not be read.
void RamURL_Forget(const SuperString& url);
bool IsLocalURL(const SuperString& url);
// +1. The contents of the file a "file:" URL names; null when it is missing.
CFDataRef LocalURL_GetEssence(const SuperString& url);

#pragma once
// Localised texts. Keys are English texts or key paths ("Menu/File/...",
// "dlg/304/Advanced"); a key without a translation answers its English text.

#include <initializer_list>
#include <span>
#include <vector>

#include "foundation/SuperString.h"

// The string tables.
CFStringRef LocalizedTableName_Strings(); // "Localizable"
CFStringRef LocalizedTableName_Menus();   // "Menus"
CFStringRef LocalizedTableName_Dialogs(); // "Dialogs"
#define kLocalized_Strings LocalizedTableName_Strings()
#define kLocalized_Menus LocalizedTableName_Menus()
#define kLocalized_Dialogs LocalizedTableName_Dialogs()

// The comment is for translators only.
SuperString SSLocalize(const char* key, const char* comment = nullptr);
SuperString SSLocalizeWithDefaultValue(const char* key, void* table, void* bundle, const char* englishValue,
                                       const char* comment = nullptr);
SuperString SSLocalizeSecretly(const char* text, const char* comment = nullptr);
// +1. The table's text for key, from the resources folder's tables of the
// user's language; value, or the key when value is null or empty, when the
// table has none.
CFStringRef CFStrLocalize(CFStringRef table, CFStringRef key, CFStringRef value);

// The common dialog words, which every dialog shares one translation of
// ("dlg/OK"). The flag is set by the localisation export once it has written
// the word.
struct SpecialStringRec {
    const char* i_word; // UTF-8
    bool i_writtenB;
};
std::span<SpecialStringRec> GetSpecialStrings();
// Whether the key's part after its last "/" is one of the common dialog
// words; flagOut receives that word's written-once flag.
bool IsSpecialString(SuperString key, bool** flagOut = nullptr);

// The languages the localisation export merges into: none.
std::vector<SuperString> GetLangVec(bool);
// Whether a window title is that of a video window: the localised "Video",
// alone or followed by " 2".
bool IsVideoString(const SuperString& text);

// The localised text of the table with each "%@" or "%s" replaced, in order,
// by the next argument; an argument is never read as a placeholder itself.
SuperString SSLocalizeFilled(const char* english, std::initializer_list<SuperString> args);

// The text, a space and the localised "Please Send the log file.".
SuperString AppendSendLog(SuperString text);

// Canned texts. The char pointers (UTF-8) and the shared strings stay valid
// for the life of the process; they are read once, so a language change
// shows at the next start.
const char* GetLocalizedOK();
const char* GetLocalizedCancel();
const char* GetLocalizedYes();
const char* GetLocalizedNo();
const char* GetLocalizedHelp();
const char* GetLocalizedActionNotAllowed();
const char* GetLocalizedEffectOnNextRun();
const char* GetLocalizedEffectOnNextReloadStore();
SuperString GetLocalized_Cancel();
SuperString GetLocalized_Done();
SuperString GetLocalized_DiscBurn();
SuperString GetLocalized_ReloadMusicStore();
SuperString GetLocalized_SongNoLongerAvailable();
SuperString GetLocalized_BadCCNum();
SuperString GetLocalized_Note();
SuperString GetLocalized_DontWarn();
SuperString GetLocalizedStr_FreeTier();
SuperString GetDontWarnMonthStr();
const SuperString& GetLocalized_SendLogFile();
const SuperString& GetLocalized_Video();
const SuperString& GetLocalized_Reinterpret();
const SuperString& GetLocalizedOneMoment();
const SuperString& GetLocalized_Explain();

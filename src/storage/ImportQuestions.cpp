// The two questions before an import (tags or file names, copy or
// reference) and the admission of each dropped item.

#include <atomic>

#include "files/CFileRef.h"
#include "files/DesktopServices.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/LibraryPrefs.h"
#include "storage/CSongImporter.h"
#include "threads/Quick3Button.h"

namespace {

// The key text is stored as it stands; its values are 1 to ask, 2 for file names and 3 for tags.
constexpr const char* kScanMetaStyleKey = "Scan Meta Style (1=ask, 2=fileNae, 3=tags)";
constexpr const char* kByReferenceKey = "default add to library by reference";
constexpr const char* kMusicFolderHelpURL = "https://sonvi.app/wiki/Sonvi_Music_Folder";

// Accepted once per run of the program.
std::atomic<bool> s_desktopAcceptedB{false};
std::atomic<bool> s_downloadsAcceptedB{false};

// Falls back to the English text when the lookup is empty or answers the key itself, so a missing
// translation never shows its key.
SuperString Localized(const char* key, const char* english, const char* comment = nullptr) {
    const SuperString text = SSLocalize(key, comment);
    return text.empty() || text == SuperString(key) ? FromUTF8(english) : text;
}

void SetPref(const char* key, int value) {
    if (CPreferences* prefs = CPreferences::Get()) prefs->SetValue(key, value);
}

void SetPref(const char* key, bool value) {
    if (CPreferences* prefs = CPreferences::Get()) prefs->SetValue(key, value);
}

// Compares the whole extension, dot included, for example ".cue".
bool HasExtension(const CFileRef& file, const char* extension) {
    return file.GetExtension() == SuperString(extension);
}

} // namespace

// Clears both per-run acceptances, so the next Desktop or Downloads reference warns again.
void ResetImportWarnings() {
    s_desktopAcceptedB = false;
    s_downloadsAcceptedB = false;
}

bool ShouldScanTags(bool* tags) {
    CSongDatabase* db = CSongDatabase::Get();
    // A library that allows adding from its music folder always reads tags, without asking.
    if (db && db->i_allowAddInMusicFolderB) {
        *tags = true;
        return true;
    }
    const long style = PrefLong(kScanMetaStyleKey, 3);
    // A stored style other than 1 answers without asking: 3 means tags, and any other value means
    // file names. The default of 3 means tags.
    if (style != 1) {
        *tags = style == 3;
        return true;
    }
    const std::vector<Quick3ButtonRec> buttons = {
        {SSLocalize("Cancel"), 'C', kQuick3_Cancel},
        {SSLocalize("File Names"), 'F', kQuick3_Plain},
        {SSLocalize("Tags"), 'T', kQuick3_Default},
    };
    const SuperString check = SSLocalize("Don't Ask Again");
    bool dontAsk = false;
    const int pressed = Quick3Button(
        SSLocalize("How would you like to obtain meta info?"),
        Localized("meta_choice_blurb",
                  "Using \u201cFile Names\u201d will attempt to scan meta info out of the song file name itself, "
                  "optionally also from the enclosing folder names.  Using \u201cTags\u201d will try to read the "
                  "existing meta tags, which can be slow because it may unzip the files to gain access to the tags.",
                  "shown when you add to library"),
        buttons, &check, &dontAsk);
    *tags = pressed == 2;
    // With "Don't Ask Again" the answer is stored as 3 or 2; without it, 1 is stored so the next
    // import asks again.
    SetPref(kScanMetaStyleKey, dontAsk ? (*tags ? 3 : 2) : 1);
    return pressed == 1 || pressed == 2;
}

bool CopyOrReference(bool* copy) {
    // The default button follows the last choice, and each answer updates it.
    const bool byReference = PrefBool(kByReferenceKey, false);
    const std::vector<Quick3ButtonRec> buttons = {
        {SSLocalize("Cancel"), 0, kQuick3_Cancel},
        {SSLocalize("Reference"), 'R', byReference ? kQuick3_Default : kQuick3_Plain},
        {SSLocalize("Copy"), 'C', byReference ? kQuick3_Plain : kQuick3_Default},
    };
    const int pressed = Quick3Button(
        SSLocalize("Warning:"),
        Localized("new_import_library",
                  "Would you like to Copy the songs into the \u201cSonvi Music\u201d folder?  Or do you want Sonvi to "
                  "Reference the files from where they currently reside?  Note: if the files are in the "
                  "\u201cDownloads\u201d folder, on the \u201cDesktop\u201d, in a \u201cUSB Thumb Drive\u201d or "
                  "otherwise currently residing in a temporary location, then you should choose to \u201cCopy\u201d.",
                  "message"),
        buttons);
    if (pressed == 2) {
        *copy = true;
        SetPref(kByReferenceKey, false);
        return true;
    }
    if (pressed == 1) {
        *copy = false;
        SetPref(kByReferenceKey, true);
        return true;
    }
    // A cancel leaves *copy as it was.
    return false;
}

short VerifyAddFileOkay(bool optionKey, bool& copy, CFileRef& file) {
    try {
        // A cue sheet, or a .bin with a neighbouring .cue, is accepted before any folder checks.
        if (HasExtension(file, ".cue")) return 0;
        if (HasExtension(file, ".bin") || file.GetExtensionType() == 0x7262696E /* 'rbin' */) {
            CFileRef cue(file);
            if (cue.GetNeighborFile(FromUTF8(".cue"), false)) return 0;
        }
        bool onDesktop = false;
        bool inDownloads = false;
        // Desktop and Downloads matter only when referencing. Downloads is checked only when the
        // file is not on the Desktop.
        if (!copy) {
            onDesktop = file.IsInFolder(kDefaultFile_Desktop);
            inDownloads = !onDesktop && file.IsInFolder(kDefaultFile_Downloads);
        }
        if (!optionKey) {
            CSongDatabase* db = CSongDatabase::Get();
            const bool allowed = db && db->i_allowAddInMusicFolderB;
            // The option key skips this refusal. "Explain" (index 0) opens the help page, and both
            // buttons refuse the item silently.
            if (!allowed && file.IsInFolder(kDefaultFile_MusicFolder)) {
                const std::vector<Quick3ButtonRec> buttons = {
                    {SSLocalize("Explain"), 'E', kQuick3_Plain},
                    {SSLocalize("OK"), 'C', kQuick3_Default | kQuick3_Cancel},
                };
                const int pressed = Quick3Button(
                    SSLocalize("Action not allowed"),
                    Localized("cant_add_library",
                              "You can't add songs that reside in the \u201cSonvi Music\u201d Folder to your "
                              "library.  If you think you should do that then you've done something wrong.",
                              "don't translate 'Sonvi Music' cuz it's used in the finder"),
                    buttons);
                if (pressed == 0) LaunchURL(kMusicFolderHelpURL);
                return -1;
            }
        }
        if (copy) return 0;
        // Outside Desktop and Downloads, or with the option key, a referenced file is accepted
        // unless the reformat warning refuses it.
        if ((!onDesktop && !inDownloads) || optionKey) return file.WarnIfNeedsReformat(false) ? -1 : 0;
        // Each of the two folders warns at most once per run; after acceptance, later items from
        // it are switched to copy silently.
        std::atomic<bool>& accepted = onDesktop ? s_desktopAcceptedB : s_downloadsAcceptedB;
        if (!accepted) {
            const SuperString folder = SSLocalize(onDesktop ? "Desktop" : "Downloads");
            const std::vector<Quick3ButtonRec> buttons = {
                {SSLocalize("Cancel"), 'C', kQuick3_Cancel},
                {SSLocalize("OK"), 'O', kQuick3_Default},
            };
            const int pressed =
                Quick3Button(SSLocalize("Warning:"),
                             SSLocalizeFilled("You are not allowed to \u201cReference\u201d songs from the \u201c%s\u201d "
                                              "folder, so Sonvi will Copy/Move the files instead.",
                                              {folder}),
                             buttons);
            // copy is switched on before the answer is checked, so it stays on even when this item
            // is refused.
            copy = true;
            if (pressed != 1) return -1;
            accepted = true;
        }
        copy = true;
        return 0;
    } catch (int err) {
        return short(err);
    } catch (const std::bad_alloc&) {
        return -41;
    } catch (const std::exception&) {
        return -5361;
    }
}

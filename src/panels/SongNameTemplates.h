#pragma once
// Song-name templates: short patterns of part letters and separators, such
// as "L-T-R-S", that lay a track's metadata out as a name (L album, T track
// number, S song, R artist, V rendition, I a part the parser skips). The
// user's list of them lives in "Name Parser Templates.txt" and fills the
// template menu (215); a template is chosen everywhere by its 1-based item.

#include <string>
#include <vector>

#include "foundation/SP_IndexType.h"
#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

struct FDB_Entry;

constexpr short kMenu_NameTemplates = 215;
constexpr int kNameTemplates_BuiltInCount = 27;
extern const char* const kNameTemplatesFileName; // "Name Parser Templates.txt"

// Built-in entry 3, "L-T-R-S" (spaced: entry 5, "L-T - R - S"), itself.
const char* GetNameTemplate_LTRS(bool spacedDashes);
// Built-in entry 4, "L-T-R-S (V)" (spaced: entry 6, "L-T - R - S (V)"),
// itself: CreateNameFromTemplate knows these two by their address.
const char* GetNameTemplate_LTRSV(bool spacedDashes);
// Built-in entries 1 to 27; null outside.
const char* GetNameTemplate_BuiltIn(int entry);

// What the parser looks for in a name for a token: "L", "-", " - ", "[sol]",
// "[eol]", "*" for literal text.
const char* SP_IndexTypeNameText(SP_IndexType token);

// Reads a template into tokens: the list is cleared and starts with
// kSP_StartOfLine; a complete one ends with kSP_EndOfLine. With literals each
// run of other bytes becomes one kSP_Literal and one string appended there.
// Without, such a byte posts the illegal-character alert and ends the list
// (no end token). Answers whether the list is complete.
bool SP_TokenizeTemplate(const char* nameTemplate, std::vector<SP_IndexType>& tokens,
                         std::vector<std::string>* literals);

// The entry laid out by the template. An empty album, song or artist gets
// its "Unknown ..." text and sets partMissing; the track number has at
// least two digits. plainMinus turns minus signs (U+2212) in the album into
// "-". Keeps no state; any thread.
SuperString CreateNameFromTemplate(const char* nameTemplate, const FDB_Entry* entry,
                                   bool* partMissing = nullptr, bool plainMinus = false);

// The user's templates as UTF-8; entry k is item k + 1 of the template menu.
// Main thread, no lock.
extern std::vector<std::string> g_TemplateMenuVec;

// The user's templates file (found in the shared preferences folder, else
// found or made in the preferences folder), or with fromResources the copy
// among the program's resources (-43 when there is none). newOrEmpty is set,
// never cleared, when the file was just made or is empty.
int GetTemplatesFile(FSRef* file, bool* newOrEmpty, bool fromResources);
// Reloads the list and the template menu from the user's file; a new or empty
// file is given the built-in templates first. Answers the number of templates.
short MenuSongNameTemplates_Create();
// Reloads, enables the items usable for naming (those not beginning with
// "/") and answers the first such item equal to name, letter case aside;
// 1 when none is.
short MenuSongNameTemplates_Update(const SuperString& name);
// The template of a menu item (its low 11 bits); empty for an item outside
// the list, which the user may have edited since the item was stored.
SuperString TemplateMenuItemToString(UInt16 item);

// Start-up: the song record and the preference store reach the templates
// through their hooks.
void InstallNameTemplateHooks();

#include "panels/SongNameTemplates.h"

#include <cstring>

#include "app/CApp.h"
#include "app/MenuUtilities.h"
#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/Localize.h"
#include "panels/NameTemplateParser.h"
#include "prefs/CPreferences.h"
#include "songs/SongNameHooks.h"
#include "songs/SongNameParts.h"
#include "threads/Alerts.h"

const char* const kNameTemplatesFileName = "Name Parser Templates.txt";

std::vector<std::string> g_TemplateMenuVec;

namespace {

// The duplicates (13 and 14, 22 and 23) are part of the list users have.
const char* const s_formatA[kNameTemplates_BuiltInCount] = {
    "L-L-T-R-S", "L-L-T - R - S", "L-T-R-S", "L-T-R-S (V)", "L-T - R - S", "L-T - R - S (V)", "L-T-S-R",
    "L-T R-S",   "L-T S-R",       "R-S",     "S-R",         "R-S-L",       "R-S-L-T",         "R-S-L-T",
    "S-R-L-T",   "T-R-S-L-T",     "S",       "T S",         "R-T-S",       "S-R (L T)",       "/L/T-R-S",
    "/R/S/L-T",  "/R/S/L-T",      "/R/S/L",  "/R/L/T S",    "/R/L/S",      "/L/R/S",
};

const char* const kIllegalCharacter = "You have entered an illegal character in one of your templates. Legal "
                                      "characters are LTRSI-()/. and Space.";

constexpr OSType kAnyType = 0x3F3F3F3Fu; // '????'
const char* const kMinusSign = "\xE2\x88\x92";

// The token a template byte stands for; kSP_Literal for any other byte.
SP_IndexType TokenOf(char c) {
    switch (c) {
    case 'L':
        return kSP_Album;
    case 'T':
        return kSP_Track;
    case 'S':
        return kSP_Song;
    case 'R':
        return kSP_Artist;
    case 'I':
        return kSP_Ignore;
    case 'V':
        return kSP_Rendition;
    case '-':
        return kSP_Dash;
    case '(':
        return kSP_OpenParen;
    case ')':
        return kSP_CloseParen;
    case '[':
        return kSP_OpenBracket;
    case ']':
        return kSP_CloseBracket;
    case '{':
        return kSP_OpenBrace;
    case '}':
        return kSP_CloseBrace;
    case '/':
        return kSP_Slash;
    case '.':
        return kSP_Period;
    case '|':
        return kSP_Bar;
    case ' ':
        return kSP_Space;
    default:
        return kSP_Literal;
    }
}

// One part of the entry; an empty one gets its "Unknown ..." text.
std::string PartText(SP_IndexType part, const FDB_Entry& entry, bool plainMinus, bool* missing) {
    SuperString text = part == kSP_Album ? entry.album : part == kSP_Song ? entry.title : entry.artist;
    if (SP_VerifyStringExists(part, &text)) *missing = true;
    const std::string bytes = text.utf8_cstr();
    if (part != kSP_Album || !plainMinus) return bytes;
    const std::string minus = kMinusSign;
    std::string plain;
    size_t from = 0;
    for (size_t at = bytes.find(minus); at != std::string::npos; at = bytes.find(minus, from)) {
        plain.append(bytes, from, at - from).push_back('-');
        from = at + minus.size();
    }
    return plain.append(bytes, from, std::string::npos);
}

} // namespace

const char* GetNameTemplate_LTRS(bool spacedDashes) {
    return s_formatA[spacedDashes ? 4 : 2];
}

const char* GetNameTemplate_LTRSV(bool spacedDashes) {
    return s_formatA[spacedDashes ? 5 : 3];
}

const char* GetNameTemplate_BuiltIn(int entry) {
    return entry >= 1 && entry <= kNameTemplates_BuiltInCount ? s_formatA[entry - 1] : nullptr;
}

const char* SP_IndexTypeNameText(SP_IndexType token) {
    static const char* const kTexts[] = {"L", "T", "S", "R", "I", "V", "-", "[sol]", "[eol]", "(", ")",
                                         "[", "]", "{", "}", "/", ".", "|", " ",     " - ",   "*"};
    return token >= 0 && token <= kSP_Literal ? kTexts[token] : "";
}

bool SP_TokenizeTemplate(const char* nameTemplate, std::vector<SP_IndexType>& tokens,
                         std::vector<std::string>* literals) {
    tokens.clear();
    tokens.push_back(kSP_StartOfLine);
    const char* p = nameTemplate ? nameTemplate : "";
    while (*p) {
        if (p[0] == ' ' && p[1] == '-' && p[2] == ' ') {
            tokens.push_back(kSP_SpacedDash);
            p += 3;
            continue;
        }
        const SP_IndexType token = TokenOf(*p);
        if (token != kSP_Literal) {
            tokens.push_back(token);
        } else if (literals) {
            if (tokens.back() != kSP_Literal) {
                tokens.push_back(kSP_Literal);
                literals->emplace_back();
            }
            literals->back().push_back(*p);
        } else {
            PostAlert(SSLocalize(kIllegalCharacter).utf8_cstr());
            return false;
        }
        ++p;
    }
    tokens.push_back(kSP_EndOfLine);
    return true;
}

SuperString CreateNameFromTemplate(const char* nameTemplate, const FDB_Entry* entry, bool* partMissing,
                                   bool plainMinus) {
    static const FDB_Entry kNoEntry;
    const FDB_Entry& e = entry ? *entry : kNoEntry;
    if (!nameTemplate) nameTemplate = "";
    // Known by address: the same text typed by the user keeps its "(V)".
    if (e.rendition.empty()) {
        if (nameTemplate == GetNameTemplate_LTRSV(false)) nameTemplate = GetNameTemplate_LTRS(false);
        if (nameTemplate == GetNameTemplate_LTRSV(true)) nameTemplate = GetNameTemplate_LTRS(true);
    }
    std::vector<SP_IndexType> tokens;
    std::vector<std::string> literals;
    SP_TokenizeTemplate(nameTemplate, tokens, &literals);

    std::string name;
    bool missing = false;
    size_t literal = 0;
    for (SP_IndexType token : tokens) {
        switch (token) {
        case kSP_Album:
        case kSP_Song:
        case kSP_Artist:
            name += PartText(token, e, plainMinus, &missing);
            break;
        case kSP_Track: {
            SuperString track;
            track.ssprintf("%.2ld", static_cast<long>(e.trackNumber));
            name += track.utf8_cstr();
            break;
        }
        case kSP_Rendition:
            name += e.rendition.utf8_cstr();
            break;
        case kSP_Ignore:
        case kSP_StartOfLine:
        case kSP_EndOfLine:
            break;
        case kSP_Literal:
            if (literal < literals.size()) name += literals[literal++];
            break;
        default:
            name += SP_IndexTypeNameText(token);
            break;
        }
    }
    if (partMissing) *partMissing = missing;
    return FromUTF8(name);
}

int GetTemplatesFile(FSRef* file, bool* newOrEmpty, bool fromResources) {
    const SuperString name(kNameTemplatesFileName);
    FSRef folder, found;
    bool exists = false;
    if (fromResources) {
        if (CApp::FSrGetResourceFolder(&folder) != 0) return kFS_FileNotFound;
        if (FSrFileExists(folder, name, &exists, &found) != 0 || !exists) return kFS_FileNotFound;
    } else {
        if (int err = CPreferences::Get_SonviSharedPrefsFolder(&folder)) return err;
        if (int err = FSrFileExists(folder, name, &exists, &found)) return err;
        if (!exists) {
            if (int err = CPreferences::Get_SonviPrefsFolder(&folder)) return err;
            bool created = false;
            if (int err = FSrFindOrCreateFile(folder, name, &found, kAnyType, kAnyType, &created)) return err;
            if (created && newOrEmpty) *newOrEmpty = true;
        }
    }
    unsigned long long size = 0;
    if (int err = FSrGetEOF(found, &size)) return err;
    if (size == 0 && newOrEmpty) *newOrEmpty = true;
    if (file) *file = found;
    return 0;
}

short MenuSongNameTemplates_Create() {
    FSRef file;
    bool newOrEmpty = false;
    const int err = GetTemplatesFile(&file, &newOrEmpty, false);
    if (newOrEmpty) {
        // The resource copy is looked up, but the built-in list is what a
        // new file gets either way.
        if (err == 0) {
            FSRef resourceCopy;
            GetTemplatesFile(&resourceCopy, &newOrEmpty, true);
        }
        ustring bytes;
        for (const char* each : s_formatA) {
            g_TemplateMenuVec.emplace_back(each);
        }
        for (const std::string& each : g_TemplateMenuVec) {
            bytes.append(each.begin(), each.end());
            bytes.push_back('\n');
        }
        if (err == 0 && SafeSave_WriteData(&file, bytes) == 0)
            SetMenuIDVec(kMenu_NameTemplates, g_TemplateMenuVec, true);
    } else if (err == 0) {
        g_TemplateMenuVec.clear();
        try {
            CFileRef reader(file);
            if (reader.fopen("r") == 0) {
                // Without a byte-order mark the file is what we write: UTF-8.
                reader.ReadEncoding(kCFStringEncodingUTF8);
                for (;;) {
                    const SuperString line = reader.freadline();
                    // The end of the file reads as "-1", and so does a line
                    // holding just that: either ends the list.
                    if (line == SuperString("-1")) break;
                    // Templates are C strings: a zero byte ends one.
                    const std::string text = line.utf8_cstr();
                    if (!text.empty()) g_TemplateMenuVec.push_back(text);
                }
                reader.fclose();
            }
        } catch (...) {
            // A read error keeps what was read.
        }
        SetMenuIDVec(kMenu_NameTemplates, g_TemplateMenuVec, true);
    }
    return static_cast<short>(g_TemplateMenuVec.size());
}

short MenuSongNameTemplates_Update(const SuperString& name) {
    MenuSongNameTemplates_Create();
    QMenu* menu = QtGetMenu(kMenu_NameTemplates);
    if (g_TemplateMenuVec.empty()) return 1;
    short result = 0;
    for (size_t i = 0; i < g_TemplateMenuVec.size(); ++i) {
        const std::string& each = g_TemplateMenuVec[i];
        // Folder templates only parse; they never name anything.
        const bool usable = each.empty() || each[0] != '/';
        AbleMenuItem(menu, static_cast<short>(i + 1), usable);
        if (usable && result == 0 && CFStringEqual(FromUTF8(each).ref(), name.ref(), false))
            result = static_cast<short>(i + 1);
    }
    return result != 0 ? result : 1;
}

SuperString TemplateMenuItemToString(UInt16 item) {
    const size_t index = static_cast<size_t>(item & kTemplateChoice_ItemMask);
    if (index < 1 || index > g_TemplateMenuVec.size()) return SuperString();
    return FromUTF8(g_TemplateMenuVec[index - 1]);
}

void InstallNameTemplateHooks() {
    CSongNameHooks& songs = SongNameHooks();
    songs.nameTemplateLTRSV = &GetNameTemplate_LTRSV;
    songs.createNameFromTemplate = &CreateNameFromTemplate;
    songs.templateParse = &TemplateParse;
}

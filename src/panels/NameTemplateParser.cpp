/*
 * Splits a file's name and its folders' names into track, song, album, artist and rendition fields
 * by matching them to a name template. TemplateParse takes the template from the stored choice or
 * from the re-interpret dialog. SP_TemplateParse tries it with one fallback, and
 * SP_TemplateParse_LL cuts a slashed template into up to three levels: the file name, its folder
 * and that folder's parent. LevelMatcher walks each level's tokens, moving a position through the
 * text and writing fields into the shared SP_NewStringRec.
 */
#include "panels/NameTemplateParser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "discs/FDB_Records.h"
#include "files/FileUtils.h"
#include "foundation/SP_IndexType.h"
#include "panels/CDlgReinterpret.h"
#include "panels/SongNameTemplates.h"
#include "prefs/CPreferences.h"

namespace {

// Read by SP_TemplateParse_LL. TemplateParse sets it for one parse and clears it after, and a
// CDlgReinterpret clears it when it goes.
bool s_emDashAsDashB = false;

const char* const kSingleDigitTrackKey = "Track Number can be single digit";
constexpr size_t kNone = std::string::npos;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string Trimmed(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == kNone) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Read anew for each track step; without a preferences object, a track number needs two or more
// digits.
bool SingleDigitTracks() {
    const CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->GetAs_Bool(kSingleDigitTrackKey, false);
}

// One level's walk over its tokens.
class LevelMatcher {
public:
    // The text is held by reference and must outlive the matcher. Fields go into rec as the walk
    // goes, even when the walk later fails.
    LevelMatcher(SP_NewStringRec* rec, std::vector<SP_IndexType> tokens, const std::string& text)
        : i_recP(rec), i_tokens(std::move(tokens)), i_text(text) {}

    // A level fits only when the walk reaches the end token; a failed step, or running out of
    // tokens before the end token, gives no fit. A token followed by the track is handled together
    // with it in one TrackStep, and a start token is stepped over.
    bool Fits() {
        size_t index = 0;
        while (index < i_tokens.size()) {
            if (Next(index) == kSP_Track) {
                if (!TrackStep(index)) return false;
                index += 2;
                continue;
            }
            if (i_tokens[index] == kSP_StartOfLine) ++index;
            if (index >= i_tokens.size() || i_tokens[index] == kSP_EndOfLine) return index < i_tokens.size();
            if (!Step(index)) return false;
            ++index;
        }
        return false;
    }

private:
    SP_IndexType Next(size_t index) const {
        // Past the last token this answers the end token, so the last field runs to the end of the
        // text.
        return index + 1 < i_tokens.size() ? i_tokens[index + 1] : kSP_EndOfLine;
    }

    // Where a token is first found from a position: the end of the text for
    // the end token, the position itself for album, track, song and artist.
    size_t MatchOf(SP_IndexType token, size_t from) const {
        if (token == kSP_EndOfLine) return i_text.size();
        if (token <= kSP_Artist) return from;
        return i_text.find(SP_IndexTypeNameText(token), from);
    }

    void Append(SP_IndexType part, const std::string& found) {
        std::string& field = i_recP->fields[part];
        // The same field met on two levels is joined with a space, e.g. "Live" and "Tour" give
        // "Live Tour".
        if (!field.empty()) field += ' ';
        field += found;
    }

    bool Step(size_t index) {
        const SP_IndexType current = i_tokens[index];
        const SP_IndexType next = Next(index);
        size_t match = MatchOf(next, i_pos);
        bool failAfter = false;
        // "S (V)": the space that counts is the one just before "(".
        if (next == kSP_Space && index + 2 < i_tokens.size() && i_tokens[index + 2] == kSP_OpenParen &&
            match != kNone) {
            const size_t paren = i_text.find('(', match);
            if (paren != kNone) {
                // Example: in "My Song (Live)" the first space would end the field at "My"; the
                // space before "(" ends it at "My Song" instead.
                if (paren > 0 && i_text[paren - 1] == ' ')
                    match = paren - 1;
                else
                    failAfter = true;
            }
        }
        switch (current) {
        case kSP_Album:
        case kSP_Song:
        case kSP_Artist:
        case kSP_Rendition:
        case kSP_Track:
            // A field can't be empty, so a field token right after another never fits: the next
            // token's match is the position itself.
            if (match == kNone || match <= i_pos) return false;
            if (current == kSP_Track)
                i_recP->fields[kSP_Track] = i_text.substr(i_pos, match - i_pos);
            else
                Append(current, Trimmed(i_text.substr(i_pos, match - i_pos)));
            i_pos = match;
            break;
        case kSP_Dash:
        case kSP_Bar:
        case kSP_SpacedDash: {
            const char* separator = SP_IndexTypeNameText(current);
            if (i_text.compare(i_pos, std::strlen(separator), separator) != 0) return false;
            i_pos += std::strlen(separator);
            break;
        }
        case kSP_Ignore:
            // Ignored text may be empty; only the next token must be found.
            if (match == kNone) return false;
            i_pos = match;
            break;
        default: {
            // Moves on without looking, but never past the end.
            const size_t length = std::strlen(SP_IndexTypeNameText(current));
            if (i_pos + length > i_text.size()) return false;
            i_pos += length;
            break;
        }
        }
        return !failAfter;
    }

    // The token at index is followed by the track number: the first run of
    // digits that stands where the current token allows and is followed by
    // the token after the track number.
    bool TrackStep(size_t index) {
        const SP_IndexType current = i_tokens[index];
        const SP_IndexType after = Next(index + 1);
        const bool singleDigits = SingleDigitTracks();
        const char* currentText = SP_IndexTypeNameText(current);
        const size_t before = std::strlen(currentText);
        size_t from = i_pos;
        for (;;) {
            size_t run = from;
            while (run < i_text.size() && !IsDigit(i_text[run])) ++run;
            if (run >= i_text.size()) return false;
            size_t end = run;
            while (end < i_text.size() && IsDigit(i_text[end])) ++end;
            // A run shorter than two digits ends the level with no fit, unless the preference
            // allows single digits.
            if (!singleDigits && end - run < 2) return false;
            bool ok;
            // After the start token, the digits must begin at the position. Otherwise there must
            // be room for the current token's text before the digits, and that text must be found
            // from there on.
            if (current == kSP_StartOfLine)
                ok = run == i_pos;
            else
                ok = run >= i_pos + before && i_text.find(currentText, run - before) != kNone;
            // The digits count only when the token after the track is found from them onward.
            const size_t match = ok ? MatchOf(after, run) : kNone;
            if (match != kNone) {
                i_recP->fields[kSP_Track] = i_text.substr(run, end - run);
                i_pos = match;
                return true;
            }
            // The next try starts one character on, inside the same run: "123" rejected at its
            // first digit is tried as "23", then "3".
            from = run + 1;
        }
    }

    SP_NewStringRec* i_recP;
    std::vector<SP_IndexType> i_tokens;
    const std::string& i_text;
    size_t i_pos = 0;
};

// The name without what follows its last ".".
SuperString WithoutExtension(const SuperString& name) {
    std::string text = name.utf8_cstr();
    SplitOffExtension(text);
    return FromUTF8(text);
}

} // namespace

void SP_NewStringRec::Clear() {
    header[0] = 0;
    header[1] = -1;
    for (std::string& field : fields) field.clear();
}

bool SP_GetEmDashAsDash() {
    return s_emDashAsDashB;
}

void SP_SetEmDashAsDash(bool on) {
    s_emDashAsDashB = on;
}

bool ParseLevel(SP_NewStringRec* rec, const char* levelTemplate, const char* levelText) {
    // A null record, a null template or an empty template never fits.
    if (!rec || !levelTemplate || !*levelTemplate) return false;
    std::vector<SP_IndexType> tokens;
    // An illegal character leaves the list without its end: no fit.
    if (!SP_TokenizeTemplate(levelTemplate, tokens, nullptr)) return false;
    // Null text is matched as empty; this local copy outlives the matcher that refers to it.
    const std::string text = levelText ? levelText : "";
    return LevelMatcher(rec, std::move(tokens), text).Fits();
}

int SP_GetLevelNames(const FSRef& file, SuperString* level1, SuperString* level2, SuperString* level3) {
    SuperString name;
    // Level 1 is written before the parents are looked up, so it may already be set when a later
    // lookup fails.
    if (int err = FSrGetName(file, &name)) return err;
    if (level1) *level1 = WithoutExtension(name).UnderScoresToSpaces();
    FSRef parent, grandparent;
    if (int err = FSrGetParentFolder(file, &parent)) return err;
    // A level the caller doesn't want is still read into name, so any error on the way up ends the
    // call.
    if (int err = FSrGetName(parent, level2 ? level2 : &name)) return err;
    if (int err = FSrGetParentFolder(parent, &grandparent)) return err;
    return FSrGetName(grandparent, level3 ? level3 : &name);
}

bool SP_TemplateParse_LL(const FSRef& file, SuperString* songName, const char* nameTemplate,
                         SP_NewStringRec* rec) {
    if (!nameTemplate || !rec) return false;
    SuperString levels[3];
    // With a null file all three levels stay empty, unless a song name fills level 1.
    if (!file.IsNull() && SP_GetLevelNames(file, &levels[0], &levels[1], &levels[2]) != 0) return false;
    if (songName && !songName->empty()) {
        // This converts the caller's string too.
        songName->UnderScoresToSpaces();
        levels[0] = *songName;
    }
    // Only level 1 goes through Recover.
    if (s_emDashAsDashB) levels[0].Recover();

    const std::string text = nameTemplate;
    const size_t slashes = static_cast<size_t>(std::count(text.begin(), text.end(), '/'));
    if (slashes == 0) return ParseLevel(rec, text.c_str(), levels[0].utf8_cstr());
    // One slash, more than three, or a first character other than "/" never fits. "/S/L-T" has
    // two: S is matched to the folder, L-T to the file name.
    if (text[0] != '/' || slashes > 3 || slashes < 2) return false;
    // Outermost first: "/R/S/L-T" gives R for level 3, S for 2, L-T for 1.
    size_t start = 1;
    // The record isn't cleared between levels, so fields from several levels accumulate.
    for (size_t level = slashes; level >= 1; --level) {
        const size_t slash = text.find('/', start);
        const std::string piece = text.substr(start, slash == kNone ? kNone : slash - start);
        if (!ParseLevel(rec, piece.c_str(), levels[level - 1].utf8_cstr())) return false;
        start = slash == kNone ? text.size() : slash + 1;
    }
    return true;
}

bool SP_TemplateParse(const FSRef& file, SuperString* songName, const char* nameTemplate,
                      SP_NewStringRec* rec) {
    if (SP_TemplateParse_LL(file, songName, nameTemplate, rec)) return true;
    // Only this one template has a fallback.
    if (!nameTemplate || std::strcmp(nameTemplate, "L-T-R-S") != 0 || !rec) return false;
    // Cleared first, so the failed try's partial fields aren't joined to the retry's.
    rec->Clear();
    return SP_TemplateParse_LL(file, songName, "L-T R-S", rec);
}

void TemplateParse(const FSRef& file, UInt16& choice, FDB_Entry& entry) {
    UInt16 item = choice & kTemplateChoice_ItemMask;
    // The templates file is the user's to edit: a stored item it no longer
    // has is asked about again, never read past the list.
    if (item > g_TemplateMenuVec.size()) item = 0;
    UInt16 result = 0;
    bool useSongName = false;
    if (item != 0) {
        useSongName = (choice & kTemplateChoice_UseSongName) != 0;
        result = static_cast<UInt16>(item | (choice & kTemplateChoice_EmDash));
    } else {
        // The entry's title is offered as the song name.
        CDlgReinterpret dialog(file, (choice & kTemplateChoice_OfferSongName) != 0, entry.title);
        const short hit = dialog.Run();
        const short chosen = dialog.GetChosenItem();
        // A pick outside 1 to the template count is treated as a cancel, and the entry is left
        // untouched.
        if (hit != 1 || chosen < 1 || static_cast<size_t>(chosen) > g_TemplateMenuVec.size()) {
            choice = kTemplateChoice_Cancelled;
            return;
        }
        item = static_cast<UInt16>(chosen);
        // Read here, while the dialog lives, because its destructor at the end of this block
        // clears the switch.
        result = static_cast<UInt16>(item | (SP_GetEmDashAsDash() ? kTemplateChoice_EmDash : 0));
        useSongName = dialog.GetInterpretation() == CDlgReinterpret::kInterp_SongName;
    }

    // Items are 1-based, and both branches leave item at 1 or more.
    const std::string nameTemplate = g_TemplateMenuVec[item - 1];
    SP_SetEmDashAsDash((result & kTemplateChoice_EmDash) != 0);
    SP_NewStringRec rec;
    // A copy is passed, since the parse converts the song name it is given.
    SuperString songName = entry.title;
    // The fields below are written whatever this answers; a failed parse may leave some of them
    // empty.
    SP_TemplateParse(file, useSongName ? &songName : nullptr, nameTemplate.c_str(), &rec);
    SP_SetEmDashAsDash(false);
    if (!nameTemplate.empty() && nameTemplate[0] == '/') result |= kTemplateChoice_Folders;
    if (useSongName) result |= kTemplateChoice_UseSongName;
    // Choice is rebuilt from the item, em-dash, folders and song-name bits only; other bits of the
    // old value, such as offer-song-name, are dropped.
    choice = result;

    if (!rec.fields[kSP_Track].empty()) {
        int track = 0;
        // Example: "07" sets 7; text that doesn't start with a number leaves the old track number.
        if (std::sscanf(rec.fields[kSP_Track].c_str(), "%d", &track) == 1)
            entry.trackNumber = static_cast<uint32_t>(track);
    }
    // These four are replaced even when empty.
    entry.title = FromUTF8(rec.fields[kSP_Song]);
    entry.album = FromUTF8(rec.fields[kSP_Album]);
    entry.artist = FromUTF8(rec.fields[kSP_Artist]);
    entry.rendition = FromUTF8(rec.fields[kSP_Rendition]);
}

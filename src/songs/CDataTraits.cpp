/*
 * Describes each metadata key twice over: as a list column (title, cell kind, widths, font,
 * editable flags) and as a value factory. A plain CDataTraits fills itself from the fixed key
 * table, the customer table, or bare defaults for an unknown key. Subclasses are built on the
 * placeholder key's row, then call Setup with their own key, type and title, and add their own
 * menu mapping or text form. NewCData makes a key's value from a CF value, learning an unknown
 * key's type from its first value; GetDefaultValue keeps one lazily made default per key.
 * CMetaManager is the single registry: it builds the title-sorted key list and answers GetTraits
 * through a lock-free cache in front of a shared-mutex map, making traits on demand.
 */
#include "songs/CDataTraits.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdio>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>

#include "foundation/CDHMSF.h"
#include "foundation/CFTypeEnum.h"
#include "foundation/CStringTables.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/SS_TimeType.h"
#include "foundation/SystemFacts.h"
#include "prefs/CPreferences.h"

namespace {

// Packs four characters with the first in the high byte. Keys that share their first three
// characters therefore order by the fourth, which IsFileKey's range test relies on.
constexpr UInt32 FCC(const char (&s)[5]) {
    return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) |
           UInt32(UInt8(s[3]));
}

using VT = CData::ValType;
// Short names for the value types, so each table row fits on one line.
constexpr VT S = CData::ValType_STRING, B = CData::ValType_BOOL, I = CData::ValType_INTEGER,
             F = CData::ValType_FLOAT, D = CData::ValType_DATE, FI = CData::ValType_FILE,
             DA = CData::ValType_DATA;

constexpr OSType kText = kDataBrowserTextType, kChbx = kDataBrowserCheckboxType,
                 kDate = kDataBrowserDateTimeType, kCustom = kDataBrowserCustomType;

// Where a title comes from: kNoLoc as it stands, kLoc looked up with the
// title as the key, any other text looked up under that key with the title
// as the English text.
const char* const kNoLoc = nullptr;
// A non-null empty string. LocalizedTitle tells it from kNoLoc by the pointer, and from a lookup
// key by its first character, so any empty lookup key acts as kLoc.
const char* const kLoc = "";

// One key's column and defaults as the CDataTraits constructor copies them.
struct KeyRow {
    UInt32 key;
    VT type;
    const char* title; // null: no title
    // kNoLoc, kLoc, or a lookup key, read as LocalizedTitle describes.
    const char* locKey;
    // Trait bits stored as they stand; the constructor tests kTrait_Editable among them.
    UInt32 flags;
    OSType cell;
    // Starts as the minimum width; AdjustWidths keeps it as the default width and then lowers the
    // minimum to 15.
    UInt16 width;
    UInt16 maxWidth;
    SInt16 just;
    // The text NewCData gives a string key with no value or an unusable one.
    const char* defaultStr;
    // The number given to an integer key with no value; for example, Rating takes 255.
    long defaultInt;
    double defaultFloat;
};

// Right justification, for numeric and date columns.
constexpr SInt16 R = kTextJustRight;

// The fixed list, in list order. Cells are the plain kind: the editable and
// numeric rules of the constructor turn them custom.
const KeyRow kFixedKeys[] = {
    {FCC("name"), S, "Song Name", kLoc, 0x0073, kText, 120, 1000, 0, "", 0, 0},
    {FCC("arts"), S, "Artist", kLoc, 0x0073, kText, 80, 1000, 0, "", 0, 0},
    {FCC("albm"), S, "Album", kLoc, 0x0073, kText, 120, 1000, 0, "", 0, 0},
    {FCC("genr"), S, "Genre", kLoc, 0x0033, kText, 100, 1000, 0, "", 0, 0},
    {FCC("SUBg"), S, "Sub Genre", kLoc, 0x0083, kText, 100, 1000, 0, "", 0, 0},
    {FCC("bRat"), S, "Bit Rate", kLoc, 0x0083, kText, 90, 1000, 0, "", 0, 0},
    {FCC("cmmt"), S, "Comment", "Comment_blurb", 0x0833, kText, 120, 1000, 0, "", 0, 0},
    {FCC("cust"), S, "Custom", "custom_blurb", 0x0083, kText, 120, 1000, 0, "", 0, 0},
    {FCC("Snam"), S, "Sort Name", kLoc, 0x0083, kText, 120, 1000, 0, "", 0, 0},
    {FCC("Sart"), S, "Sort Artist", kLoc, 0x0083, kText, 120, 1000, 0, "", 0, 0},
    {FCC("Salb"), S, "Sort Album", kLoc, 0x0083, kText, 120, 1000, 0, "", 0, 0},
    {FCC("keyw"), S, "Keywords", kLoc, 0x0083, kText, 120, 1000, 0, "", 0, 0},
    {FCC("soft"), S, "* Software", kNoLoc, 0x1000, kText, 120, 1000, 0, "", 0, 0},
    {FCC("wrtr"), S, "Writer", kLoc, 0x0083, kText, 80, 1000, 0, "", 0, 0},
    {FCC("cprt"), S, "Copyright", kLoc, 0x0883, kText, 100, 1000, 0, "", 0, 0},
    {FCC("piIx"), I, "PLI", kLoc, 0x0002, kText, 70, 1000, R, "", 0, 0},
    {FCC("stIx"), I, "#", kNoLoc, 0x1000, kText, 70, 1000, R, "", 0, 0},
    {FCC("Duet"), B, "Duet", kLoc, 0x0082, kChbx, 60, 60, 0, "", 0, 0},
    {FCC("DueS"), S, "Duet Comment", kLoc, 0x0083, kText, 120, 1000, 0, "", 0, 0},
    {FCC("dl  "), B, "* Download", kLoc, 0x0100, kChbx, 80, 1000, 0, "", 0, 0},
    {FCC("strm"), B, "* Stream", kLoc, 0x0100, kChbx, 80, 1000, 0, "", 0, 0},
    {FCC("Tier"), S, "* Tier", kLoc, 0x0100, kText, 100, 1000, 0, "", 0, 0},
    {FCC("Twrl"), B, "* Twirled", kNoLoc, 0x0580, kChbx, 60, 60, 0, "", 0, 0},
    {FCC("Lang"), S, "Language", kLoc, 0x1083, kText, 70, 1000, 0, "", 0, 0},
    {FCC("Dimz"), S, "Dimensions", kLoc, 0x0082, kText, 70, 1000, 0, "", 0, 0},
    {FCC("Keyc"), S, "Key", kLoc, 0x0083, kText, 70, 1000, 0, "", 0, 0},
    {FCC("cent"), F, "Cents", kLoc, 0x0081, kText, 70, 1000, 0, "", 0, 0},
    {FCC("KeCH"), S, "Key Changes", kLoc, 0x0081, kText, 100, 1000, 0, "", 0, 0},
    {FCC("volm"), F, "Volume", kLoc, 0x0081, kText, 70, 1000, 0, "-", 0, 0},
    {FCC("rtng"), I, "Rating", kLoc, 0x0090, kText, 89, 89, 0, "", 255, 0},
    {FCC("Coop"), B, "* Main Thread", kNoLoc, 0x0580, kChbx, 60, 60, 0, "", 0, 0},
    {FCC("Muxd"), B, "* Must Demux", kNoLoc, 0x0580, kChbx, 60, 60, 0, "", 0, 0},
    {FCC("mPip"), I, "Push / Pull", kLoc, 0x0511, kText, 70, 100, 0, "", 0, 0},
    {FCC("mPsh"), I, "* Push Level", kNoLoc, 0x0501, kText, 70, 100, 0, "", 0, 0},
    {FCC("siID"), I, "* Singer ID", kNoLoc, 0x0500, kText, 70, 1000, 0, "", 0, 0},
    {FCC("plID"), I, "* Playlist ID", kNoLoc, 0x0100, kText, 70, 1000, 0, "", 0, 0},
    {FCC("sPLI"), I, "* Singer PLI", kNoLoc, 0x1500, kText, 70, 1000, 0, "", 0, 0},
    {FCC("sTid"), I, "* Temp Store Playlist ID", kNoLoc, 0x0100, kText, 70, 1000, 0, "", 0, 0},
    {FCC("Frmt"), S, "Format", kLoc, 0x0012, kText, 80, 1000, 0, "", 0, 0},
    {FCC("SRCE"), S, "* Source", kNoLoc, 0x0501, kText, 70, 1000, 0, "", 0, 0},
    {FCC("cryr"), I, "Year", kLoc, 0x0033, kText, 80, 100, 0, "", 0, 0},
    {FCC("ORyr"), I, "Original Year", kLoc, 0x0082, kText, 95, 1000, 0, "", 0, 0},
    {FCC("tsng"), I, "# Sung", kLoc, 0x0011, kText, 70, 1000, R, "0", 0, 0},
    {FCC("cstN"), I, "Custom Number", kLoc, 0x0081, kText, 30, 1000, R, "0", 0, 0},
    {FCC("Date"), D, "Date", kLoc, 0x0012, kDate, 80, 1000, R, "", 0, 0},
    {FCC("DAdd"), D, "Date Added", kLoc, 0x0010, kDate, 80, 1000, R, "", 0, 0},
    {FCC("PLME"), B, "Play", kLoc, 0x0082, kChbx, 60, 60, 0, "", 0, 0},
    {FCC("nCDG"), B, "* No Video", kNoLoc, 0x0510, kChbx, 60, 60, 0, "", 0, 0},
    {FCC("SNGR"), S, "Singer", kLoc, 0x0042, kText, 120, 1000, 0, "", 0, 0},
    {FCC("nick"), S, "Singer Nickname", kLoc, 0x1003, kText, 120, 1000, 0, "", 0, 0},
    {FCC("Bio "), S, "Bio", kLoc, 0x0083, kText, 120, 1000, 0, "", 0, 0},
    {FCC("bpm "), I, "BPM", kLoc, 0x0083, kText, 70, 1000, 0, "", 0, 0},
    {FCC("TMPO"), F, "Tempo", kLoc, 0x0011, kText, 70, 1000, 0, "1.00", 0, 1.0},
    {FCC("PSNT"), B, "Here", kLoc, 0x0000, kChbx, 60, 100, 0, "", 0, 0},
    {FCC("sgKJ"), B, "KJ", kLoc, 0x0000, kChbx, 60, 100, 0, "", 0, 0},
    {FCC("pStt"), B, "* Sort To Top", kNoLoc, 0x0500, kChbx, 60, 100, 0, "", 0, 0},
    {FCC("swrt"), S, "Song Writer", kLoc, 0x0083, kText, 100, 1000, 0, "", 0, 0},
    {FCC("gndr"), S, "Gender", kLoc, 0x0083, kText, 100, 1000, 0, "", 0, 0},
    {FCC("cpsr"), S, "Composer", kLoc, 0x0083, kText, 100, 1000, 0, "", 0, 0},
    {FCC("pbls"), S, "Manufacturer", kLoc, 0x0083, kText, 100, 1000, 0, "", 0, 0},
    {FCC("ORpb"), S, "Original Publisher", kLoc, 0x0083, kText, 120, 1000, 0, "", 0, 0},
    {FCC("aDur"), S, "Actual Duration", kLoc, 0x1081, kText, 100, 1000, 0, "", 0, 0},
    {FCC("pDrn"), I, "* Preview Duration", kNoLoc, 0x0500, kText, 100, 1000, 0, "", 0, 0},
    {FCC("ssNd"), I, "* Skip Silence End", kNoLoc, 0x0580, kText, 100, 1000, 0, "", 0, 0},
    {FCC("rdtn"), S, "Rendition", kLoc, 0x00c3, kText, 100, 1000, 0, "", 0, 0},
    {FCC("bVoc"), B, "Backing Vocals", kLoc, 0x0082, kChbx, 100, 1000, 0, "", 0, 0},
    {FCC("lVoc"), B, "Lead Vocals", kLoc, 0x0082, kChbx, 100, 1000, 0, "", 0, 0},
    {FCC("cBak"), S, "Background", kLoc, 0x0081, kText, 100, 1000, 0, "", 0, 0},
    {FCC("Expl"), B, "Explicit", kLoc, 0x0082, kChbx, 100, 1000, 0, "", 0, 0},
    // File roles: the title is "File: " and the role word (see FileRoleTitle).
    {FCC("Sfs0"), FI, "Audio", kLoc, 0x0410, kText, 350, 4000, 0, "", 0, 0},
    {FCC("Sfs1"), FI, "Video", kLoc, 0x0410, kText, 350, 4000, 0, "", 0, 0},
    {FCC("Sfs2"), FI, "Zip", kLoc, 0x0410, kText, 350, 4000, 0, "", 0, 0},
    {FCC("Sfs3"), FI, "Cached Audio", kNoLoc, 0x0500, kText, 350, 4000, 0, "", 0, 0},
    {FCC("Sfs4"), FI, "Cached Video", kNoLoc, 0x0500, kText, 350, 4000, 0, "", 0, 0},
    {FCC("Sfs5"), FI, "Meta Data XML", kLoc, 0x0400, kText, 350, 4000, 0, "", 0, 0},
    {FCC("Sfs6"), FI, "CD Audio", kNoLoc, 0x0500, kText, 350, 4000, 0, "", 0, 0},
    {FCC("Sfs7"), FI, "CD Video", kNoLoc, 0x0500, kText, 350, 4000, 0, "", 0, 0},
    {FCC("Sfs8"), FI, "Unpack", kNoLoc, 0x0500, kText, 350, 4000, 0, "", 0, 0},
    {FCC("Sfs9"), FI, "Temp ZIP", kNoLoc, 0x0500, kText, 350, 4000, 0, "", 0, 0},
    {FCC("Sf10"), FI, "Project", kLoc, 0x0490, kText, 350, 4000, 0, "", 0, 0},
    {FCC("Sf11"), FI, "Launch", kLoc, 0x0490, kText, 350, 4000, 0, "", 0, 0},
    {FCC("StrN"), S, "Store Name", kLoc, 0x1082, kText, 120, 1000, 0, "", 0, 0},
    {FCC("SNmS"), I, "Total Songs", kLoc, 0x1000, kText, 100, 1000, 0, "", 0, 0},
    {FCC("sURL"), S, "Web Site", kLoc, 0x0000, kText, 400, 1000, 0, "", 0, 0},
    {FCC("stor"), I, "* Store ID", kLoc, 0x0500, kText, 100, 1000, 0, "", 0, 0},
    {FCC("sCRC"), S, "* Store Song CRC", kNoLoc, 0x0500, kText, 200, 1000, 0, "", 0, 0},
    {FCC("sRCh"), B, "* Store Song Re-cache", kNoLoc, 0x0500, kChbx, 100, 1000, 0, "", 0, 0},
    {FCC("Smpl"), S, "* Sample Code", kNoLoc, 0x0500, kText, 100, 1000, 0, "", 0, 0},
    {FCC("stmR"), S, "* Streaming URL", kNoLoc, 0x0500, kText, 70, 1000, 0, "", 0, 0},
    {FCC("purc"), B, "Purchased", kLoc, 0x0082, kChbx, 80, 1000, 0, "", 0, 0},
    {FCC("iKDN"), B, "* KDN", kNoLoc, 0x0180, kChbx, 80, 1000, 0, "", 0, 0},
    {FCC("CplP"), B, nullptr, kNoLoc, 0x0500, kText, 70, 1000, 0, "", 0, 0},
    {FCC("PlaP"), B, nullptr, kNoLoc, 0x0500, kText, 70, 1000, 0, "", 0, 0},
    {FCC("Rcnt"), B, "Recent", kLoc, 0x0082, kChbx, 80, 1000, 0, "", 0, 0},
    {FCC("SsID"), I, "* Store Song ID", kNoLoc, 0x0500, kText, 70, 1000, 0, "", 0, 0},
    {FCC("ScID"), I, "* Store custom ID", kNoLoc, 0x0500, kText, 70, 1000, 0, "", 0, 0},
    {FCC("spRL"), S, "* Song Page URL", kNoLoc, 0x0501, kText, 70, 1000, 0, "", 0, 0},
    {FCC("sNSL"), B, "No Lyrics", kLoc, 0x0082, kChbx, 80, 1000, 0, "", 0, 0},
    {FCC("igRS"), B, "Ignore Error Correction", kLoc, 0x0082, kChbx, 60, 1000, 0, "", 0, 0},
    {FCC("Spas"), S, "* Singer PW", kLoc, 0x0588, kText, 66, 1000, 0, "", 0, 0},
    {FCC("SmsB"), B, "Enable SMS", kLoc, 0x0082, kChbx, 60, 160, 0, "", 0, 0},
    {FCC("SmsN"), S, "SMS Number", kLoc, 0x0003, kText, 120, 300, 0, "", 0, 0},
};
// Fails the build when a row is added or dropped without this count being changed too.
static_assert(sizeof kFixedKeys / sizeof kFixedKeys[0] == 102);

// Keys known to the constructor but made only on first use.
const KeyRow kLateKeys[] = {
    {FCC("ALFA"), DA, "* Alpha", kNoLoc, 0x0500, kChbx, 80, 1000, 0, "", 0, 0},
    {CM_Key_NONE, S, nullptr, kNoLoc, 0x0000, kText, 70, 1000, 0, "", 0, 0},
};

// Store customer and payment-card fields; "* " and the key as the title.
const UInt32 kCustomerKeys[] = {
    FCC("cCCn"), FCC("cCEx"), FCC("cCTy"), FCC("cCVV"), FCC("cCXm"), FCC("cCXy"), FCC("cCfS"),
    FCC("cCoS"), FCC("cCon"), FCC("cCty"), FCC("cEml"), FCC("cFNm"), FCC("cLNm"), FCC("cPhn"),
    FCC("cSr2"), FCC("cSrt"), FCC("cStA"), FCC("cStI"), FCC("cSte"), FCC("cZip"),
};

// Fixed rows come first, then the late rows; customer and unknown keys answer null.
const KeyRow* FindRow(UInt32 key) {
    for (const KeyRow& row : kFixedKeys)
        if (row.key == key) return &row;
    for (const KeyRow& row : kLateKeys)
        if (row.key == key) return &row;
    return nullptr;
}

// A linear search of the customer keys.
bool IsCustomerKey(UInt32 key) {
    return std::find(std::begin(kCustomerKeys), std::end(kCustomerKeys), key) != std::end(kCustomerKeys);
}

SuperString LocalizedTitle(const char* title, const char* locKey) {
    // A null title gives an empty one, as for the CplP and PlaP rows.
    if (!title) return SuperString();
    if (locKey == kNoLoc) return SuperString(title);
    if (*locKey == 0) return SSLocalize(title);
    // The lookup key is searched, and the table's title is the English text used when it is
    // missing.
    return SSLocalizeWithDefaultValue(locKey, nullptr, nullptr, title);
}

bool IsFileKey(UInt32 key) {
    // Sfs0 to Sfs9 differ only in their last character, the digits, so one numeric range covers
    // exactly those ten keys.
    return (key >= FCC("Sfs0") && key <= FCC("Sfs9")) || key == FCC("Sf10") || key == FCC("Sf11");
}

SuperString FileRoleTitle(const KeyRow& row) {
    SuperString title = SSLocalize("File: ");
    title.append(LocalizedTitle(row.title, row.locKey));
    // The roles Sfs6 to Sfs9 get a leading "* ", giving, for example, "* File: CD Video".
    if (row.key >= FCC("Sfs6") && row.key <= FCC("Sfs9")) title.prepend_cstr("* ");
    return title;
}

// The list font size; 12 (the unset preference's size) before the
// preferences exist.
SInt16 BrowserFontSize() {
    CPreferences* prefsP = CPreferences::Get();
    return prefsP ? prefsP->GetBrowserFontSize() : SInt16(12);
}

SInt16 ListIconSize() {
    // Grows 16 pixels per 11 points above 11, in whole steps. For example, 12 or 21 gives 16, 22
    // gives 32, and 33 gives 48.
    return SInt16((BrowserFontSize() - 11) / 11 * 16 + 16);
}

bool ShowSingerID() {
    CPreferences* prefsP = CPreferences::Get();
    // False until the preferences exist.
    return prefsP && prefsP->GetAs_Bool("Show Singer ID", false);
}

CDataTraits::FileValueMaker& FileMaker() {
    // A function-local static exists from its first use, whichever of NewCData and
    // SetFileValueMaker runs first.
    static CDataTraits::FileValueMaker maker;
    return maker;
}

} // namespace

void CDataTraits_GetFontStyle(ControlFontStyleRec* recP) {
    *recP = ControlFontStyleRec();
    recP->flags = 0x02C4;
    recP->font = 1;
    recP->size = BrowserFontSize();
}

// ---- CDataTraits

CDataTraits::CDataTraits(UInt32 key) {
    // The values kept by a key with no row; a row overwrites most of them below.
    i_desc.propertyDesc.propertyID = key;
    i_desc.propertyDesc.propertyType = kDataBrowserTextType;
    i_desc.propertyDesc.propertyFlags = kDataBrowserListViewDefaultColumnFlags;
    i_desc.headerBtnDesc.minimumWidth = 70;
    i_desc.headerBtnDesc.maximumWidth = 1000;
    i_desc.headerBtnDesc.initialOrder = 1;
    CDataTraits_GetFontStyle(&i_desc.headerBtnDesc.btnFontStyle);

    SuperString title;
    const KeyRow* rowP = FindRow(key);
    if (rowP) {
        i_type = rowP->type;
        i_flags = rowP->flags;
        i_desc.propertyDesc.propertyType = rowP->cell;
        i_desc.headerBtnDesc.minimumWidth = rowP->width;
        i_desc.headerBtnDesc.maximumWidth = rowP->maxWidth;
        i_desc.headerBtnDesc.btnFontStyle.just = rowP->just;
        i_defaultStr = rowP->defaultStr;
        i_defaultInt = rowP->defaultInt;
        i_defaultFloat = rowP->defaultFloat;
        title = IsFileKey(key) ? FileRoleTitle(*rowP) : LocalizedTitle(rowP->title, rowP->locKey);
        // Date columns show relative dates.
        if (rowP->cell == kDataBrowserDateTimeType)
            i_desc.propertyDesc.propertyFlags |= kDataBrowserRelativeDateTime;
        if (key == FCC("siID") || key == FCC("sPLI")) {
            // Read only when the traits are made: with the preference on, these keys leave the
            // internal set and become searchable, so CMetaManager lists them as columns.
            if (ShowSingerID()) i_flags = (i_flags & ~UInt32(kTrait_Internal)) | kTrait_Searchable;
        }
    } else if (IsCustomerKey(key)) {
        // Three customer keys hold numbers; the rest hold text. All of them are internal-style
        // keys titled "* " plus the key.
        bool integer = key == FCC("cCTy") || key == FCC("cCon") || key == FCC("cStI");
        i_type = integer ? CData::ValType_INTEGER : CData::ValType_STRING;
        i_flags = 0x0500;
        title = SuperString("* ") + OSTypeToString(key);
    } else {
        // A key first met later: its type comes with its first value.
        i_type = CData::ValType_NONE;
        i_flags = 0x0500;
        title = SuperString("* ") + OSTypeToString(key);
    }
    // The icon before the text needs a custom-drawn cell.
    if (key == FCC("name") || key == FCC("SNGR") || key == FCC("StrN") || key == FCC("nick")) {
        // Leaves room for the icon: with the 12-point font the title starts 20 pixels in.
        i_desc.headerBtnDesc.titleOffset = SInt16(ListIconSize() + 4);
        i_desc.propertyDesc.propertyType = kDataBrowserCustomType;
    }
    if (i_flags & kTrait_Editable) {
        // An editable column becomes custom-drawn whatever cell kind its row names; for example,
        // name's text cell does.
        i_desc.propertyDesc.propertyFlags |= kDataBrowserPropertyIsEditable;
        i_desc.propertyDesc.propertyType = kDataBrowserCustomType;
    }
    // Runs with the row's type. Subclasses built on the placeholder row run it again after Setup
    // has set their real type.
    AdjustWidths();
    SetTitle(title);
}

CDataTraits::~CDataTraits() {
    // The default was made by GetDefaultValue and is owned here.
    if (i_defaultP) i_defaultP->Release();
    // SetTitle always stores a non-null, retained title, so one is expected here.
    if (!i_desc.headerBtnDesc.titleString) {
        AssertAlert("i_desc.headerBtnDesc.titleString", __FILE__, __LINE__, true);
    } else {
        CFRelease(i_desc.headerBtnDesc.titleString);
    }
}

void CDataTraits::SetTitle(const SuperString& title) {
    // An empty title becomes the empty CF string, never null.
    CFStringRef ref = title.ref() ? title.ref() : CFSTR("");
    // Retaining before releasing keeps the title alive when the same string is set again.
    CFRetain(ref);
    if (i_desc.headerBtnDesc.titleString) CFRelease(i_desc.headerBtnDesc.titleString);
    i_desc.headerBtnDesc.titleString = ref;
}

// Gives a subclass its own key, type, flags, cell, largest width, justification and title. The
// minimum width, the defaults and the relative-date flag stay as the placeholder row set them.
void CDataTraits::Setup(UInt32 key, CData::ValType type, UInt32 flags, OSType cell, UInt16 maxWidth,
                        SInt16 just, const SuperString& title) {
    i_desc.propertyDesc.propertyID = key;
    i_type = type;
    i_flags = flags;
    i_desc.propertyDesc.propertyType = cell;
    // An editable column must carry the editable bit, or the list never lets it be edited.
    if (flags & kTrait_Editable) i_desc.propertyDesc.propertyFlags |= kDataBrowserPropertyIsEditable;
    i_desc.headerBtnDesc.maximumWidth = maxWidth;
    i_desc.headerBtnDesc.btnFontStyle.just = just;
    SetTitle(title);
}

void CDataTraits::AdjustWidths() {
    // Only the first call records the default width, so a second call keeps it rather than taking
    // the already lowered 15.
    if (i_defaultWidth == 0) i_defaultWidth = i_desc.headerBtnDesc.minimumWidth;
    i_desc.headerBtnDesc.minimumWidth = 15;
    // Integer columns that are not popups, and columns flagged for the numeric font, get a font
    // one point smaller and a custom-drawn cell.
    if ((i_flags & kTrait_NumericFont) || (i_type == CData::ValType_INTEGER && !(i_flags & kTrait_Popup))) {
        ControlFontStyleRec& font = i_desc.headerBtnDesc.btnFontStyle;
        font.font = 4;
        font.size = SInt16(font.size - 1);
        font.flags = SInt16((font.flags & ~0x81) | 0x01);
        i_desc.propertyDesc.propertyType = kDataBrowserCustomType;
    }
}

bool CDataTraits::HasIcon() const {
    // These keys draw an icon before their text.
    UInt32 key = GetKey();
    return key == FCC("SNGR") || key == FCC("SRCE") || key == FCC("StrN") || key == FCC("name") ||
           key == FCC("nick");
}

void CDataTraits::SetFileValueMaker(FileValueMaker maker) {
    // Replaces any earlier maker; without one, file keys make no values.
    FileMaker() = std::move(maker);
}

CData* CDataTraits::NewCData(CFTypeRef value) {
    UInt32 key = GetKey();
    // A null value counts as an unknown CF type, so each case below falls to its default.
    CFTypeEnum cfType = value ? CFGetCFType(value) : CFType_UNKNOWN;
    // Only a key still of type NONE learns its type, and only from a non-null value; an unexpected
    // CF type leaves it NONE.
    if (i_type == CData::ValType_NONE && value) {
        switch (cfType) {
        case CFType_BOOL:
            i_type = CData::ValType_BOOL;
            break;
        case CFType_NUMBER_INT:
            i_type = CData::ValType_INTEGER;
            break;
        case CFType_NUMBER_FLOAT:
            i_type = CData::ValType_FLOAT;
            break;
        case CFType_DATE:
            i_type = CData::ValType_DATE;
            break;
        case CFType_STRING:
            i_type = CData::ValType_STRING;
            break;
        case CFType_DICT:
            i_type = CData::ValType_DICT;
            break;
        case CFType_DATA:
            i_type = CData::ValType_DATA;
            break;
        default:
            AssertAlert("\"illegal cfType\" == NULL", __FILE__, __LINE__, true);
            break;
        }
    }
    // The placeholder key is not meant to hold values.
    if (key == CM_Key_NONE) AssertAlert("key != CM_Key_NONE", __FILE__, __LINE__, true);

    // Values come from files and stores: a value of another CF type than the
    // key's is converted where that is plain, otherwise the default is made.
    bool isNumber = cfType == CFType_NUMBER_INT || cfType == CFType_NUMBER_FLOAT;
    switch (i_type) {
    case CData::ValType_STRING: {
        SuperString text;
        if (!value) {
            // A null value takes the key's default text.
            text = DefaultString();
        } else if (cfType == CFType_STRING) {
            text = SuperString(static_cast<CFStringRef>(value));
        } else if (isNumber) {
            // A number becomes its text, for example 42 becomes "42".
            text = SuperString(CFStringCreateWithNumber(static_cast<CFNumberRef>(value)), false);
        } else {
            AssertAlert("CFGetTypeID(typeRef0) == CFStringGetTypeID()", __FILE__, __LINE__, true);
            text = DefaultString();
        }
        // An empty text becomes the empty CF string, because the value holds a non-null string.
        CFStringRef ref = text.ref() ? text.ref() : CFSTR("");
        return new CData_String(key, ref);
    }
    case CData::ValType_BOOL: {
        BoolValueType b = kBoolValue_False;
        if (cfType == CFType_BOOL) {
            b = CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? kBoolValue_True : kBoolValue_False;
        } else if (isNumber) {
            // A number is taken as the state directly: 0 false, 1 true, 2 mixed; other numbers are
            // kept as they are.
            b = static_cast<BoolValueType>(CFNumberToLong(static_cast<CFNumberRef>(value)));
        } else if (value) {
            AssertAlert("CFGetTypeID(typeRef0) == CFNumberGetTypeID()", __FILE__, __LINE__, true);
        }
        return new CData_Bool(key, b);
    }
    case CData::ValType_INTEGER: {
        // The key's default stands when the value is null or of an unusable type.
        long n = DefaultInteger();
        if (isNumber) {
            n = CFNumberToLong(static_cast<CFNumberRef>(value));
        } else if (cfType == CFType_BOOL) {
            // True becomes 1 and false becomes 0.
            n = CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? 1 : 0;
        } else if (cfType == CFType_STRING) {
            // A string is parsed, so "12" becomes 12.
            n = CFStringToLong(static_cast<CFStringRef>(value));
        } else if (value) {
            AssertAlert("CFGetTypeID(typeRef0) == CFNumberGetTypeID()", __FILE__, __LINE__, true);
        }
        return new CData_Integer(key, n);
    }
    case CData::ValType_FLOAT: {
        double f = DefaultFloat();
        // Read at full precision: a single-precision reading would make a
        // value read back from a file differ from the one written.
        if (isNumber) {
            CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat64Type, &f);
        } else if (cfType == CFType_STRING) {
            // A string is parsed through its UTF-8 form.
            f = CStringToDouble(SuperString(static_cast<CFStringRef>(value)).utf8_cstr());
        } else if (value) {
            AssertAlert("CFGetTypeID(typeRef0) == CFNumberGetTypeID()", __FILE__, __LINE__, true);
        }
        return new CData_Float(key, f);
    }
    case CData::ValType_DATE:
        // These types take only a value of the same CF type; anything else makes a value holding
        // null.
        return new CData_Date(key, cfType == CFType_DATE ? static_cast<CFDateRef>(value) : nullptr);
    case CData::ValType_DICT:
        return new CData_Dict(key, cfType == CFType_DICT ? static_cast<CFDictionaryRef>(value) : nullptr);
    case CData::ValType_DATA:
        return new CData_CFData(key, cfType == CFType_DATA ? static_cast<CFDataRef>(value) : nullptr);
    case CData::ValType_FILE:
        // File values come only from the installed maker; with none installed no value is made and
        // null is answered.
        if (FileMaker())
            return FileMaker()(key, cfType == CFType_DICT ? static_cast<CFDictionaryRef>(value) : nullptr);
        return nullptr;
    default:
        AssertAlert("\"illegal valueType\" == NULL", __FILE__, __LINE__, true);
        return nullptr;
    }
}

CData* CDataTraits::GetDefaultValue() {
    // The lock makes sure that two threads asking at once get the same single default.
    std::lock_guard<std::mutex> lock(i_defaultMutex);
    // A key whose type is still unknown has no default yet.
    if (!i_defaultP && i_type != CData::ValType_NONE) i_defaultP = NewCData(nullptr);
    return i_defaultP;
}

bool CDataTraits::IsDefaultValue(CData* valueP) {
    // Null is never a default.
    if (!valueP) return false;
    CData* defaultP = GetDefaultValue();
    // Equality follows the value classes, so a value of another class is never the default.
    return defaultP && *valueP == *defaultP;
}

bool CDataTraits::IsDefaultValue(CFTypeRef value) {
    if (!value) return false;
    // A temporary value made only for the test, then released. It has no owner, so its release
    // only deletes it.
    CData* valueP = NewCData(value);
    if (!valueP) return false;
    bool result = IsDefaultValue(valueP);
    valueP->Release();
    return result;
}

// No numbered menu by default.
short CDataTraits::GetMenuID() {
    return 0;
}

// The application shell registers no numbered menus yet.
QMenu* CDataTraits::GetMenu(bool) {
    return nullptr;
}

// The base maps item to value one for one; popup subclasses shift or scale it.
UInt16 CDataTraits::ValueToMenuItem(long value) {
    return UInt16(value);
}

long CDataTraits::MenuItemToValue(UInt16 item) {
    return item;
}

SuperString CDataTraits::GetMenuItemString(UInt16 item) {
    // The item number as text, for items a subclass has no word for.
    SuperString text;
    text.append_long(item);
    return text;
}

bool CDataTraits::IsValid_AsInteger(long) {
    // The base accepts every number and only alerts when the key does not hold integers.
    if (i_type != CData::ValType_INTEGER)
        AssertAlert("i_type == CData::ValType_INTEGER", __FILE__, __LINE__, true);
    return true;
}

long CDataTraits::Validate(long value) {
    // The base keeps the value as it is.
    if (i_type != CData::ValType_INTEGER)
        AssertAlert("i_type == CData::ValType_INTEGER", __FILE__, __LINE__, true);
    return value;
}

SuperString CDataTraits::ConvertEditStr(const SuperString& text) {
    // Edited text is stored as typed; time-code keys convert it.
    return text;
}

long CDataTraits::DefaultInteger() {
    // Read by NewCData; a subclass may change i_defaultInt after Setup.
    return i_defaultInt;
}

SuperString CDataTraits::DefaultString() {
    return i_defaultStr;
}

double CDataTraits::DefaultFloat() {
    return i_defaultFloat;
}

SuperString CDataTraits::UpdateStr(long value) {
    // Plain decimal digits.
    SuperString text;
    text.append_long(value);
    return text;
}

SuperString CDataTraits::UpdateStr(float value) {
    // Zero reads "-"; otherwise one decimal, so 2.5 reads "2.5" and 2 reads "2.0".
    if (value == 0) return SuperString("-");
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", double(value));
    return SuperString(buffer);
}

// ---- Keys with classes of their own

namespace {

SuperString OwnTitle(const char* title, bool localise) {
    // Titles starting "* " are passed unlocalised by their callers.
    return localise ? SSLocalize(title) : SuperString(title);
}

} // namespace

// Each class below starts from the placeholder row, then takes its own key and column through
// Setup.
CDataTraits_SongID::CDataTraits_SongID() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("soID"), I, 0x0012, kCustom, 300, R, OwnTitle("Song ID", true));
}

CDataTraits_MissingCheck::CDataTraits_MissingCheck() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("Msng"), B, 0x0010, kChbx, 120, 0, OwnTitle("Missing", true));
}

CDataTraits_VocalChannelPop::CDataTraits_VocalChannelPop() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("vChn"), I, 0x0014, kDataBrowserPopupMenuType, 300, 0, OwnTitle("Lead Vocal Channel", true));
}

UInt16 CDataTraits_VocalChannelPop::ValueToMenuItem(long value) {
    // Value 0 is item 1 "Both", 1 is "Left", and 2 is "Right".
    return UInt16(value + 1);
}
long CDataTraits_VocalChannelPop::MenuItemToValue(UInt16 item) {
    return long(item) - 1;
}
bool CDataTraits_VocalChannelPop::IsValid_AsInteger(long value) {
    // Negative channels are not valid.
    return value >= 0;
}
long CDataTraits_VocalChannelPop::Validate(long value) {
    // -1 and 255 become 0 ("Both"); other values pass unchanged.
    return value == -1 || value == 255 ? 0 : value;
}

SuperString CDataTraits_VocalChannelPop::GetMenuItemString(UInt16 item) {
    static const char* const kItems[] = {"Both", "Left", "Right"};
    // Items outside 1 to 3 show their number.
    if (item >= 1 && item <= 3) return SSLocalize(kItems[item - 1]);
    return CDataTraits::GetMenuItemString(item);
}

CDataTraits_PitchPop::CDataTraits_PitchPop() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("PICH"), I, 0x0094, kDataBrowserPopupMenuType, 300, 0, OwnTitle("Key Adjust", true));
}

UInt16 CDataTraits_PitchPop::ValueToMenuItem(long value) {
    // Semitones run down the menu: +6 is item 1, 0 is item 7, and -6 is item 13.
    return UInt16(7 - value);
}
long CDataTraits_PitchPop::MenuItemToValue(UInt16 item) {
    // Item 0 stands for no adjustment and gives 255; IsValid_AsInteger rejects 255.
    return item == 0 ? 255 : 7 - long(item);
}
bool CDataTraits_PitchPop::IsValid_AsInteger(long value) {
    return value != 255;
}
long CDataTraits_PitchPop::Validate(long value) {
    // Held to plus or minus 6 semitones, for example 9 becomes 6.
    return std::clamp(value, -6L, 6L);
}

SuperString CDataTraits_PitchPop::GetMenuItemString(UInt16 item) {
    long value = MenuItemToValue(item);
    // Outside items 1 to 13 the item number is shown; otherwise the value is signed, for example
    // item 3 gives "+4".
    if (item < 1 || item > 13) return CDataTraits::GetMenuItemString(item);
    SuperString text;
    if (value > 0) text.append_char('+');
    text.append_long(value);
    return text;
}

CDataTraits_LabelPop::CDataTraits_LabelPop() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("colr"), I, 0x0086, kCustom, 300, 0, OwnTitle("Label", true));
}

UInt16 CDataTraits_LabelPop::ValueToMenuItem(long value) {
    // Value 0 is item 1 "None"; colours follow the separator, so 1 is item 3 "Red" and 7 is item 9
    // "Gray".
    return value == 0 ? 1 : UInt16(value + 2);
}
long CDataTraits_LabelPop::MenuItemToValue(UInt16 item) {
    // Item 2, the separator, and item 0 both give 0.
    return item <= 1 ? 0 : long(item) - 2;
}
bool CDataTraits_LabelPop::IsValid_AsInteger(long value) {
    // The unsigned cast makes negative values huge, so only 0 to 7 pass.
    return static_cast<unsigned long>(value) < 8;
}
long CDataTraits_LabelPop::Validate(long value) {
    // An out-of-range label becomes no label.
    return IsValid_AsInteger(value) ? value : 0;
}

SuperString CDataTraits_LabelPop::GetMenuItemString(UInt16 item) {
    // Item 2 is the separator after "None".
    static const char* const kItems[] = {"None",  "-",    "Red",    "Orange", "Yellow",
                                         "Green", "Blue", "Purple", "Gray"};
    // Items outside 1 to 9 show their number.
    if (item >= 1 && item <= 9) return SSLocalize(kItems[item - 1]);
    return CDataTraits::GetMenuItemString(item);
}

namespace {

// The image's first column at rows 16, 33, ... 118; plain swatches when the
// image cannot be read.
std::vector<RGBColor> LoadLabelColors() {
    // One swatch for each of labels 1 to 7.
    static const RGBColor kFallback[7] = {
        {0xFFFF, 0x6060, 0x5C5C}, {0xFFFF, 0xA8A8, 0x3E3E}, {0xFFFF, 0xE0E0, 0x4242},
        {0x9E9E, 0xE0E0, 0x5E5E}, {0x5F5F, 0xA8A8, 0xFFFF}, {0xC7C7, 0x8D8D, 0xE9E9},
        {0xA5A5, 0xA5A5, 0xA5A5},
    };
    // Entry 0, no label, stays black.
    std::vector<RGBColor> colors(8, RGBColor{0, 0, 0});
    QImage image(CStringTables::ResourcesPath() + "/labels.png");
    for (int i = 1; i <= 7; ++i) {
        // Label 1 reads row 16, label 2 row 33, and label 7 row 118.
        int row = 16 + 17 * (i - 1);
        // An image that is missing or too short gives the plain swatch for that label alone.
        if (!image.isNull() && row < image.height()) {
            QColor c = image.pixelColor(0, row);
            // Times 257 spreads 0 to 255 over 0 to 65535, so 255 becomes 65535.
            colors[size_t(i)] =
                RGBColor{UInt16(c.red() * 257), UInt16(c.green() * 257), UInt16(c.blue() * 257)};
        } else {
            colors[size_t(i)] = kFallback[i - 1];
        }
    }
    return colors;
}

bool InDarkMode() {
    // Without a GUI application there is no palette, so light mode is assumed.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QPalette palette = QGuiApplication::palette();
    // Dark when the window background is darker than its text.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

} // namespace

RGBColor CDataTraits_LabelPop::GetLabelColor(long label) {
    // The image is read once, on the first call.
    static const std::vector<RGBColor> s_colors = LoadLabelColors();
    // An out-of-range label gets entry 0.
    RGBColor color = s_colors[static_cast<unsigned long>(label) < 8 ? size_t(label) : 0];
    if (!InDarkMode()) return color;
    // Shifting by 8 takes each 16-bit channel back to 8 bits for QColor.
    QColor c = QColor::fromRgb(color.red >> 8, color.green >> 8, color.blue >> 8);
    float h, s, l, a;
    c.getHslF(&h, &s, &l, &a);
    // In dark mode the lightness is halved, keeping hue and saturation.
    c.setHslF(h, s, l * 0.5f, a);
    return RGBColor{UInt16(c.red() * 257), UInt16(c.green() * 257), UInt16(c.blue() * 257)};
}

CDataTraits_Slip::CDataTraits_Slip() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("Slip"), F, 0x0081, kCustom, 300, kTextJustLeft, OwnTitle("Slip", true));
}

CDataTraits_GraphicChannelsPop::CDataTraits_GraphicChannelsPop() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("gChn"), I, 0x0014, kDataBrowserPopupMenuType, 300, 0, OwnTitle("Graphic Channels", true));
    // Set after Setup, so the default value is 3, which is item 1, "Channel 1".
    i_defaultInt = 3;
}

long CDataTraits_GraphicChannelsPop::MenuItemToValue(UInt16 item) {
    // Each item adds one channel bit to bit 0: item 1 gives 3, item 2 gives 5, item 3 gives 9.
    // Items of 16 or more give 3.
    return item < 16 ? long((1u << item) | 1u) : 3;
}

UInt16 CDataTraits_GraphicChannelsPop::ValueToMenuItem(long value) {
    // Values of 1 or less alert and show item 1.
    if (!IsValid_AsInteger(value)) {
        AssertAlert("IsValid_AsInteger(valL)", __FILE__, __LINE__, true);
        return 1;
    }
    UInt16 item = 0;
    // Counts the bits above bit 0 up to the highest set bit. For example, 5 shifts to 2, then 1,
    // giving item 2, which MenuItemToValue maps back to 5.
    for (unsigned long v = static_cast<unsigned long>(value) >> 1; v; v >>= 1) ++item;
    return item;
}

bool CDataTraits_GraphicChannelsPop::IsValid_AsInteger(long value) {
    return value > 1;
}

SuperString CDataTraits_GraphicChannelsPop::GetMenuItemString(UInt16 item) {
    // For example, item 2 reads "Channel 2".
    SuperString text = SSLocalize("Channel");
    text.append_char(' ');
    text.append_long(item);
    return text;
}

namespace {

SuperString FramesToText(long frames) {
    CDHMSF time;
    // A negative frame count shows as zero.
    time.Set(static_cast<unsigned long long>(std::max(0L, frames)));
    char buffer[kTimeCodeBufferSize];
    return SuperString(CopyMSFToC(time, buffer, 0));
}

} // namespace

CDataTraits_Duration::CDataTraits_Duration() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("drtn"), I, 0x0010, kCustom, 300, R, OwnTitle("Duration", true));
}

// The value is a frame count, shown as minutes, seconds and frames.
SuperString CDataTraits_Duration::UpdateStr(long value) {
    return FramesToText(value);
}

CDataTraits_Start::CDataTraits_Start() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("strt"), I, 0x0510, kCustom, 300, R, OwnTitle("* CD Block Start", false));
}

// Shown the same way as Duration, in frames.
SuperString CDataTraits_Start::UpdateStr(long value) {
    return FramesToText(value);
}

CDataTraits_Track::CDataTraits_Track() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("trak"), I, 0x0073, kCustom, 300, R, OwnTitle("Track #", true));
}

SuperString CDataTraits_Track::UpdateStr(long value) {
    // Zero, no track, reads "-".
    return value == 0 ? SuperString("-") : CDataTraits::UpdateStr(value);
}

CDataTraits_Singer_SMS_Carrier::CDataTraits_Singer_SMS_Carrier()
    : CDataTraits_Singer_SMS_Carrier(FCC("SmsC"), "SMS Carrier") {}

// Also the base of the region popup, which passes its own key and title.
CDataTraits_Singer_SMS_Carrier::CDataTraits_Singer_SMS_Carrier(UInt32 key, const char* title)
    : CDataTraits(CM_Key_NONE) {
    Setup(key, I, 0x0014, kDataBrowserPopupMenuType, 300, 0, OwnTitle(title, true));
}

UInt16 CDataTraits_Singer_SMS_Carrier::ValueToMenuItem(long value) {
    // Value 0 is item 1; negative values are invalid and Validate makes them 0.
    return UInt16(value + 1);
}
long CDataTraits_Singer_SMS_Carrier::MenuItemToValue(UInt16 item) {
    return long(item) - 1;
}
bool CDataTraits_Singer_SMS_Carrier::IsValid_AsInteger(long value) {
    return value >= 0;
}
long CDataTraits_Singer_SMS_Carrier::Validate(long value) {
    return value >= 0 ? value : 0;
}

CDataTraits_Singer_SMS_Region::CDataTraits_Singer_SMS_Region()
    : CDataTraits_Singer_SMS_Carrier(FCC("SmsR"), "SMS Region") {}

CDataTraits_ProducerDict::CDataTraits_ProducerDict() : CDataTraits(CM_Key_NONE) {
    // These dictionary and data keys are internal, with titles left unlocalised.
    Setup(FCC("prod"), CData::ValType_DICT, 0x0780, kText, 300, 0, OwnTitle("* Producer Data", false));
}

CDataTraits_MediaStreamDict::CDataTraits_MediaStreamDict() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("meSt"), CData::ValType_DICT, 0x0580, kText, 300, 0, OwnTitle("* Media Stream Data", false));
}

CDataTraits_CavsData::CDataTraits_CavsData() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("cavD"), DA, 0x0500, kText, 300, 0, OwnTitle("* CAVS Data", false));
}

CDataTraits_CavsType::CDataTraits_CavsType() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("cavT"), I, 0x0500, kCustom, 300, 0, OwnTitle("* CAVS File Type", false));
}

CDataTraits_CopyMetaFlags::CDataTraits_CopyMetaFlags() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("cMfl"), I, 0x0500, kCustom, 1000, 0, OwnTitle("* CopyMetaFlags", false));
}

CDataTraits_Price::CDataTraits_Price() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("pUSD"), S, 0x0006, kCustom, 400, 0, OwnTitle("Price", true));
}

CDataTraits_PurchaseCode::CDataTraits_PurchaseCode() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("pTRI"), S, 0x2500, kCustom, 300, R, OwnTitle("* Purchase Code", false));
}

CDataTraits_TimeCode::CDataTraits_TimeCode(UInt32 key, const char* title) : CDataTraits(CM_Key_NONE) {
    // Shared by the two trim keys: a right-justified integer time column.
    Setup(key, I, 0x0081, kCustom, 300, R, OwnTitle(title, false));
}

SuperString CDataTraits_TimeCode::ConvertEditStr(const SuperString& text) {
    SuperString units;
    // Typed time text is stored as its number of time units, in text form.
    units.append_long(StringToTime(text));
    return units;
}

// The value is held to the int range before formatting.
SuperString CDataTraits_TimeCode::UpdateStr(long value) {
    // Values come from files: held to the range of the time code.
    return TimeToString(int(std::clamp<long>(value, INT_MIN, INT_MAX)));
}

CDataTraits_TrimStart::CDataTraits_TrimStart() : CDataTraits_TimeCode(FCC("Tsrt"), "Trim Start") {}

CDataTraits_TrimEnd::CDataTraits_TrimEnd() : CDataTraits_TimeCode(FCC("Tend"), "Trim End") {}

CDataTraits_Size::CDataTraits_Size() : CDataTraits(CM_Key_NONE) {
    Setup(FCC("SIZE"), I, 0x0010, kCustom, 300, 0, OwnTitle("Size", true));
}

// Values of 0 or less read "-"; larger ones are formatted as byte sizes.
SuperString CDataTraits_Size::UpdateStr(long value) {
    // No size, or a broken one from a file, shows as none.
    return value <= 0 ? SuperString("-") : FormatBytes(static_cast<UInt64>(value));
}

// ---- The registry

void CDataTraits::PreAllocate(std::vector<UInt32>& keys, std::map<UInt32, CDataTraits*>& map) {
    // Fixed keys are listed in table order; the late and customer keys are not listed.
    for (const KeyRow& row : kFixedKeys) keys.push_back(row.key);

    // Built with the placeholder row, then given their own key by Setup.
    CDataTraits* const own[] = {
        new CDataTraits_SongID,
        new CDataTraits_MissingCheck,
        new CDataTraits_VocalChannelPop,
        new CDataTraits_PitchPop,
        new CDataTraits_LabelPop,
        new CDataTraits_Slip,
        new CDataTraits_GraphicChannelsPop,
        new CDataTraits_Duration,
        new CDataTraits_Start,
        new CDataTraits_Track,
        new CDataTraits_Singer_SMS_Carrier,
        new CDataTraits_Singer_SMS_Region,
        new CDataTraits_ProducerDict,
        new CDataTraits_MediaStreamDict,
        new CDataTraits_CavsData,
        new CDataTraits_CavsType,
        new CDataTraits_CopyMetaFlags,
        new CDataTraits_Price,
        new CDataTraits_PurchaseCode,
        new CDataTraits_TrimStart,
        new CDataTraits_TrimEnd,
        new CDataTraits_Size,
    };
    for (CDataTraits* traitsP : own) {
        // Run again now that Setup has given the real type and flags; the constructor's run saw
        // the placeholder row's string type.
        traitsP->AdjustWidths();
        map[traitsP->GetKey()] = traitsP;
        keys.push_back(traitsP->GetKey());
    }
    // Sorts only the keys just added, by key value. This order matters only among equal titles,
    // which the stable sort below keeps.
    std::sort(keys.end() - std::size(own), keys.end());

    std::vector<std::pair<SuperString, UInt32>> titled;
    titled.reserve(keys.size());
    // Looking up the fixed keys makes their traits in the map here, which is why CMetaManager sets
    // s_MetaManagerP before calling this.
    for (UInt32 key : keys) titled.emplace_back(CMetaManager::GetTraits(key)->GetTitle(), key);
    std::stable_sort(titled.begin(), titled.end(), [](const auto& a, const auto& b) {
        // Keys with empty titles come first, in their earlier order; the rest sort by title with
        // letter case ignored.
        if (a.first.empty() || b.first.empty()) return a.first.empty() && !b.first.empty();
        return CFStringLess(a.first.ref(), b.first.ref(), false);
    });
    // The key list now runs in title order.
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = titled[i].second;
}

CMetaManager* CMetaManager::s_MetaManagerP = nullptr;

namespace {

// Descriptors found before, by a hash of their key: every value set or read
// asks for its key's traits, most of them several times, so the common keys
// are answered without the registry's lock. A slot holds any descriptor of
// the registry; one whose key is another's is a miss. Emptied before the
// registry's descriptors go.
std::array<std::atomic<CDataTraits*>, 512> s_foundTraits{};

std::atomic<CDataTraits*>& FoundSlot(UInt32 key) {
    // The 32-bit product wraps, and its top 9 bits pick one of the 512 slots.
    return s_foundTraits[(key * 2654435761u) >> 23];
}

} // namespace

CMetaManager::CMetaManager() {
    // Set first, so that GetTraits works during PreAllocate's title sort.
    s_MetaManagerP = this;
    CDataTraits::PreAllocate(i_allKeys, i_traitsMap);
    for (UInt32 key : i_allKeys) {
        // Columns are the non-internal keys, in the same title order.
        if (!(i_traitsMap[key]->GetFlags() & kTrait_Internal)) i_columnKeys.push_back(key);
    }
}

CMetaManager::~CMetaManager() {
    // Cleared first, so no lookup can find a descriptor through the cache once it is deleted.
    for (std::atomic<CDataTraits*>& slot : s_foundTraits) slot.store(nullptr, std::memory_order_release);
    for (auto& entry : i_traitsMap) delete entry.second;
    i_traitsMap.clear();
    i_allKeys.clear();
    i_columnKeys.clear();
}

void CMetaManager::PreAllocate() {
    // Makes the registry only once; the constructor registers itself.
    if (!s_MetaManagerP) new CMetaManager;
}

void CMetaManager::PostDispose() {
    CMetaManager* managerP = s_MetaManagerP;
    // Cleared before the delete.
    s_MetaManagerP = nullptr;
    delete managerP;
}

CDataTraits* CMetaManager::GetTraits(UInt32 key) {
    if (!s_MetaManagerP) {
        AssertAlert("s_MetaManagerP", __FILE__, __LINE__, true);
        // Callers rely on an answer: make the registry rather than fail them.
        PreAllocate();
    }
    // The three price keys share the Price column's traits.
    if (key == FCC("USDb") || key == FCC("USDf") || key == FCC("USDs")) key = FCC("pUSD");
    std::atomic<CDataTraits*>& slot = FoundSlot(key);
    // Slots are shared between keys, so a slot counts as a hit only when its descriptor answers to
    // this key.
    if (CDataTraits* seen = slot.load(std::memory_order_acquire); seen && seen->GetKey() == key) return seen;
    CMetaManager* manager = s_MetaManagerP;
    auto& map = manager->i_traitsMap;
    CDataTraits* traitsP = nullptr;
    {
        // Readers share the lock; most keys are found here once they exist.
        std::shared_lock<std::shared_mutex> lock(manager->i_traitsMutex);
        auto found = map.find(key);
        if (found != map.end()) traitsP = found->second;
    }
    if (!traitsP) {
        std::unique_lock<std::shared_mutex> lock(manager->i_traitsMutex);
        // try_emplace under the exclusive lock keeps a descriptor another thread added between the
        // two locks, rather than making a second one.
        auto [at, added] = map.try_emplace(key, nullptr);
        if (added) at->second = new CDataTraits(key);
        traitsP = at->second;
    }
    // Cached only when the descriptor answers to this key, matching the test on the fast path.
    if (traitsP->GetKey() == key) slot.store(traitsP, std::memory_order_release);
    return traitsP;
}

// Never makes traits and never reads the cache; without a registry it alerts and answers false.
bool CMetaManager::FindTraits(UInt32 key, std::map<UInt32, CDataTraits*>::iterator* out) {
    if (!s_MetaManagerP) {
        AssertAlert("s_MetaManagerP", __FILE__, __LINE__, true);
        return false;
    }
    std::shared_lock<std::shared_mutex> lock(s_MetaManagerP->i_traitsMutex);
    auto found = s_MetaManagerP->i_traitsMap.find(key);
    if (found == s_MetaManagerP->i_traitsMap.end()) return false;
    if (out) *out = found;
    return true;
}

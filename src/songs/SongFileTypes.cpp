/*
 * Maps file roles to metadata keys and back. Roles below 10 use 'Sfs' plus one digit, and roles
 * from 10 on use 'Sf' plus two digits; MetaToSongFileType reads either form. The same role indexes
 * kLogNames for log output and selects the extension that AppendFileExtension adds.
 */
#include "songs/SongFileTypes.h"

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "songs/CDataTraits.h"
#include "threads/Alerts.h"

namespace {

// One six-character entry for each role from 0 to 11, in enum order.
const char* const kLogNames[SDB_SongFile_numtypes] = {"Audio ", "Video ", "Zip   ", "AudCsh", "VidCsh", "Meta  ",
                                                      "Aud CD", "Vid CD", "Unpack", "TmpZip", "Proj  ", "Launch"};

} // namespace

UInt32 SongFileTypeToMeta(SDB_SongFileType role) {
    if (role <= SDB_SongFile_NONE) {
        AssertAlert("songFileType > SDB_SongFile_NONE", __FILE__, __LINE__);
        return 0;
    }
    // Example: role 3 gives 'Sfs0' + 3 = 'Sfs3'.
    if (role < 10) return CharToOSType("Sfs0") + UInt32(role);
    // Example: role 11 gives 'Sf00' + (1 << 8) + 1 = 'Sf11', and role 10 gives 'Sf10'.
    return CharToOSType("Sf00") + (UInt32(role / 10 % 10) << 8) + UInt32(role % 10);
}

SDB_SongFileType MetaToSongFileType(UInt32 key) {
    // Bytes are read from high to low, the order SongFileTypeToMeta builds them in.
    const char c0 = char(key >> 24), c1 = char(key >> 16), c2 = char(key >> 8), c3 = char(key);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (c0 != 'S' || c1 != 'f' || !digit(c3)) return SDB_SongFile_NONE;
    // Example: 'Sfs7' gives role 7.
    if (c2 == 's') return SDB_SongFileType(c3 - '0');
    if (!digit(c2)) return SDB_SongFile_NONE;
    // Example: 'Sf11' gives 11; 'Sf05' also reads as role 5.
    return SDB_SongFileType((c2 - '0') * 10 + (c3 - '0'));
}

const char* SFT_To_Name(SDB_SongFileType role) {
    // Only -1 is named without an assertion; anything below -1 or from 12 on asserts.
    if (role < SDB_SongFile_NONE) {
        AssertAlert("songFileType > SDB_SongFile_NONE", __FILE__, __LINE__);
        return "None  ";
    }
    if (role >= SDB_SongFile_numtypes) {
        AssertAlert("songFileType < SDB_SongFile_numtypes", __FILE__, __LINE__);
        return "None  ";
    }
    return role == SDB_SongFile_NONE ? "None  " : kLogNames[role];
}

void AppendFileExtension(SDB_SongFileType role, SuperString* name, const SuperString& songName) {
    if (!name) return;
    switch (role) {
    case SDB_SongFile_AUDIO:
        name->append_cstr(".mp3");
        return;
    case SDB_SongFile_VIDEO:
    case SDB_SongFile_VIDEO_CACHE:
        name->append_cstr(".cdg");
        return;
    case SDB_SongFile_ZIP:
        name->append_cstr(".zip");
        return;
    case SDB_SongFile_AUDIO_CACHE:
        name->append_cstr(".pcm");
        return;
    case SDB_SongFile_META:
        name->append_cstr(".xml");
        return;
    case SDB_SongFile_PROJECT:
        name->append_cstr(".ktp");
        return;
    case SDB_SongFile_LAUNCH:
        return;
    default:
        break;
    }
    SuperString kind;
    // For -1 or an out-of-range role the kind stays empty, and the alert names only the song.
    if (role > SDB_SongFile_NONE && role < SDB_SongFile_numtypes)
        kind = CMetaManager::GetTraits(SongFileTypeToMeta(role))->GetTitle();
    SuperString text;
    text.ssprintf(SSLocalize("Could not find relative file type “%s” for the song “%s”.").utf8_cstr(),
                  kind.utf8_cstr(), songName.utf8_cstr());
    PostAlert(text.c_str());
}

// One value of one song in its row, by key and value kind, and the search
// rows that keep the song texts findable.
//
// Storage by kind: text as text, booleans and integers as integers, floats
// and dates (absolute seconds) as reals, files, dictionaries and data as
// blobs (a file as its role dictionary, a dictionary as an XML property
// list). A null column means no value.

#include <QByteArray>

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "foundation/RecoverableName.h"
#include "library/CSongDatabase.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "songs/CMetaSongFile.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "storage/SVDatabase.h"
#include "storage/ScSongRowCache.h"
#include "threads/CAppState.h"

namespace {

// Thrown as plain ints by the data form of SetValue: this one for null or empty data.
constexpr int kEmptyDataErr = 1;
// Thrown when the compare or update statement was never run.
constexpr int kPrepareErr = -811;

// The low 32 bits read as signed: 4294967295 binds as -1.
qlonglong SqlID(unsigned long id) {
    return qlonglong(int(id));
}

// The library loads, venues switch or files are imported in bulk: texts are
// stored exactly as they come.
bool BulkLoading() {
    // True only while the app object exists and is initializing. While it is true, SetValue skips
    // trimming and the "-" rules.
    return gApp && gApp->IsInitializing();
}

QByteArray BytesOf(CFDataRef data) {
    // The constructor copies the bytes, so the array stays valid after the CFData is released.
    return QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), qsizetype(CFDataGetLength(data)));
}

CFNumberRef NewInt32(int value) {
    // Created under the Create rule: the caller owns the number and must release it.
    return CFNumberCreate(kCFNumberSInt32Type, &value);
}

} // namespace

// ---------------------------------------------------------------------------
// Search rows

bool SVDatabase::DeleteSearchRows(unsigned long songID, UInt32 key) {
    // The lookup row names the search row exactly, whatever its text.
    const csql::Binds binds{SqlID(songID), OSTypeToString(key).q_str()};
    // The search row goes first because it is found through its lookup row. Deleting the lookup
    // row first would leave the search row unreachable. If this first delete fails, the lookup row
    // is kept.
    if (!Exec("DELETE FROM search WHERE rowid = (SELECT searchid FROM lookup WHERE soID = ? AND column = ?)", binds)
             .IsOk())
        return false;
    return Exec("DELETE FROM lookup WHERE soID = ? AND column = ?", binds).IsOk();
}

void SVDatabase::RenewSearchRow(unsigned long songID, UInt32 key, const SuperString& text) {
    // Old rows go first, so a key never has two search rows.
    DeleteSearchRows(songID, key);
    const QString column = OSTypeToString(key).q_str();
    // The text as it is: searches bind their words, so quotes need no care.
    if (Exec("INSERT INTO search VALUES(?, ?, ?)", csql::Binds{SqlID(songID), column, text.q_str()}).IsOk())
        Exec("INSERT OR REPLACE INTO lookup VALUES(last_insert_rowid(), ?, ?)", csql::Binds{SqlID(songID), column});
}

// ---------------------------------------------------------------------------
// Writing

csql::Result SVDatabase::UpdateColumn(unsigned long songID, const SuperString& column, const QVariant& value) {
    // The cached row is dropped before the write, so the next ReadColumn goes to the table and
    // sees the new value.
    if (ScSongRowCache* rows = ScSongRowCache::For(this)) rows->Forget(songID);
    return Exec(SuperString("UPDATE song SET ") + column + SuperString(" = ? WHERE soID = ?"),
                csql::Binds{value, SqlID(songID)});
}

// Returns false when the key has no column or the value is unchanged; a text that clears goes to
// Delete instead.
bool SVDatabase::SetValue(unsigned long songID, UInt32 key, const SuperString& textIn, bool force) {
    const SuperString column = ColumnName(key);
    if (column.empty()) {
        Log(SuperString("No song column for ") + CreateKeyString(key));
        return false;
    }
    SuperString text = textIn;
    if (!force && !BulkLoading()) {
        text.trim();
        const QString plain = text.q_str();
        // Decided on the trimmed text before "--" is rewritten: "  -  " trims to "-" and deletes
        // the value, while "--" is stored as "-".
        const bool clears = plain.isEmpty() || plain == QStringLiteral("-");
        if (plain == QStringLiteral("--")) text = SuperString("-");
        if (CData::GetTraits(key)->HasFlag(kTrait_InFileName)) text.MakeRecoverable(kCFRecover_All);
        // The recoverable form is made before this return, but a clearing text returns here
        // without using it.
        if (clears) return Delete(songID, key);
    }
    // Forcing skips the compare, so a forced write always reaches the row and the search rows.
    if (!force) {
        SuperString stored;
        if (GetAs_String(songID, key, &stored) && stored.q_str() == text.q_str()) return false;
    }
    csql::Result updated = UpdateColumn(songID, column, text.q_str());
    // A song without a row gets no search rows either.
    if (!IsPopup(key) && (!updated.IsOk() || updated.CountRows() > 0)) RenewSearchRow(songID, key, text);
    return updated.IsOk();
}

// Integers get no text rules and no search rows.
bool SVDatabase::SetValue(unsigned long songID, UInt32 key, int value, bool force) {
    const SuperString column = ColumnName(key);
    if (column.empty()) return false;
    if (!force) {
        int stored = 0;
        if (GetAs_SInt32(songID, key, &stored) && stored == value) return false;
    }
    return UpdateColumn(songID, column, value).IsOk();
}

bool SVDatabase::SetValue(unsigned long songID, UInt32 key, BoolValueType value) {
    // Never forced: an unchanged flag is not written.
    return SetValue(songID, key, int(value), false);
}

bool SVDatabase::SetValue(unsigned long songID, UInt32 key, double value, bool force) {
    const SuperString column = ColumnName(key);
    if (column.empty()) return false;
    if (!force) {
        double stored = 0;
        if (GetAs_Double(songID, key, &stored) && stored == value) return false;
    }
    // Bound as the double itself: no digits are lost to a text form.
    return UpdateColumn(songID, column, value).IsOk();
}

bool SVDatabase::SetValue(unsigned long songID, UInt32 key, CFDateRef date, bool force) {
    if (!date) return false;
    // Stored as the date's absolute seconds; a null date writes nothing.
    return SetValue(songID, key, double(CFDateGetAbsoluteTime(date)), force);
}

bool SVDatabase::SetValue(unsigned long songID, UInt32 key, CFDataRef data) {
    // Null or empty data throws instead of returning false.
    if (!data || CFDataGetLength(data) == 0) throw kEmptyDataErr;
    const SuperString column = ColumnName(key);
    if (column.empty()) return false;
    const QByteArray bytes = BytesOf(data);
    // The compare runs in SQL, so the stored blob is never read back here: a non-zero result means
    // the bytes are the same. No fetched row means no song row, and nothing is written.
    csql::Result same = Exec(SuperString("SELECT ") + column + SuperString(" = ? FROM song WHERE soID = ? LIMIT 1"),
                             csql::Binds{bytes, SqlID(songID)});
    if (same.GetStatus() == csql::kResult_NotRun) throw kPrepareErr;
    bool fetched = false;
    const csql::Row row = same.GetRow(&fetched);
    if (!fetched) return false;
    if (row.GetInt(0) != 0) return false;
    csql::Result updated = UpdateColumn(songID, column, bytes);
    if (updated.GetStatus() == csql::kResult_NotRun) throw kPrepareErr;
    // True only when the update changed at least one row.
    return updated.CountRows() >= 1;
}

bool SVDatabase::SetValue(unsigned long songID, UInt32 key, CFDictionaryRef dict) {
    CCFData data;
    // The dictionary is serialized into data and stored through the blob path, with its same-bytes
    // check.
    data.Set(dict);
    return SetValue(songID, key, data.Get());
}

bool SVDatabase::SetValue(unsigned long songID, UInt32 key, CData_SongFile* file) {
    if (!file) return false;
    // The file is stored as the dictionary it copies out, so a null copy reaches the data form
    // only through the dictionary path.
    ScCFReleaser<CFDictionaryRef> dict(file->CopyAsDict(false));
    return SetValue(songID, key, dict.Get());
}

bool SVDatabase::SetValue_CFType(unsigned long songID, UInt32 key, CFTypeRef value) {
    if (!value) return false;
    const CFTypeID type = CFGetTypeID(value);
    // The key's kind decides the form. A value of the wrong CF type returns false with nothing
    // written.
    switch (KindOf(key)) {
    case CData::ValType_STRING:
        if (type != CFStringGetTypeID()) return false;
        return SetValue(songID, key, SuperString(static_cast<CFStringRef>(value)), false);
    case CData::ValType_BOOL:
    case CData::ValType_INTEGER: {
        if (type != CFNumberGetTypeID()) return false;
        long number = 0;
        // Read as a long, then narrowed to int for the 32-bit form.
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongType, &number);
        return SetValue(songID, key, int(number), false);
    }
    case CData::ValType_FLOAT: {
        if (type != CFNumberGetTypeID()) return false;
        double number = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &number);
        return SetValue(songID, key, number, false);
    }
    case CData::ValType_DATE:
        if (type != CFDateGetTypeID()) return false;
        return SetValue(songID, key, static_cast<CFDateRef>(value), false);
    case CData::ValType_FILE:
    case CData::ValType_DICT:
        if (type != CFDictionaryGetTypeID()) return false;
        return SetValue(songID, key, static_cast<CFDictionaryRef>(value));
    case CData::ValType_DATA:
        if (type != CFDataGetTypeID()) return false;
        return SetValue(songID, key, static_cast<CFDataRef>(value));
    default:
        // A kind with no case writes nothing and raises an alert.
        AssertAlert("\"missing switch case\" == NULL", __FILE__, __LINE__);
        return false;
    }
}

bool SVDatabase::SetValue(unsigned long songID, CData* value) {
    if (!value) return false;
    const UInt32 key = value->GetKey();
    if (auto* stringP = dynamic_cast<CData_String*>(value)) {
        // A container's text has been through its text rules already: "-"
        // is the text "-" here, not a deletion.
        const SuperString text(stringP->Get());
        SuperString stored;
        if (GetAs_String(songID, key, &stored) && stored.q_str() == text.q_str()) return false;
        // Forced, so the text rules are skipped. Forcing also skips SetValue's own compare, which
        // is why the compare is done just above.
        return SetValue(songID, key, text, true);
    }
    // Other kinds are turned into their CF form and sent through the kind dispatch.
    ScCFReleaser<CFTypeRef> form(CMeta_CopyAs_CFTypeRef(key, value, value->GetTraits(), false));
    return SetValue_CFType(songID, key, form.Get());
}

// ---------------------------------------------------------------------------
// Reading

csql::Row SVDatabase::ReadColumn(unsigned long songID, UInt32 key) {
    const SuperString column = ColumnName(key);
    // A key with no column gives an empty row, which every getter reads as no value.
    if (column.empty()) return csql::Row();
    if (ScSongRowCache* rows = ScSongRowCache::For(this)) {
        const QString quoted = column.q_str();
        csql::Row held;
        // The cache is asked by the column name without its first and last character, so a column
        // written as `Tsrt` is looked up as Tsrt.
        if (rows->Column(songID, quoted.mid(1, quoted.size() - 2), &held)) return held;
    }
    csql::Result result = Exec(SuperString("SELECT ") + column + SuperString(" FROM song WHERE soID = ?"),
                               csql::Binds{SqlID(songID)});
    return result.GetRow();
}

bool SVDatabase::GetAs_String(unsigned long songID, UInt32 key, SuperString* out) {
    const csql::Row row = ReadColumn(songID, key);
    // No row or a null column means no value: false, and out is left as it was.
    if (!row.HasData(0)) return false;
    if (out) *out = row.GetText(0);
    return true;
}

bool SVDatabase::GetAs_SInt32(unsigned long songID, UInt32 key, int* out) {
    const csql::Row row = ReadColumn(songID, key);
    if (!row.HasData(0)) return false;
    if (out) *out = row.GetInt(0);
    return true;
}

bool SVDatabase::GetAs_Bool(unsigned long songID, UInt32 key, BoolValueType* out) {
    int value = 0;
    if (!GetAs_SInt32(songID, key, &value)) return false;
    if (out) *out = BoolValueType(value);
    return true;
}

bool SVDatabase::GetAs_Double(unsigned long songID, UInt32 key, double* out) {
    const csql::Row row = ReadColumn(songID, key);
    if (!row.HasData(0)) return false;
    if (out) *out = row.GetDouble(0);
    return true;
}

bool SVDatabase::CopyAs_Date(unsigned long songID, UInt32 key, ScCFReleaser<CFDateRef>* out) {
    double time = 0;
    // The date is rebuilt from the stored absolute seconds.
    if (!GetAs_Double(songID, key, &time)) return false;
    if (out) out->Adopt(CFDateCreate(time));
    return true;
}

bool SVDatabase::CopyAs_Data(unsigned long songID, UInt32 key, CCFData* out) {
    csql::Row row = ReadColumn(songID, key);
    if (!row.HasData(0)) return false;
    const void* bytes = row.GetBlob(0);
    const int length = row.GetBlobSize(0);
    // A blob with no bytes pointer counts as no value, even when the column is not null.
    if (!bytes) return false;
    if (out) out->SetBytes(bytes, size_t(length));
    return true;
}

bool SVDatabase::CopyAs_Dict(unsigned long songID, UInt32 key, CCFDictionary* out) {
    CCFData data;
    if (!CopyAs_Data(songID, key, &data)) return false;
    // The dictionary made from the data is released after a mutable copy is made for out.
    CFDictionaryRef dict = data.CopyAs_Dict(false);
    if (!dict) return false;
    if (out) {
        out->Adopt(CFDictionaryCreateMutableCopy(0, dict));
    }
    CFRelease(dict);
    return true;
}

bool SVDatabase::GetNew_CSongFile(unsigned long songID, UInt32 key, CData_SongFile** out) {
    CCFDictionary dict(nullptr, true);
    if (!CopyAs_Dict(songID, key, &dict) || !dict.Get()) return false;
    // A value the key's traits do not make into a song file is released, and the call returns
    // false.
    CData* value = CData::GetTraits(key)->NewCData(dict.Get());
    auto* file = dynamic_cast<CData_SongFile*>(value);
    if (!file) {
        if (value) value->Release();
        return false;
    }
    // Ownership passes to the caller through out; with no out, the file is released at once.
    if (out)
        *out = file;
    else
        file->Release();
    return true;
}

bool SVDatabase::CopyAs_CFType(unsigned long songID, UInt32 key, ScCFReleaser<CFTypeRef>* out) {
    // Out is emptied first, so a missing value leaves it null and the call returns false.
    out->Release();
    const CData::ValType kind = KindOf(key);
    switch (kind) {
    case CData::ValType_STRING: {
        SuperString text;
        // Retained, not adopted: the text keeps its own reference.
        if (GetAs_String(songID, key, &text)) out->Retain(text.ref());
        break;
    }
    case CData::ValType_BOOL:
    case CData::ValType_INTEGER: {
        int value = 0;
        if (GetAs_SInt32(songID, key, &value)) out->Adopt(NewInt32(value));
        break;
    }
    case CData::ValType_FLOAT: {
        double value = 0;
        if (GetAs_Double(songID, key, &value)) out->Adopt(CFNumberCreate(kCFNumberDoubleType, &value));
        break;
    }
    case CData::ValType_DATE: {
        ScCFReleaser<CFDateRef> date;
        if (CopyAs_Date(songID, key, &date)) out->Retain(date.Get());
        break;
    }
    case CData::ValType_FILE:
    case CData::ValType_DICT: {
        CCFDictionary dict(nullptr, true);
        if (CopyAs_Dict(songID, key, &dict)) out->Retain(dict.Get());
        break;
    }
    case CData::ValType_DATA: {
        CCFData data;
        if (CopyAs_Data(songID, key, &data)) out->Retain(data.Get());
        break;
    }
    default:
        Logf("key: '%s', switch type: %d\n", OSTypeToString(key).utf8_cstr(), int(kind));
        AssertAlert("\"missing switch case\" == NULL", __FILE__, __LINE__);
        break;
    }
    return !out->IsNull();
}

// A stored value comes first. Otherwise, by mode, a value is computed from the song's meta. The
// old *out is released only when it is replaced.
bool SVDatabase::CopyAs_CData(CSong* song, UInt32 key, char mode, CData** out) {
    if (!song || !out) return false;
    CMeta* meta = song->GetMeta();
    ScCFReleaser<CFTypeRef> value;
    if (CopyAs_CFType(song->GetSongID(), key, &value)) {
        CData* made = CData::GetTraits(key)->NewCData(value.Get());
        if (made) {
            if (*out) (*out)->Release();
            made->SetEphemeral(meta, false);
            *out = made;
            return true;
        }
    }
    // kRead_Compute always computes; kRead_IfCalc computes only when the meta's calc flag is set.
    if (meta && (mode == CMeta::kRead_Compute || (mode == CMeta::kRead_IfCalc && meta->i_calcB))) {
        CData* copy = meta->CopyData(key, mode, true);
        if (*out) (*out)->Release();
        *out = copy;
        return copy != nullptr;
    }
    return false;
}

bool SVDatabase::CopyAs_CData(unsigned long songID, UInt32 key, char mode, CData** out) {
    CSongDatabase* db = CSongDatabase::Get();
    // False when there is no song database or no song with this ID.
    CSong* song = db ? db->GetSong_NoIdle(songID) : nullptr;
    return song && CopyAs_CData(song, key, mode, out);
}

// ---------------------------------------------------------------------------
// Deleting

bool SVDatabase::Delete(unsigned long songID, UInt32 key) {
    // A song that does not exist is not touched, and the call returns false.
    if (!SongExists(songID)) return false;
    const csql::Binds id{SqlID(songID)};
    // The whole row goes in order: the song row, then its search rows found through lookup, then
    // the lookup rows. Each step runs only if the one before succeeded, and the checkpoint runs
    // either way.
    if (key == kSVDatabase_WholeRow) {
        if (ScSongRowCache* rows = ScSongRowCache::For(this)) rows->Forget(songID);
        bool ok = Exec("DELETE FROM song WHERE soID = ?", id).IsOk();
        if (ok)
            ok = Exec("DELETE FROM search WHERE rowid IN (SELECT searchid FROM lookup WHERE soID = ?)", id).IsOk();
        if (ok) ok = Exec("DELETE FROM lookup WHERE soID = ?", id).IsOk();
        checkpoint();
        return ok;
    }
    const SuperString column = ColumnName(key);
    if (column.empty()) return false;
    // A single value is cleared by writing NULL, then its search rows are removed.
    if (!UpdateColumn(songID, column, QVariant()).IsOk()) return false;
    return DeleteSearchRows(songID, key);
}

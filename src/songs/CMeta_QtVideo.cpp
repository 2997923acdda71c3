/*
 * Maps a fixed set of four-character metadata keys onto Qt Multimedia metadata keys and copies the
 * values a movie's player reports into the container. One key table, shared by every instance, is
 * built on first use, and both lookups search it in order. CustomToCommon finds a key's entry,
 * asks the movie object for the Qt value, converts it by the entry's kind and stores it with
 * SetData. A container either borrows the caller's movie object or makes and owns one for the
 * file; its destructor writes first, while the movie is still there, and only then disposes of it.
 */
#include "songs/CMeta_QtVideo.h"

#include <QDateTime>
#include <QMediaPlayer>
#include <mutex>

#include "display/CQtVideoFile.h"
#include "files/CFileRef.h"
#include "foundation/AssertAlert.h"
#include "songs/CData.h"

namespace {

// Packs four characters into one integer, first character in the top byte: "name" gives
// 0x6E616D65. The UInt8 casts keep a character above 0x7F from sign-extending into the higher
// bytes.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// Filled only inside call_once, so threads that make their first containers at the same time
// cannot build it twice or read it half-built.
CMeta_QtVideo::KeyTable s_keyTable;
std::once_flag s_keyTableOnce;

// Qt gives a date as a date and time, which no integer conversion turns into
// a year: the year is taken from it.
long VariantToInteger(const QVariant& value) {
    // canConvert alone would also accept a date string; the type-id test keeps strings for the
    // branch below, which reads the year from their leading digits.
    if (value.canConvert<QDateTime>() && (value.metaType().id() == QMetaType::QDateTime ||
                                          value.metaType().id() == QMetaType::QDate)) {
        const QDate date = value.metaType().id() == QMetaType::QDate ? value.toDate() : value.toDateTime().date();
        // An invalid date gives 0, not a year.
        return date.isValid() ? long(date.year()) : 0;
    }
    if (value.metaType().id() == QMetaType::QString) {
        // "2019-05-01" or "2019": the leading number.
        return value.toString().left(4).toLong();
    }
    // Any other type goes through toLongLong, which gives 0 for a value it cannot convert; the
    // result is narrowed to long.
    return long(value.toLongLong());
}

} // namespace

void CMeta_QtVideo::prealloc() {
    // Both static lookups come through GetKeyTable, which calls this first, so the table is ready
    // even before any container has been constructed.
    std::call_once(s_keyTableOnce, [] {
        s_keyTable = {
            {Key("name"), QMediaMetaData::Title, kKind_Text},
            {Key("arts"), QMediaMetaData::AlbumArtist, kKind_Text},
            {Key("albm"), QMediaMetaData::AlbumTitle, kKind_Text},
            {Key("genr"), QMediaMetaData::Genre, kKind_Text},
            {Key("cmmt"), QMediaMetaData::Comment, kKind_Text},
            {Key("cprt"), QMediaMetaData::Copyright, kKind_Text},
            {Key("soft"), QMediaMetaData::Publisher, kKind_Text},
            {Key("trak"), QMediaMetaData::TrackNumber, kKind_Integer},
            {Key("cryr"), QMediaMetaData::Date, kKind_Integer},
        };
    });
}

const CMeta_QtVideo::KeyTable& CMeta_QtVideo::GetKeyTable() {
    prealloc();
    return s_keyTable;
}

// Linear search over the table. A key missing from it raises an alert and answers end(), which
// every caller must check before dereferencing.
CMeta_QtVideo::KeyTable::const_iterator CMeta_QtVideo::Key_CommonToIterator(UInt32 key) {
    const KeyTable& table = GetKeyTable();
    for (auto it = table.begin(); it != table.end(); ++it)
        if (it->key == key) return it;
    AssertAlert("it != s_keyTable.end()", __FILE__, __LINE__, true);
    return table.end();
}

// The reverse lookup; an unknown Qt key answers end() quietly, without an alert.
CMeta_QtVideo::KeyTable::const_iterator CMeta_QtVideo::Key_CustomToIterator(QMediaMetaData::Key qtKey) {
    const KeyTable& table = GetKeyTable();
    for (auto it = table.begin(); it != table.end(); ++it)
        if (it->qtKey == qtKey) return it;
    return table.end();
}

CMeta_QtVideo::CMeta_QtVideo(CSong* songP, CFileRef* fileP, bool read, CQtVideoFile* movieP)
    : CMeta(fileP), i_songP(songP), i_movieP(movieP), i_ownedB(movieP == nullptr) {
    prealloc();
    // The owned movie object is made from i_path, held by the CMeta base, and with the song so it
    // belongs to that song.
    if (!i_movieP) realloc();
    if (read) Read();
}

CMeta_QtVideo::~CMeta_QtVideo() {
    // Write runs before dispose: Write_Start fails when i_movieP is null, so disposing first would
    // make every destructor-time write fail.
    Write();
    dispose();
}

void CMeta_QtVideo::realloc() {
    if (!i_ownedB) return;
    // The old owned object is deleted before it is replaced, so repeated calls keep at most one.
    delete i_movieP;
    i_movieP = new CQtVideoFile(CFileRef(i_path), i_songP);
}

void CMeta_QtVideo::dispose() {
    if (!i_ownedB) return;
    delete i_movieP;
    i_movieP = nullptr;
}

QVariant CMeta_QtVideo::GetCustomData(QMediaPlayer* playerP, QMediaMetaData::Key qtKey) {
    if (!playerP) return QVariant();
    return playerP->metaData().value(qtKey);
}

QVariant CMeta_QtVideo::GetCustomData(QMediaMetaData::Key qtKey) {
    if (!i_movieP) return QVariant();
    return i_movieP->GetMetaData().value(qtKey);
}

OSStatus CMeta_QtVideo::CustomToCommon(UInt32 key) {
    // The key comes from the container; one outside the table stops here without storing anything
    // and still answers 0.
    auto it = Key_CommonToIterator(key);
    if (it == GetKeyTable().end()) return 0;
    const QVariant value = GetCustomData(it->qtKey);
    // A value the player does not report leaves the key as it was.
    if (!value.isValid()) return 0;
    CData* dataP = nullptr;
    switch (it->kind) {
    case kKind_Integer:
        dataP = new CData_Integer(key, VariantToInteger(value));
        break;
    case kKind_Text: {
        const SuperString text(value.toString());
        // A string that yields no CFString is stored as an empty text rather than as a null
        // reference.
        dataP = new CData_String(key, text.ref() ? text.ref() : CFSTR(""));
        break;
    }
    default:
        // A kind outside the enum raises an alert and stores nothing.
        AssertAlert("0", __FILE__, __LINE__, true);
        return 0;
    }
    SetData(key, dataP, false);
    // Drops the reference taken by new after SetData has been given the value.
    dataP->Release();
    return 0;
}

OSStatus CMeta_QtVideo::Write_Start() {
    return i_movieP ? 0 : -43;
}

OSStatus CMeta_QtVideo::Write_End() {
    if (!i_movieP) AssertAlert("i_movieP", __FILE__, __LINE__, true);
    return 0;
}

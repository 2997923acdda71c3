// The library's binary song table "Songs.vtd" (one record per song, read at
// start-up, written by the save task), the track dictionaries of older
// libraries and CD lists, and "Songs Meta.xml", the metadata of songs whose
// own files would not take it.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

#include "discs/CDiscInfo.h"
#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "files/FileContents.h"
#include "foundation/AssertAlert.h"
#include "foundation/CFDictUtils.h"
#include "foundation/SystemFacts.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/SS_TimeType.h"
#include "library/CSongDatabase.h"
#include "platform/cf/CFDate.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongNameParts.h"
#include "storage/SDB_DictWalkers.h"
#include "storage/SDB_KeyType.h"
#include "storage/SDB_SongTable.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

// When true, each save checks every song's files on disk and updates its missing mark, as
// TableLocation does.
bool g_verify_on_saveB = false;

namespace {

constexpr UInt32 kBlockReportLimit = 0x40000000u; // 1 GiB
constexpr UInt32 kKey_TimesSung = FourCC("tsng");
constexpr UInt32 kKey_Size = FourCC("SIZE");
constexpr UInt32 kKey_GraphicChannels = FourCC("gChn");
constexpr UInt32 kKey_Format = FourCC("Frmt");
constexpr UInt32 kKey_Start = FourCC("strt");
constexpr UInt32 kKey_DateAdded = FourCC("DAdd");
constexpr UInt32 kKey_NoCDG = FourCC("nCDG");
constexpr UInt32 kKey_PipeType = FourCC("mPip");
constexpr UInt32 kKey_Genre = FourCC("genr");
constexpr UInt32 kKey_Comment = FourCC("cmmt");
constexpr UInt32 kKey_Artist = FourCC("arts");
constexpr UInt32 kKey_Album = FourCC("albm");
constexpr UInt32 kKey_Name = FourCC("name");
// The no-ID value: new track songs start with it and AddSong is given it. A return of it makes the
// caller delete the song.
constexpr unsigned long kNoID = static_cast<unsigned long>(-1);

// Reads exactly n bytes; fewer at the end of the file. -1 on an error.
ssize_t ReadFully(int fd, void* buffer, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, n - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += size_t(got);
    }
    return ssize_t(done);
}

// Reads the table in large pieces rather than two reads per record.
class TableReader {
public:
    // Uses a 1 MiB buffer; the range from i_pos to i_end is the part not yet handed out.
    explicit TableReader(int fd) : i_fd(fd), i_buffer(size_t(1) << 20) {}

    // As ReadFully: the bytes read (fewer at the end of the file), -1 on an
    // error.
    ssize_t Read(void* out, size_t n) {
        auto* to = static_cast<char*>(out);
        size_t done = 0;
        while (done < n) {
            // Buffered bytes are used first, and the direct read is chosen only once the buffer is
            // empty. Example: with 300 bytes buffered and 2 MiB asked, the 300 are copied, then
            // the rest is read straight into out.
            if (i_pos == i_end) {
                // What the buffer cannot hold goes straight to its place.
                if (n - done >= i_buffer.size()) {
                    const ssize_t got = ReadFully(i_fd, to + done, n - done);
                    return got < 0 ? -1 : ssize_t(done) + got;
                }
                const ssize_t got = ReadFully(i_fd, i_buffer.data(), i_buffer.size());
                if (got < 0) return -1;
                // At the end of the file the short count is returned, which callers compare with
                // what they asked for.
                if (got == 0) break;
                i_pos = 0;
                i_end = size_t(got);
            }
            const size_t take = std::min(n - done, i_end - i_pos);
            std::memcpy(to + done, i_buffer.data() + i_pos, take);
            i_pos += take;
            done += take;
        }
        return ssize_t(done);
    }

private:
    int i_fd;
    std::vector<char> i_buffer;
    size_t i_pos = 0;
    size_t i_end = 0;
};

// Writes a then b; *done counts the bytes written, also on an error.
int WriteFully(int fd, const std::vector<UInt8>& a, const std::vector<UInt8>& b, size_t* done) {
    // Both buffers go out through one writev, and after a partial write the iovecs are rebuilt
    // from *done. Example: with a of 20 bytes and b of 100, if 50 are written first, the next call
    // sends b from byte 30, 70 bytes.
    const size_t total = a.size() + b.size();
    *done = 0;
    while (*done < total) {
        iovec parts[2];
        int count = 0;
        if (*done < a.size()) {
            parts[count++] = {const_cast<UInt8*>(a.data()) + *done, a.size() - *done};
            // While a is unfinished, all of b follows it. An empty b is left out, so no empty
            // iovec is sent.
            if (!b.empty()) parts[count++] = {const_cast<UInt8*>(b.data()), b.size()};
        } else {
            parts[count++] = {const_cast<UInt8*>(b.data()) + (*done - a.size()), total - *done};
        }
        const ssize_t put = ::writev(fd, parts, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return FSErrFromErrno(errno);
        }
        *done += size_t(put);
    }
    return 0;
}

// The single-buffer form, with the same retry on interruption; the table header is written through
// it.
int WriteFully(int fd, const void* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(fd, static_cast<const char*>(data) + done, n - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return FSErrFromErrno(errno);
        }
        done += size_t(put);
    }
    return 0;
}

// Tables read as MacRoman decode their bytes that way; all other texts are taken as UTF-8.
SuperString Text(const std::string& bytes, bool macRoman) {
    if (!macRoman) return FromUTF8(bytes);
    SuperString text;
    text.Set(bytes.c_str(), kCFStringEncodingMacRoman);
    return text;
}

// What meta->GetAsString(key).utf8_cstr() gives, read straight from a text
// value rather than through its kept text form and a UTF-8 copy of that: a
// save writes five texts of every song.
std::string TableText(CMeta* meta, UInt32 key) {
    // With no data, the default text from the key's traits is returned.
    CData* dataP = meta->CopyData(key, CMeta::kRead_IfCalc);
    if (!dataP) return CData::GetTraits(key)->DefaultString().utf8_cstr();
    std::string out;
    // The type must match exactly, so a subclass of CData_String takes the cached-text path below.
    if (typeid(*dataP) == typeid(CData_String)) {
        // A text's kept form is the text itself.
        CFStringRef text = static_cast<CData_String*>(dataP)->Get();
        const CFRange all = CFRangeMake(0, text ? CFStringGetLength(text) : 0);
        CFIndex needed = 0;
        // The first call only measures and the second fills. A character that will not convert
        // becomes '?', and a null text or one that measures to nothing leaves out empty.
        if (text && CFStringGetBytes(text, all, kCFStringEncodingUTF8, '?', false, nullptr, 0, &needed) > 0 &&
            needed > 0) {
            out.resize(size_t(needed));
            CFIndex used = 0;
            CFStringGetBytes(text, all, kCFStringEncodingUTF8, '?', false, reinterpret_cast<UInt8*>(out.data()),
                             needed, &used);
            out.resize(size_t(used));
            // As a C string: the text ends at a NUL.
            out.resize(std::strlen(out.c_str()));
        }
    } else {
        out = dataP->GetCachedStr().utf8_cstr();
    }
    dataP->Release();
    return out;
}

// A four-character code as the format text the song keeps.
SuperString FormatText(UInt32 code) {
    // A code with all bits set is written as "-"; any other code goes through OSTypeToString.
    if (code == 0xFFFFFFFFu) return SuperString("-");
    return OSTypeToString(code);
}

// A record the table counts but makes no song of: a small number where a
// four-character code belongs.
bool IsCountOnly(UInt32 fileType) {
    // Example: 16 is count-only, while 0 and 1 to 15 still load as songs, as does any code from
    // 0x20202020 up.
    return fileType != 0 && fileType < 0x20202020u && fileType > 15;
}

// Progress of the start-up dialog.
class ScLoadProgress {
public:
    // One dialog step is taken per count/100 records, but never fewer than 10; with no count, one
    // per 50. Example: 5000 songs step every 50, and 300 songs every 10.
    explicit ScLoadProgress(UInt32 count) : i_dialogP(gApp ? gApp->GetCurScope() : nullptr) {
        i_step = count ? std::max<UInt32>(count / 100, 10) : 50;
        if (!i_dialogP) return;
        i_dialogP->Message(SSLocalize("Loading songs into Database\u2026"), true);
        if (count) i_dialogP->SetMinMax(0, long(count));
    }
    // Clears the dialog's range when the load ends, however it ends.
    ~ScLoadProgress() {
        if (i_dialogP) i_dialogP->SetMinMax(0, 0);
    }
    ScLoadProgress(const ScLoadProgress&) = delete;
    ScLoadProgress& operator=(const ScLoadProgress&) = delete;
    // n is the running record count, so a step is taken each time it reaches a multiple of i_step.
    void Counted(UInt32 n) {
        if (i_dialogP && n % i_step == 0) i_dialogP->Inc(false, false, false);
    }

private:
    CDlgProgress* i_dialogP;
    UInt32 i_step;
};

} // namespace

// ---------------------------------------------------------------------------
// Byte order

void CSongDatabase::SwapUInt16(UInt16& value) const {
    // Swaps only when i_loadSwapB was set from the table header. Example: 0x1234 becomes 0x3412.
    if (i_loadSwapB) value = UInt16((value >> 8) | (value << 8));
}

void CSongDatabase::SwapShort(SInt16& value) const {
    UInt16 bits = UInt16(value);
    SwapUInt16(bits);
    value = SInt16(bits);
}

void CSongDatabase::SwapUInt32(UInt32& value) const {
    if (i_loadSwapB)
        value = (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// Only the low 32 bits are swapped, and the result is sign-extended from 32 bits.
void CSongDatabase::SwapLong(long& value) const {
    UInt32 low = UInt32(value);
    SwapUInt32(low);
    value = long(SInt32(low));
}

// ---------------------------------------------------------------------------
// Reading the table

int CSongDatabase::LoadDataFile(const FSRef& table) {
    // Read-write is tried first, because a table found cut off is truncated in place. Read-only is
    // the fallback, and there the truncation fails and is only logged.
    int status = XFSrOpenDF(table, kFSPerm_ReadWrite, &i_loadFileNum);
    if (status != 0) status = XFSrOpenDF(table, kFSPerm_Read, &i_loadFileNum);
    if (status == 0) {
        const int fd = i_loadFileNum;
        UInt8 headerBytes[kSDB_TableHeaderSize];
        const ssize_t got = ReadFully(fd, headerBytes, sizeof headerBytes);
        SDB_TableHeader header;
        bool big = false;
        // A file shorter than its header gives kFS_EOF, which is turned into 0 below. A short or
        // empty table loads no songs but does not fail.
        if (got != ssize_t(sizeof headerBytes)) {
            status = got < 0 ? FSErrFromErrno(errno) : kFS_EOF;
        } else {
            SDB_DecodeTableHeader(headerBytes, &header, &big);
            i_loadSwapB = big;
            i_loadVersMajor = header.major;
            i_loadVersMinor = header.minor;
            // Bit 0 of the header flags tells the preferences whether file formats were scanned;
            // WriteTableHeader writes the same bit.
            if (CPreferences* prefs = CPreferences::Get()) prefs->SetFileFormatsScanned((header.flags & 1) != 0);
        }
        const long version = SDB_TableVersion(i_loadVersMajor, i_loadVersMinor);
        // A table newer than this code reads is closed at once and reported. kFS_Param is
        // returned, and Songs Meta.xml is not read.
        if (status == 0 && version > SDB_TableVersion(kSDB_TableMajor, kSDB_TableMinor)) {
            ::close(fd);
            i_loadFileNum = -1;
            ShowVtdFailure();
            return kFS_Param;
        }
        UInt32 biggest = 0;
        if (status == 0) {
            if (header.count) Logf("Songs In Library: %u\n", header.count);
            ScLoadProgress progress(header.count);
            ScSetDirtyOK noDirty(false);
            // The songs are being added to the library, as the start-up load
            // says around this call: setting their values tells no list,
            // view or task, whoever reads the table.
            ScMutexFlag adding(&i_addingToLibB, true);
            struct stat info {};
            // The file size bounds each record, since DecodeHeader is told how many bytes follow
            // its header. Example: a 1000-byte file at position 900 with a 16-byte record header
            // leaves 84.
            const UInt64 fileSize = fstat(fd, &info) == 0 ? UInt64(info.st_size) : 0;
            // position is the start of the next record. It moves only after a whole record has
            // been read, so the cut below always falls at a record boundary.
            UInt64 position = kSDB_TableHeaderSize;
            SDB_RecordReader reader(version, big);
            std::vector<UInt8> recordHeader(reader.HeaderSize()), block;
            // Tables of version 1.6 and older store their texts as MacRoman.
            const bool macRoman = version <= SDB_TableVersion(1, 6);
            UInt32 counted = 0;
            TableReader input(fd);
            for (;;) {
                const ssize_t n = input.Read(recordHeader.data(), recordHeader.size());
                if (n < 0) {
                    status = FSErrFromErrno(errno);
                    break;
                }
                UInt32 length = 0;
                const SDB_RecordCheck check =
                    size_t(n) < recordHeader.size()
                        ? kSDB_RecEnd
                        : reader.DecodeHeader(recordHeader.data(), fileSize - position - UInt64(n), &length);
                if (check == kSDB_RecEnd) {
                    // A half-written or zero record: the table ends before it.
                    if (::ftruncate(fd, off_t(position)) != 0) LogErr("cut song table", FSErrFromErrno(errno));
                    break;
                }
                // The size alerts only report; whether the record is read is decided by check
                // alone.
                if (length >= kBlockReportLimit) {
                    Log(SuperString("YIKES read_sizeL: ") + FormatBytes(length));
                    AssertAlert("read_sizeL < 1 * kGigaByte", __FILE__, __LINE__);
                } else if (length == 0) {
                    AssertAlert("read_sizeL > 0", __FILE__, __LINE__);
                }
                if (check != kSDB_RecOK) {
                    Logf("Song table ends at byte %llu: a damaged record\n", static_cast<unsigned long long>(position));
                    break;
                }
                biggest = std::max(biggest, length);
                block.resize(length);
                const ssize_t m = input.Read(block.data(), length);
                // A block cut short ends the load without truncating the file.
                if (m != ssize_t(length)) break;
                position += UInt64(n) + length;
                SDB_ParsedRecord record;
                if (reader.DecodeBlock(block.data(), length, &record) != kSDB_RecOK) {
                    Logf("Song table ends at a record whose texts are damaged\n");
                    break;
                }
                ++counted;
                progress.Counted(counted);
                // Count-only records add to the progress but make no song; old-form records are
                // never treated as count-only.
                if (!record.oldForm && IsCountOnly(record.fields.fileType)) continue;
                LoadTableRecord(record, macRoman, version);
            }
        }
        ::close(fd);
        i_loadFileNum = -1;
        Logf("Biggest record: %s\n", FormatBytes(biggest).utf8_cstr());
        // Running into the end of the file counts as a normal finish.
        if (status == kFS_EOF) status = 0;
    }
    // Runs whether or not the table could be opened, applying any Songs Meta.xml to the songs just
    // loaded.
    LoadMetaFile(true);
    return status;
}

void CSongDatabase::LoadTableRecord(const SDB_ParsedRecord& record, bool macRoman, long version) {
    const SDB_RecordFields& f = record.fields;
    SDB_UpdateNextID(f.songID);
    auto* song = new CSong(this, f.songID, kBoolValue_False);
    // i_loadSongP points at the song only while this record is applied, and is cleared at the end.
    i_loadSongP = song;
    CSongMeta* meta = song->GetMeta();
    // The song has its ID from its making.
    song->SetDuration(f.duration);
    // A negative times-sung count is stored as 1.
    meta->SetValue(kKey_TimesSung, long(f.timesSung < 0 ? 1 : f.timesSung));
    if (f.date != 0) {
        CFDateRef date = CFDateCreateWithLongDateTime(f.date);
        song->SetDate(date);
        if (date) CFRelease(date);
    }
    if (f.size != 0) meta->SetValue(kKey_Size, long(f.size));
    // Ratings of 0 and 255 are both left unset.
    if (f.rating != 0 && f.rating != 255) song->SetRating(f.rating);
    song->SetVocalTrack(KT_SuppressTrackType(f.vocalTrack));
    if (f.pitch != 0) song->SetPitch(f.pitch);
    // Tempo is kept in hundredths: 150 gives 1.5, and 0 reads as 1.0. Only a value other than 1.0
    // is set.
    const float tempo = f.tempo == 0 ? 1.0f : float(f.tempo) * 0.01f;
    if (tempo != 1.0f) song->SetTempo(tempo);
    const UInt32 track = (f.track & 0x8000u) ? (f.track & 0xFFFFu) : f.track;

    // In old-form records the texts are always MacRoman, only the first three locations are used,
    // and a path that cannot be set is skipped silently.
    if (record.oldForm) {
        song->SetName(Text(record.title, true));
        meta->SetValue(kKey_Artist, Text(record.artist, true));
        song->SetAlbum(Text(record.album, true));
        song->SetTrack(track);
        for (int i = 0; i < 3; ++i) {
            if (record.locations[i].empty()) continue;
            const ustring path(record.locations[i].bytes.begin(), record.locations[i].bytes.end());
            try {
                song->SetFilePath(SDB_SongFileType(kSDB_LocationRoles[i]), &path);
            } catch (...) {
            }
        }
    } else {
        FDB_Entry entry;
        entry.year = f.year;
        entry.trackNumber = track;
        entry.title = Text(record.title, macRoman);
        entry.artist = Text(record.artist, macRoman);
        entry.album = Text(record.album, macRoman);
        entry.genre = FromUTF8(record.genre);
        entry.comment = FromUTF8(record.comment);
        song->SetInfo(&entry, false, false);
        // Only version 1.10 tables carry a date added, and a date whose year decodes to 0 is left
        // out.
        if (version == SDB_TableVersion(1, 10)) {
            const ShortDateTime added = SDT_FromDisk(ShortDateTime_Disk{f.dateAdded});
            if (added.Year() != 0) {
                CFDateRef date = CFDateCreateWithShortDateTime(added);
                if (date) {
                    meta->SetValue(kKey_DateAdded, date);
                    CFRelease(date);
                }
            }
        }
        // Graphic channels of 0 or 3 are not stored.
        if (f.graphicChannels != 0 && f.graphicChannels != 3)
            meta->SetValue(kKey_GraphicChannels, long(f.graphicChannels));
        UInt16 flags = f.flags;
        // Holding Shift at launch skips the pending push. Otherwise flag Push2 wins over Push3,
        // which wins over Push4.
        if (!(gApp && gApp->IsShiftAtLaunch())) {
            const MetaPipeType pending = (flags & kSDB_RecPush2)   ? MetaPipeType(2)
                                         : (flags & kSDB_RecPush3) ? MetaPipeType(3)
                                         : (flags & kSDB_RecPush4) ? MetaPipeType(4)
                                                                   : kMetaPipe_NONE;
            song->PushStragglerIfNeeded(pending);
        }
        for (int i = 0; i < kSDB_LocationCount; ++i) {
            const SDB_Location& location = record.locations[i];
            // Alias records have no meaning here: such a location stays empty.
            if (location.empty() || location.alias) continue;
            std::string path = location.bytes;
            // A path saved as "Volumes/Disk/a.cdg" is made absolute as "/Volumes/Disk/a.cdg";
            // other paths go to SetFilePath as stored.
            if (path.rfind("Volumes/", 0) == 0) path = std::string("/") + path;
            const ustring text(path.begin(), path.end());
            try {
                song->SetFilePath(SDB_SongFileType(kSDB_LocationRoles[i]), &text);
            } catch (int err) {
                if (err != 0) flags &= kSDB_RecMissing;
            } catch (...) {
                flags &= kSDB_RecMissing;
            }
        }
        if (flags & kSDB_RecMissing) song->SetMissing(true);
        if (flags & kSDB_RecNoCDG) meta->SetValue(kKey_NoCDG, true);
        if (f.fileType != 0) meta->SetValue(kKey_Format, FormatText(f.fileType));
        if (f.start != 0) meta->SetValue(kKey_Start, long(f.start));
    }
    // A taken ID keeps the song read first: AddSong answers that ID all the
    // same, so only the map tells whether this record went in.
    const unsigned long added = AddSong(song, kNoID);
    if (added == kNoID || GetSong_NoIdle(added) != song) {
        Logf("Song table: song %u is there twice; the second is dropped\n", f.songID);
        delete song;
    }
    i_loadSongP = nullptr;
}

// ---------------------------------------------------------------------------
// Writing the table

int CSongDatabase::WriteTableHeader(UInt32 songCount, bool formatsScanned) {
    // Empties the save file and writes the header at its start, so it must come before any
    // SaveSong record of the same save. The byte order is the one the table was loaded in.
    if (i_saveFileNum < 0) return kFS_Param;
    SDB_TableHeader header;
    header.flags = formatsScanned ? 1 : 0;
    header.count = songCount;
    UInt8 bytes[kSDB_TableHeaderSize];
    SDB_EncodeTableHeader(header, i_loadSwapB, bytes);
    if (::ftruncate(i_saveFileNum, 0) != 0) return FSErrFromErrno(errno);
    if (::lseek(i_saveFileNum, 0, SEEK_SET) < 0) return FSErrFromErrno(errno);
    return WriteFully(i_saveFileNum, bytes, sizeof bytes);
}

std::string CSongDatabase::TableLocation(CSong* song, SDB_SongFileType role) {
    CFileRef ref;
    // A role with no file gives an empty location.
    if (song->GetFileRef_direct(role, &ref) != 0) return std::string();
    // With verification on, each role that has a file sets the song's missing mark, so the last
    // such role decides it. A file that is found also replaces the song's file reference.
    if (g_verify_on_saveB) {
        FSRef found;
        if (song->If_GetFileRef(role, &found, false, true)) {
            song->SetMissing(false);
            ref = CFileRef(found);
            try {
                song->SetCFile(role, ref, false, true);
            } catch (...) {
            }
        } else {
            song->SetMissing(true);
        }
    }
    // No alias records here: every location is its path, relative to the
    // music folder when it lies inside.
    ustring path = ref.path().utf8();
    StripSearchPath(&path);
    return std::string(path.begin(), path.end());
}

int CSongDatabase::SaveSong(CSong* song, CPW_TaskRec* task) {
    if (!song || !song->Is_Saved_Song(false)) return 0;
    CSongMeta* meta = song->GetMeta();
    // A song whose meta is kept locally first moves its meta dictionary into i_localMetaDict,
    // keyed by its ID as text. That dictionary is loaded without being applied.
    if (song->IsMetaLocal()) {
        song->SetMetaLocal(false);
        if (!i_localMetaDict) {
            // LoadMetaFile(false) fills i_localMetaDict from Songs Meta.xml, or with an empty
            // dictionary when there is no such file.
            if (int err = LoadMetaFile(false)) {
                // Kept for the next save.
                song->SetMetaLocal(true);
                return err;
            }
            if (!i_localMetaDict) AssertAlert("i_localMetaDict", __FILE__, __LINE__);
        }
        if (i_localMetaDict) {
            SuperString key;
            key.Set((unsigned long long)song->GetSongID());
            CFMutableDictionaryRef dict = song->CopyMetaDict(kBoolValue_Mixed, false);
            // An empty or missing meta dictionary removes the song's entry rather than storing
            // nothing.
            if (dict && CFDictionaryGetCount(dict) > 0)
                CFDictionarySetValue(i_localMetaDict, key.ref(), dict);
            else
                CFDictionaryRemoveValue(i_localMetaDict, key.ref());
            if (dict) CFRelease(dict);
        }
    }

    SDB_RecordContent content;
    SDB_RecordFields& f = content.fields;
    f.songID = UInt32(song->GetSongID());
    f.duration = song->GetDuration(0);
    f.track = song->GetTrack();
    f.timesSung = SInt32(meta->GetAsInteger(kKey_TimesSung));
    if (CFDateRef date = song->CopyDate()) {
        f.date = CFDateToLongDateTime(date);
        CFRelease(date);
    }
    f.size = UInt32(meta->GetAsInteger(kKey_Size));
    f.rating = UInt8(song->GetRating());
    f.vocalTrack = UInt8(song->GetVocalTrack());
    f.pitch = SInt8(song->GetPitch());
    // Tempo goes back to hundredths, so 1.5 is written as 150.
    f.tempo = UInt8(song->GetTempo() * 100.0f);
    f.year = UInt16(song->GetYear());
    f.graphicChannels = UInt16(meta->GetAsInteger(kKey_GraphicChannels));
    f.fileType = song->GetFileType(false);
    f.start = UInt32(meta->GetAsInteger(kKey_Start));
    if (CFDateRef added = meta->CopyAsDate(kKey_DateAdded)) {
        f.dateAdded = SDT_ToDisk(CFDateToShortDateTime(added)).value;
        CFRelease(added);
    }
    // Pipe types 2, 3 and 4 become the Push flags that LoadTableRecord reads; any other type sets
    // none.
    switch (meta->GetAsInteger(kKey_PipeType)) {
    case 2:
        f.flags |= kSDB_RecPush2;
        break;
    case 3:
        f.flags |= kSDB_RecPush3;
        break;
    case 4:
        f.flags |= kSDB_RecPush4;
        break;
    default:
        break;
    }
    content.title = TableText(meta, kKey_Name);
    content.artist = TableText(meta, kKey_Artist);
    content.album = TableText(meta, kKey_Album);
    content.genre = TableText(meta, kKey_Genre);
    content.comment = TableText(meta, kKey_Comment);
    // Locations are taken in kSDB_LocationRoles order, the same order the loader reads them in.
    for (int i = 0; i < kSDB_LocationCount; ++i)
        content.locations[i] = TableLocation(song, SDB_SongFileType(kSDB_LocationRoles[i]));
    // This is read after the locations, since with verification on TableLocation may change the
    // missing mark.
    if (song->IsMissing()) f.flags |= kSDB_RecMissing;
    if (meta->GetAsBool(kKey_NoCDG) == kBoolValue_True) f.flags |= kSDB_RecNoCDG;

    std::vector<UInt8> header, block;
    SDB_EncodeRecord(content, i_loadSwapB, &header, &block);
    // One write for both parts: a table holds one record per song.
    size_t written = 0;
    int err = i_saveFileNum < 0 ? kFS_Param : WriteFully(i_saveFileNum, header, block, &written);
    if (err) {
        // written tells which part failed: fewer bytes than the header's size means the header.
        LogErr(written < header.size() ? "### Error writing song header" : "### Error writing song info", err);
        return err;
    }
    IdleGraphics_IfMain("save song");
    // Each saved song adds one to the task's written count.
    if (task) {
        CPW_ProgData data = task->GetProgData();
        data.inc_written(1);
        task->MT_UpdateData(&data, false);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// "Songs Meta.xml"

void CSongDatabase::LoadMetaFile() {
    // Loads and applies Songs Meta.xml, dropping the status.
    LoadMetaFile(true);
}

int CSongDatabase::LoadMetaFile(bool apply) {
    try {
        CFileRef file(i_libraryFolder);
        // The library folder is looked up once and then kept in i_libraryFolder.
        if (i_libraryFolder.IsNull()) {
            if (int err = GetLibraryFolder(&i_libraryFolder)) return err;
            file = CFileRef(i_libraryFolder);
        }
        bool exists = false;
        // A missing file is not an error: kFS_FileNotFound just means there is nothing to read.
        if (int err = file.GetChild(SuperString("Songs Meta.xml"), &exists)) {
            if (err != kFS_FileNotFound) return err;
            exists = false;
        }
        CFDictionaryRef dict = nullptr;
        if (exists && !Read_PList(*file.refP(), &dict)) {
            Logf("Songs Meta.xml could not be read: %s\n", file.path().utf8_cstr());
            // An empty file goes; one that holds something stays for a person.
            if (file.size() == 0) file.Delete(false, false);
            dict = nullptr;
        }
        // With apply, the values go onto the songs and the file is deleted. Otherwise the
        // dictionary replaces i_localMetaDict and the file stays.
        if (dict) {
            if (apply) {
                // Not as songs being added: the applied values mark their
                // songs dirty, so the next save keeps them once the file is gone.
                ScMutexFlag adding(&i_addingToLibB, false);
                ScSetDirtyOK dirty(true);
                CDict_Walk(dict, CB_DictForEach_LoadMeta(this));
                CFRelease(dict);
                if (int err = file.Delete(false, false)) LogErr("deleting Songs Meta.xml", err);
                return 0;
            }
            if (i_localMetaDict) CFRelease(i_localMetaDict);
            i_localMetaDict = CFDictionaryCreateMutableCopy(0, dict);
            CFRelease(dict);
            return 0;
        }
        // With no file and no apply, an empty dictionary is made, so SaveSong has one to fill. An
        // existing dictionary is asserted and kept.
        if (!apply) {
            if (i_localMetaDict) AssertAlert("i_localMetaDict == NULL", __FILE__, __LINE__);
            else i_localMetaDict = CFDictionaryCreateMutable(0);
        }
        return 0;
    } catch (...) {
        return MapCurrentException();
    }
}

// ---------------------------------------------------------------------------
// Track dictionaries

int CSongDatabase::CB_InitPList_TRACK_ID(CFStringRef, CFDictionaryRef track) {
    // With i_discInfoP set, the keys fill that disc's entry and no song is made. Otherwise a new
    // song with the no-ID value collects them.
    if (!track || CFGetTypeID(track) != CFDictionaryGetTypeID()) return kFS_Param;
    CSong* song = nullptr;
    if (!i_discInfoP) {
        song = new CSong(this, kNoID, kBoolValue_Mixed);
        i_loadSongP = song;
    }
    int result = 0;
    const CFIndex count = CFDictionaryGetCount(track);
    std::vector<CFTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(track, keys.data(), values.data());
    {
        // A library song is being added, as the table's songs are.
        std::optional<ScMutexFlag> adding;
        if (song) adding.emplace(&i_addingToLibB, true);
        // result holds what the last string key returned, and it decides below whether the song is
        // added.
        for (size_t i = 0; i < keys.size(); ++i) {
            if (!keys[i] || CFGetTypeID(keys[i]) != CFStringGetTypeID()) continue;
            result = CB_InitPList_TRACK(static_cast<CFStringRef>(keys[i]), values[i]);
        }
    }
    i_loadStatus = 0;
    // Disc entries end here; nothing is added or deleted.
    if (i_discInfoP) return result;
    // A failed read, or an ID that AddSong refuses, deletes the song.
    if (result == 0) {
        // As in the song table: a taken ID keeps the song read first.
        const unsigned long added = AddSong(song, kNoID);
        if (added == kNoID) {
            delete song;
        } else if (GetSong_NoIdle(added) != song) {
            Logf("Songs.xml: song %lu is there twice; the second is dropped\n", added);
            delete song;
        }
    } else {
        delete song;
    }
    i_loadSongP = nullptr;
    return result;
}

int CSongDatabase::CB_InitPList_TRACK(CFStringRef key, CFTypeRef value) {
    const SDB_KeyType type = KeyType_String_to_SDB(key);
    // There is one target: the disc entry when i_discInfoP is set, otherwise the song being
    // loaded. With neither, the key is ignored.
    CSong* song = i_discInfoP ? nullptr : i_loadSongP;
    FDB_Entry* entry = i_discInfoP ? &i_discInfoP->i_entry : nullptr;
    if (!song && !entry) return 0;
    long number = 0;
    // isNumber needs a CFNumber that converts to long. text stays empty for anything but a string,
    // so a text key holding another type sets an empty value.
    const bool isNumber = value && CFGetTypeID(value) == CFNumberGetTypeID() &&
                          CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongType, &number);
    SuperString text;
    if (value && CFGetTypeID(value) == CFStringGetTypeID()) text = SuperString(static_cast<CFStringRef>(value));
    auto setPath = [&](SDB_SongFileType role) {
        if (!song || text.empty()) return;
        const ustring path = text.utf8();
        song->SetFilePath(role, &path);
    };
    switch (type) {
    case kSDB_Key_ID:
        // Only a positive ID is taken.
        if (song && isNumber && number > 0) {
            song->SetSongID(static_cast<unsigned long>(number));
            SDB_UpdateNextID(static_cast<unsigned long>(number));
        }
        break;
    case kSDB_Key_Name:
        if (song) song->SetName(text);
        if (entry) entry->title = text;
        break;
    case kSDB_Key_Artist:
        if (song) song->GetMeta()->SetValue(kKey_Artist, text);
        if (entry) entry->artist = text;
        break;
    case kSDB_Key_Album:
        if (song) song->SetAlbum(text);
        if (entry) entry->album = text;
        break;
    case kSDB_Key_Sectors:
        if (song && isNumber) song->SetDuration(UInt32(number));
        break;
    case kSDB_Key_TrackNumber:
        if (song) {
            if (isNumber) song->SetTrack(unsigned(number));
            break;
        }
        // For a disc, the match mode decides the track number; only the default mode uses the
        // key's own value.
        switch (i_discInfoP->i_mode) {
        case CDiscInfo::kMatch_SortIndex:
            if (i_discInfoP->i_trackL == 0) AssertAlert("i_discInfoP->i_trackL != 0", __FILE__, __LINE__);
            entry->trackNumber = UInt32(i_discInfoP->i_trackL);
            break;
        case CDiscInfo::kMatch_Duration: {
            const std::vector<UInt32>& lengths = i_discInfoP->i_lengths;
            if (lengths.empty()) {
                AssertAlert("!vec.empty()", __FILE__, __LINE__);
                return kFS_FileNotFound;
            }
            // In duration mode the track is the 1-based position of the disc's duration among its
            // lengths. Example: lengths {180, 240, 200} with duration 240 give track 2, and a
            // duration not listed gives kFS_FileNotFound.
            const auto at = std::find(lengths.begin(), lengths.end(), UInt32(i_discInfoP->i_durationL));
            if (at == lengths.end()) {
                AssertAlert("\"bad CD meta data, sorry\" == NULL", __FILE__, __LINE__);
                return kFS_FileNotFound;
            }
            entry->trackNumber = UInt32(at - lengths.begin() + 1);
            break;
        }
        default:
            if (isNumber) entry->trackNumber = UInt32(number);
            break;
        }
        break;
    case kSDB_Key_Year:
        if (song && isNumber) song->SetYear(short(number));
        if (entry && isNumber) entry->year = UInt32(number);
        break;
    case kSDB_Key_Genre:
        if (song) song->GetMeta()->SetValue(kKey_Genre, text);
        if (entry) entry->genre = text;
        break;
    case kSDB_Key_FreeDBExtended:
        if (song) song->GetMeta()->SetValue(kKey_Comment, text);
        if (entry) entry->comment = text;
        break;
    case kSDB_Key_TimesSung:
        if (song && isNumber) song->GetMeta()->SetValue(kKey_TimesSung, number);
        break;
    case kSDB_Key_Date:
        if (song && value && CFGetTypeID(value) == CFDateGetTypeID()) song->SetDate(static_cast<CFDateRef>(value));
        break;
    case kSDB_Key_CDGLocation:
        setPath(SDB_SongFile_VIDEO);
        break;
    case kSDB_Key_AudioLocation:
        setPath(SDB_SongFile_AUDIO);
        break;
    case kSDB_Key_ZipLocation:
        setPath(SDB_SongFile_ZIP);
        break;
    case kSDB_Key_ProjectLocation:
        setPath(SDB_SongFile_PROJECT);
        break;
    case kSDB_Key_LaunchLocation:
        setPath(SDB_SongFile_LAUNCH);
        break;
    default:
        break;
    }
    return 0;
}

// A reference used as a file stream: bytes, formatted text and lines in the
// encoding a byte-order mark names; whole files as byte vectors.

#include "files/CFileRef_IO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>

#include "files/FileServices.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"

namespace {

// The line reader tells these apart; any other encoding is read one byte per character.
constexpr unsigned int kEnc_UTF8 = kCFStringEncodingUTF8;
constexpr unsigned int kEnc_UTF16BE = kCFStringEncodingUTF16BE;
constexpr unsigned int kEnc_UTF16LE = kCFStringEncodingUTF16LE;

// kCFStringEncodingUnicode also counts here, because SetEncoding stores it as big-endian.
bool IsUTF16(unsigned int enc) {
    return enc == kEnc_UTF16BE || enc == kEnc_UTF16LE;
}

// The next byte: given-back bytes first, then the stream.
bool NextByte(FILE* file, std::vector<unsigned char>& pushBack, unsigned char* out) {
    // Given-back bytes are taken from the front, so they come out in the order they were given.
    if (!pushBack.empty()) {
        *out = pushBack.front();
        pushBack.erase(pushBack.begin());
        return true;
    }
    // With no stream, only given-back bytes can be read.
    if (!file) return false;
    const int c = std::fgetc(file);
    if (c == EOF) return false;
    *out = static_cast<unsigned char>(c);
    return true;
}

// Given-back bytes are the next ones read, ahead of any already waiting.
void GiveBack(std::vector<unsigned char>& pushBack, const std::vector<unsigned char>& bytes) {
    // Giving back {A, B} while {C} waits yields A, B, C.
    pushBack.insert(pushBack.begin(), bytes.begin(), bytes.end());
}

// An errno of 0 yields the fallback, so a failure is never reported as 0.
int ErrnoStatus(int err, int fallback) {
    return err ? FSErrFromErrno(err) : fallback;
}

} // namespace

// ---------------------------------------------------------------------------
// Stream control

int CFileRef::fopen(const char* mode) {
    // An open stream is answered with success even when mode differs from the one it was opened
    // with.
    if (i_fileP) return 0;
    SuperString filePath;
    // A path failure is caught here so the open is simply skipped; the message step below then
    // decides what is thrown.
    try {
        filePath = path();
    } catch (...) {
    }
    errno = 0;
    if (!filePath.empty()) i_fileP = w_fopen(filePath.utf8_cstr(), mode);
    if (i_fileP) return 0;
    const int err = errno;
    // An empty reference has no path for the message either: that throws 1.
    SuperString message;
    message.ssprintf("Opening %s with access: %s", path().utf8_cstr(), mode);
    LogErr(message.utf8_cstr(), err, true, true);
    return kFS_FileNotFound;
}

// The pointer is cleared before closing, so the reference counts as closed even when fclose fails.
int CFileRef::fclose() {
    if (!i_fileP) return 0;
    FILE* file = i_fileP;
    std::fflush(file);
    i_fileP = nullptr;
    return std::fclose(file) == 0 ? 0 : ErrnoStatus(errno, kFS_IOErr);
}

int CFileRef::fread(void* buffer, unsigned long count, long offset, unsigned long* got) {
    // got is zeroed first so it is valid on every early return.
    if (got) *got = 0;
    if (!i_fileP) return kFS_Param;
    if (offset != -1) {
        errno = 0;
        // A seek counts as failed only when errno was set too.
        if (fseeko(i_fileP, offset, SEEK_SET) != 0 && errno != 0) {
            const int err = errno;
            Logf("Error seeking type: %d, offset: %ld\n", 0, offset);
            LogErr("### Error fread::fseek", err, true, true);
            return FSErrFromErrno(err);
        }
    }
    errno = 0;
    const size_t n = std::fread(buffer, 1, count, i_fileP);
    if (got) *got = n;
    // Only a full read is success.
    if (n == count) return 0;
    const int err = errno;
    const int errI = std::ferror(i_fileP);
    Logf("fread: wanted: %lu, got: %zu, err: %d\n", count, n, errI);
    // The error and end flags are cleared so later reads on the stream are tried again. For
    // example, asking for 100 bytes with 40 left gives got 40 and the end-of-file status.
    std::clearerr(i_fileP);
    // The end of the file is a status of its own, never success.
    if (errI == 0) return kFS_EOF;
    LogErr("### Error fread::errno", err, true, true);
    return ErrnoStatus(err, kFS_IOErr);
}

unsigned long CFileRef::fwrite(const void* bytes, unsigned long count) {
    // No stream or a count of zero answers 0 without writing; callers compare the answer with
    // count.
    if (!i_fileP || count == 0) return 0;
    return std::fwrite(bytes, 1, count, i_fileP);
}

int CFileRef::fseek(long offset, short whence) {
    // An offset of -1 is never seeked, whatever whence is, matching fread's meaning of -1.
    if (offset == -1) return 0;
    if (!i_fileP) return kFS_Param;
    errno = 0;
    if (fseeko(i_fileP, offset, whence) != 0 && errno != 0) {
        const int err = errno;
        Logf("Error seeking type: %d, offset: %ld\n", whence, offset);
        return FSErrFromErrno(err);
    }
    return 0;
}

// The stream's own position; given-back bytes are not subtracted, which ScFilePos does.
long long CFileRef::fgetpos() {
    if (!i_fileP) throw static_cast<int>(kFS_Param);
    errno = 0;
    const off_t pos = ftello(i_fileP);
    if (pos < 0 && errno != 0) throw FSErrFromErrno(errno);
    return pos;
}

void CFileRef::fprintf(const char* format, ...) {
    if (!i_fileP) return;
    va_list args;
    va_start(args, format);
    const char* text = mt_vsnprintf(format, args);
    va_end(args);
    std::fputs(text, i_fileP);
    // Flushed after each call so the text reaches the file at once.
    std::fflush(i_fileP);
}

// ---------------------------------------------------------------------------
// Characters and encodings

void CFileRef::SetEncoding(unsigned int encoding) {
    // Only that one value is mapped; every other encoding is stored as given.
    i_encoding = encoding == kCFStringEncodingUnicode ? kEnc_UTF16BE : encoding;
}

std::optional<UInt16> CFileRef::GetNextChar(bool swapLE) {
    unsigned char first = 0;
    if (!NextByte(i_fileP, i_pushBackVec, &first)) return std::nullopt;
    // In 8-bit encodings each byte is a character from 0 to 255.
    if (!IsUTF16(i_encoding)) return first;
    unsigned char second = 0;
    // Half a character at the end is not a character.
    if (!NextByte(i_fileP, i_pushBackVec, &second)) return std::nullopt;
    // In UTF-16 LE with swapLE, bytes 41 00 give 0x0041; without swapLE they give 0x4100.
    if (swapLE && i_encoding == kEnc_UTF16LE) return static_cast<UInt16>(second << 8 | first);
    return static_cast<UInt16>(first << 8 | second);
}

// The inverse of GetNextChar: 8-bit keeps the low byte, and UTF-16 writes the two bytes in the
// same order GetNextChar reads them.
void CFileRef::PushBackChar(std::vector<unsigned char>& bytes, unsigned short ch, bool swapLE) const {
    const auto high = static_cast<unsigned char>(ch >> 8);
    const auto low = static_cast<unsigned char>(ch & 0xFF);
    if (!IsUTF16(i_encoding)) {
        bytes.push_back(low);
    } else if (swapLE && i_encoding == kEnc_UTF16LE) {
        bytes.push_back(low);
        bytes.push_back(high);
    } else {
        bytes.push_back(high);
        bytes.push_back(low);
    }
}

unsigned int CFileRef::ReadEncoding(unsigned int fallback) {
    std::vector<unsigned char> read;
    unsigned char byte = 0;
    while (read.size() < 2 && NextByte(i_fileP, i_pushBackVec, &byte)) read.push_back(byte);
    if (read.size() == 2) {
        // The first two bytes form a big-endian value, so FF FE means little-endian and FE FF
        // big-endian.
        const unsigned int mark = static_cast<unsigned int>(read[0] << 8 | read[1]);
        if (mark == 0xEFBB) {
            i_encoding = kEnc_UTF8;
            unsigned char bom = 0;
            // The third byte of the UTF-8 mark is consumed and only asserted, never given back.
            if (!NextByte(i_fileP, i_pushBackVec, &bom)) bom = 0;
            SS_ASSERT(bom == 0xBF);
            return kEnc_UTF8;
        }
        if (mark == 0xFFFE) {
            i_encoding = kEnc_UTF16LE;
            return kEnc_UTF16LE;
        }
        if (mark == 0xFEFF) {
            i_encoding = kEnc_UTF16BE;
            return kEnc_UTF16BE;
        }
    }
    // With fewer than two bytes or no mark, the bytes are given back, so a file starting "hi"
    // still reads 'h' first. The stored encoding goes through SetEncoding, while the unmapped
    // fallback is what gets answered.
    GiveBack(i_pushBackVec, read);
    SetEncoding(fallback);
    return fallback;
}

unsigned int CFileRef::WriteEncoding() {
    if (i_encoding == kEnc_UTF8) return kEnc_UTF8;
    // 8-bit text has no byte-order mark: one would be read back as text.
    if (!IsUTF16(i_encoding)) return 0;
    static const unsigned char kBigEndian[2] = {0xFE, 0xFF};
    static const unsigned char kLittleEndian[2] = {0xFF, 0xFE};
    // A missing stream also makes fwrite answer 0, so it throws -61 as well.
    if (fwrite(i_encoding == kEnc_UTF16BE ? kBigEndian : kLittleEndian, 2) != 2) throw -61;
    return 2;
}

// ---------------------------------------------------------------------------
// Lines

bool CFileRef::freadline(std::vector<unsigned char>& line) {
    line.clear();
    for (;;) {
        const std::optional<UInt16> ch = GetNextChar(true);
        // A last line without an ending answers false with its bytes; the following call answers
        // true.
        if (!ch) return line.empty();
        if (*ch == 13 || *ch == 10) {
            // CR LF and LF CR end one line; CR CR and LF LF end two.
            const std::optional<UInt16> next = GetNextChar(true);
            // After CR, a following LF is consumed as part of the ending, while a second CR or any
            // other character is given back. For example, in "a\r\rb" the second CR yields an
            // empty line. At the end of the file nothing is given back.
            if (next && ((*next != 13 && *next != 10) || *next == *ch)) {
                std::vector<unsigned char> back;
                // The character is put back in file order, so GetNextChar reads it unchanged.
                PushBackChar(back, *next, true);
                GiveBack(i_pushBackVec, back);
            }
            return false;
        }
        // Line bytes stay in the file's encoding, two per character for UTF-16.
        PushBackChar(line, *ch, true);
    }
}

bool CFileRef::ReadLine(SuperString* line) {
    std::vector<unsigned char> bytes;
    if (freadline(bytes)) {
        if (line) *line = SuperString();
        return false;
    }
    // An empty line becomes empty text without a conversion.
    if (line) *line = bytes.empty() ? SuperString() : VecToString(bytes);
    return true;
}

SuperString CFileRef::freadline() {
    SuperString line;
    if (!ReadLine(&line)) return SuperString("-1");
    return line;
}

SuperString CFileRef::VecToString(const std::vector<unsigned char>& bytes) const {
    if (bytes.empty()) return SuperString();
    CFStringRef text =
        CFStringCreateWithBytes(bytes.data(), static_cast<CFIndex>(bytes.size()), i_encoding, false);
    return SuperString(text, false);
}

void CFileRef::fwriteline(const SuperString& text) {
    ustring bytes;
    // Converted to the stream's encoding; if the result is empty, because the text is empty or
    // cannot be converted, nothing is written and nothing is thrown.
    CopyCFStringToUString(text.ref(), bytes, i_encoding, false);
    if (bytes.empty()) return;
    errno = 0;
    if (fwrite(bytes.data(), bytes.size()) == bytes.size()) return;
    int code = 0;
    // The status comes from whichever failure is found: no stream, a stream error, or a flush
    // error.
    if (!i_fileP)
        code = kFS_Param;
    else if (std::ferror(i_fileP))
        code = ErrnoStatus(errno, kFS_IOErr);
    else if (std::fflush(i_fileP) != 0)
        code = ErrnoStatus(errno, kFS_IOErr);
    // A short write is never success, whatever the stream says.
    if (code == 0) code = kFS_IOErr;
    LogErr("writing file", code);
    throw code;
}

long CFileRef::count_lines(const char* prefix, SuperString* lastLine) {
    try {
        // fopen throws for an empty reference, and that case also counts as 0.
        if (fopen("r") != 0) return 0;
    } catch (...) {
        return 0;
    }
    // The prefix is compared byte for byte with the raw line bytes, so in a UTF-16 file an ASCII
    // prefix is matched against two-byte characters as they stand.
    const std::string start = prefix ? prefix : "";
    long count = 0;
    std::vector<unsigned char> bytes;
    while (!freadline(bytes)) {
        // Every line is read as UTF-8 whatever the stream's encoding; only the last one remains.
        if (lastLine) lastLine->Set(bytes, kCFStringEncodingUTF8);
        if (start.empty() ||
            (bytes.size() >= start.size() &&
             std::equal(start.begin(), start.end(), bytes.begin(),
                        [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; })))
            ++count;
    }
    fclose();
    return count;
}

// ---------------------------------------------------------------------------
// Whole files

void CFileRef::Load(std::vector<unsigned char>* out, long offset) const {
    // Reads by the path of the file-system reference, apart from any open stream; an empty
    // reference throws 1.
    const FSRef* ref = refP();
    const int fd = ::open(ref->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FSLastErr();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = FSLastErr();
        ::close(fd);
        throw err;
    }
    const auto size = static_cast<unsigned long long>(st.st_size);
    if (size == 0) {
        ::close(fd);
        throw static_cast<int>(kFS_EOF);
    }
    unsigned long long start = 0;
    unsigned long long length = size;
    // With a size of 100: offset 30 gives start 30 and length 70; offset 500 gives length 0; -30
    // gives start 70 and length 30; -500 gives the whole file.
    if (offset > 0) {
        start = std::min<unsigned long long>(static_cast<unsigned long long>(offset), size);
        length = size - start;
    } else if (offset < 0) {
        length = std::min<unsigned long long>(static_cast<unsigned long long>(-offset), size);
        start = size - length;
    }
    out->resize(length);
    unsigned long long done = 0;
    while (done < length) {
        // Interrupted reads are retried; a zero read means the file shrank, so reading stops and
        // the vector is trimmed to the bytes read.
        const ssize_t n = ::pread(fd, out->data() + done, length - done, static_cast<off_t>(start + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = FSLastErr();
            ::close(fd);
            throw err;
        }
        if (n == 0) break;
        done += static_cast<unsigned long long>(n);
    }
    ::close(fd);
    out->resize(done);
}

void CFileRef::Load(std::vector<char>* out, long offsetL) const {
    // Only whole files; the offset is asserted and then ignored.
    SS_ASSERT(offsetL == 0);
    std::vector<unsigned char> bytes;
    Load(&bytes, 0);
    out->assign(bytes.begin(), bytes.end());
}

void CFileRef::Load(CCFData* out) const {
    std::vector<unsigned char> bytes;
    Load(&bytes, 0);
    out->SetBytes(bytes.data(), bytes.size());
}

void CFileRef::Write(const std::vector<unsigned char>& bytes) {
    Write(bytes.data(), bytes.size());
}

void CFileRef::Write(const unsigned char* bytes, unsigned long count) {
    const FSRef* ref = refP();
    // Without O_CREAT the file must already exist; a missing file throws its status.
    const int fd = ::open(ref->path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw FSLastErr();
    unsigned long done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = FSLastErr();
            ::close(fd);
            throw err;
        }
        done += static_cast<unsigned long>(n);
    }
    // A close failure is thrown because write errors can surface there.
    if (::close(fd) != 0) throw FSLastErr();
}

void CFileRef::Write(CCFData& data) {
    // Empty data throws 1, so this form never truncates a file to nothing.
    if (data.GetLength() == 0) throw 1;
    Write(data.GetBytePtr(), static_cast<unsigned long>(data.GetLength()));
}

// ---------------------------------------------------------------------------
// Scopes

ScFOpen::ScFOpen(CFileRef& ref, const char* mode) : i_ref(ref) {
    // The fopen status is thrown; the flag is set only after fopen answers success.
    if (const int err = i_ref.fopen(mode)) throw err;
    i_openedB = true;
}

ScFOpen::~ScFOpen() {
    // An fclose made while the scope is open leaves nothing for the destructor to close.
    if (i_openedB && i_ref.IsOpen()) i_ref.fclose();
}

ScFilePos::ScFilePos(CFileRef& ref) : i_ref(ref) {
    if (!i_ref.IsOpen()) return;
    // The position of the next character the reader will see: for example, a stream at 10 with 2
    // given-back bytes gives 8. A closed stream leaves i_pos untouched.
    i_pos = i_ref.fgetpos() - static_cast<long long>(i_ref.PushBackCount());
}

void ScFilePos::apply() {
    // Runs once. Given-back bytes are dropped after seeking back, because they will be read again
    // from the file.
    if (i_appliedB) return;
    i_appliedB = true;
    if (i_pos != -1) i_ref.fseek(static_cast<long>(i_pos), SEEK_SET);
    i_ref.ClearPushBack();
}

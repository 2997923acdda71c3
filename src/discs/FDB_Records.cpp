/*
 * Helpers for the disc and track records: clearing and naming them, comparing CD positions,
 * converting a CDDB server to and from its "host:port/path" text, computing the CDDB disc ID and
 * logging a table of contents. Positions are minutes, seconds and frames at 75 frames a second.
 * The comparison operators use only the low byte of each field, while the disc ID and the log use
 * whole fields. No state is kept; LogToc holds the shared sprintf mutex so that its lines stay
 * together.
 */
#include "discs/FDB_Records.h"

#include <cctype>
#include <cinttypes>
#include <string>

#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "prefs/CPreferences.h"
#include "threads/CMutex.h"

namespace {

constexpr uint64_t kFramesPerSecond = 75;
constexpr size_t kMaxSiteTextBytes = 255;

const char* const kCddbPath = "/~cddb/cddb.cgi";
const char* const kSubmitPath = "/~cddb/submit.cgi";

uint32_t LowBytePosition(const FDB_Toc& t) {
    // Each field is masked to eight bits, so 256 minutes compares the same as 0 minutes.
    return ((t.minutes & 0xFF) * 60u + (t.seconds & 0xFF)) * 75u + (t.frames & 0xFF);
}

// Whole fields: disc IDs and logs never cut them.
uint64_t Seconds(const FDB_Toc& t) {
    return uint64_t(t.minutes) * 60u + t.seconds;
}

uint64_t Frames(const FDB_Toc& t) {
    return Seconds(t) * kFramesPerSecond + t.frames;
}

uint32_t DigitSum(uint64_t n) {
    uint32_t sum = 0;
    // Sums the decimal digits: 125 gives 1 + 2 + 5 = 8, and 0 gives 0.
    for (; n > 0; n /= 10) sum += uint32_t(n % 10);
    return sum;
}

// atoi's reading of a port, saturating instead of overflowing.
int64_t ReadPort(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value > INT32_MAX / 10 ? INT32_MAX : value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
    return negative ? -value : value;
}

bool SameHostName(const std::string& a, const char* b) {
    // A null name compares as empty, and case is ignored byte by byte.
    const std::string other = b ? b : "";
    if (a.size() != other.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(other[i])))
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Records

void FDB_Entry::clear(bool alsoAlbum) {
    year = 0;
    trackNumber = 0;
    duration = 0;
    backingVocals = false;
    for (SuperString* text : {&genre, &comment, &artist, &title, &composer, &publisher, &copyright, &key,
                              &rendition, &actualDuration})
        *text = SuperString();
    if (alsoAlbum) album = SuperString();
}

SuperString FDB_Disc::GetCDName() const {
    return FromUTF8("CD " + ULong_To_Hex(discID));
}

SuperString FDB_Disc::GetPickerStr() const {
    SuperString text = artist;
    text.append_cstr(" / ").append(title);
    // A year of 0 means unknown and is left out.
    if (year != 0) text.append(SuperString().ssprintf(" (%u)", year));
    if (!extendedData.empty()) text.append_cstr(" (").append(extendedData).append_cstr(")");
    return text;
}

bool operator<(const FDB_Toc& a, const FDB_Toc& b) {
    return LowBytePosition(a) * 4u < LowBytePosition(b) * 4u;
}

bool operator==(const FDB_Toc& a, const FDB_Toc& b) {
    constexpr uint32_t kLow30 = (1u << 30) - 1;
    return (LowBytePosition(a) & kLow30) == (LowBytePosition(b) & kLow30);
}

// ---------------------------------------------------------------------------
// Server texts

SuperString FreeDB_RecordToStr(const FDB_QuerySitesRec& site, bool shortForm) {
    SuperString text;
    if (!shortForm) {
        // The long form always writes the port, for example "host:80/~cddb/cddb.cgi".
        text.ssprintf("%s:%" PRId64 "%s", site.host.utf8_cstr(), site.port, site.path.utf8_cstr());
        return text;
    }
    text = site.host;
    if (site.port != 80) text.append(SuperString().ssprintf(":%" PRId64, site.port));
    const std::string path = site.path.utf8_cstr();
    // Both standard CGI paths are left out of the short form. When such a text is read back, it
    // gets the default path for whatever it is read for.
    if (path != kSubmitPath && path != kCddbPath) text.append(site.path);
    return text;
}

void FreeDB_StrToRecord(const char* source, FDB_QuerySitesRec* site, bool forSubmit) {
    if (!site) return;
    std::string text = source ? source : "";
    if (text.size() > kMaxSiteTextBytes) text.resize(kMaxSiteTextBytes);

    // The host ends at the first "/", and the port starts after the last ":" anywhere in the text.
    const size_t slash = text.find('/');
    const size_t colon = text.rfind(':');
    std::string host = text;
    if (slash != std::string::npos) {
        std::string path = text.substr(slash);
        // For submitting, the path keeps its folder and ends in submit.cgi: "/x/cddb.cgi" becomes
        // "/x/submit.cgi".
        if (forSubmit) path = path.substr(0, path.rfind('/') + 1) + "submit.cgi";
        site->path = FromUTF8(path);
        host.resize(slash);
    } else if (forSubmit) {
        site->path = kSubmitPath;
    } else {
        // The MusicBrainz test compares the whole text, port included, so "host:80" never matches.
        site->path = SameHostName(text, kMusicBrainzHost) ? "/ws/2/" : kCddbPath;
    }
    if (colon != std::string::npos) {
        site->port = ReadPort(text.substr(colon + 1));
        // A ":" that lies in the path is past the end of the host, so the host keeps its full
        // length. For example, "h/a:8" gives host "h", path "/a:8" and port 8.
        if (colon < host.size()) host.resize(colon);
    } else {
        site->port = 80;
    }
    site->host = FromUTF8(host);
}

// ---------------------------------------------------------------------------
// Position lists

unsigned int cddb_discid(const std::vector<FDB_Toc>& toc) {
    // The last entry is the lead-out and is not counted as a track.
    if (toc.empty()) return 0;
    const size_t tracks = toc.size() - 1;
    uint32_t checksum = 0;
    for (size_t i = 0; i < tracks; ++i) checksum += DigitSum(Seconds(toc[i]));
    const auto length = uint32_t(Seconds(toc.back()) - Seconds(toc.front()));
    // The checksum modulo 255 goes in the top byte, the seconds from the first track to the
    // lead-out in the middle 16 bits, and the track count in the low byte. Example: tracks at 2 s
    // and 125 s with the lead-out at 300 s give digit sums 2 and 8, a length of 298 and the ID
    // 0x0A012A02.
    return (checksum % 255) << 24 | length << 8 | uint32_t(tracks);
}

SuperString FramesToMSFText(uint64_t frames) {
    // For example, 4520 frames make 60 seconds and are printed as 01:00:20.
    const uint64_t seconds = frames / kFramesPerSecond;
    SuperString text;
    text.ssprintf("%.2" PRIu64 ":%.2" PRIu64 ":%.2" PRIu64, seconds / 60, seconds % 60,
                  frames % kFramesPerSecond);
    return text;
}

void LogToc(const std::vector<FDB_Toc>& toc, bool oldStyle) {
    ScMutex lock(GetSprintfMutex());
    Logf("\n-----------------\nTable Of Contents%s\n", oldStyle ? " (Old style)" : "");
    for (size_t i = 0; i < toc.size(); ++i) {
        const FDB_Toc& t = toc[i];
        Logf("%.2u:%.2u:%.2u", t.minutes, t.seconds, t.frames);
        if (i + 1 < toc.size()) {
            const uint64_t here = Frames(t), next = Frames(toc[i + 1]);
            // The distance is printed as a magnitude, with a leading "-" when the list goes
            // backwards. The number after it is the entry's own position in frames.
            const SuperString distance = FramesToMSFText(next >= here ? next - here : here - next);
            Logf("\t%s%s\t\t%" PRIu64, next >= here ? "" : "-", distance.utf8_cstr(), here);
        }
        Logf("\n");
    }
    Logf("\nDiscID: %s\n-----------------\n", ULong_To_HexStr(cddb_discid(toc)).utf8_cstr());
}

/*
 * Turns the bytes of a singers file into name, nickname and password records, and brings a
 * password into the digest form it is kept in. ParseSingersCsv decodes the whole buffer once, then
 * cuts it into lines and each line into at most three fields, each cleaned by Field.
 */
#include "library/SingersCsv.h"

#include <QString>
#include <QStringDecoder>

namespace {

QString DecodeText(const uint8_t* bytes, size_t size) {
    const char* data = reinterpret_cast<const char*>(bytes);
    // With no byte-order mark the text is read as UTF-8; a mark that is found is skipped, not
    // decoded.
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    size_t skip = 0;
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        skip = 3;
    } else if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        encoding = QStringDecoder::Utf16LE;
        skip = 2;
    } else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        encoding = QStringDecoder::Utf16BE;
        skip = 2;
    }
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    return decoder.decode(QByteArrayView(data + skip, qsizetype(size - skip)));
}

// Trimmed, the file-name-safe substitution undone, enclosing quotes gone.
SuperString Field(const QString& text) {
    SuperString field(text);
    field.NoQuotes(true);
    field.trim();
    return field;
}

} // namespace

std::vector<SingersCsvLine> ParseSingersCsv(const uint8_t* bytes, size_t size) {
    std::vector<SingersCsvLine> lines;
    if (!bytes || size == 0) return lines;
    const QString text = DecodeText(bytes, size);
    qsizetype at = 0;
    const qsizetype end = text.size();
    while (at < end) {
        // The line runs up to the first LF or CR; the ending is not part of it.
        qsizetype stop = at;
        while (stop < end && text[stop] != u'\n' && text[stop] != u'\r') ++stop;
        const QString line = text.mid(at, stop - at);
        at = stop;
        if (at < end) {
            const QChar first = text[at++];
            // A second ending character is taken only when it differs from the first: "\r\n" is
            // one ending, while "\r\r" is two, and the empty line between them is dropped below.
            if (at < end && (text[at] == u'\n' || text[at] == u'\r') && text[at] != first) ++at;
        }
        const qsizetype comma = line.indexOf(u',');
        const QString name = comma < 0 ? line : line.left(comma);
        const QString rest = comma < 0 ? QString() : line.mid(comma + 1);
        const qsizetype second = rest.indexOf(u',');
        // Only the first two commas split: "Ann,Annie,pw,x" gives the password "pw,x", and a line
        // with no comma is all name.
        const QString nick = second < 0 ? rest : rest.left(second);
        const QString password = second < 0 ? QString() : rest.mid(second + 1);
        SingersCsvLine entry{Field(name), Field(nick), Field(password)};
        if (entry.name.empty() && entry.nick.empty() && entry.password.empty()) continue;
        lines.push_back(std::move(entry));
    }
    return lines;
}

SuperString SingerPasswordDigest(const SuperString& password) {
    const std::string text = password.utf8_cstr();
    // Exactly 32 lower-case hex characters count as a digest and are kept; the same in upper case
    // is hashed again.
    bool digest = text.size() == 32;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) digest = false;
    return digest ? password : password.md5();
}

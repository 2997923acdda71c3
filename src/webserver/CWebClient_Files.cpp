// The page and file replies: a file of the page folder, its placeholders
// filled in by the key map, its content type from its extension.

#include <QString>

#include "files/CFileRef.h"
#include "files/FileContents.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "webserver/CWebClient.h"
#include "webserver/CWebServer.h"

namespace {

// The kind of a file by the last four bytes of its path, lower-cased, with
// everything before the first "." among them blanked: "main.js" is " .js",
// "page.htm" is ".htm".
std::string ExtensionKey(const std::string& path) {
    std::string key = path.size() >= 4 ? path.substr(path.size() - 4) : std::string(4 - path.size(), ' ') + path;
    const size_t dot = key.find('.');
    for (size_t i = 0; dot != std::string::npos && i < dot; ++i) key[i] = ' ';
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

enum class Kind { kHTML, kJS, kCSS, kXML, kPicture, kOther };

struct TypeRec {
    const char* key;
    const char* contentType;
    Kind kind;
};

constexpr TypeRec kTypes[] = {
    {"html", "text/html", Kind::kHTML},
    {" .js", "text/javascript", Kind::kJS},
    {".css", "text/css", Kind::kCSS},
    {".xml", "text/xml", Kind::kXML},
    {".gif", "image/gif", Kind::kPicture},
    {".ico", "image/vnd.microsoft.icon", Kind::kPicture},
    {".jpg", "image/jpeg", Kind::kPicture},
    {".png", "image/x-png", Kind::kPicture},
};

// A value as it may stand in a file of the kind: markup characters become
// entities in HTML and XML, a JavaScript value is fit for a string literal,
// and a style sheet takes only plain characters.
QString Escaped(const QString& value, Kind kind) {
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar ch : value) {
        const char16_t c = ch.unicode();
        switch (kind) {
        case Kind::kHTML:
        case Kind::kXML:
            switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'"': out += u"&quot;"; break;
            case u'\'': out += u"&#39;"; break;
            default: out += ch;
            }
            break;
        case Kind::kJS:
            if (c == u'\\' || c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c == u'&' || c < 0x20 ||
                c == 0x2028 || c == 0x2029)
                out += QStringLiteral("\\u%1").arg(unsigned(c), 4, 16, QLatin1Char('0'));
            else
                out += ch;
            break;
        default:
            if (ch.isLetterOrNumber() || c == u' ' || c == u'.' || c == u'-' || c == u'_' || c == u'%' || c == u'#')
                out += ch;
            break;
        }
    }
    return out;
}

// Every "{key}" of the map, found without regard to case, replaced by its
// value, key after key in the map's order; a value is not searched again
// for its own key, but later keys are looked for in it.
QString Substitute(const QString& text, const CWS_KeyMap& keys, Kind kind) {
    QString current = text;
    for (const auto& [key, value] : keys) {
        const QString placeholder = QLatin1Char('{') + key.q_str() + QLatin1Char('}');
        const QString replacement = Escaped(value.q_str(), kind);
        QString next;
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = current.indexOf(placeholder, from, Qt::CaseInsensitive);
            if (at < 0) break;
            next += QStringView(current).mid(from, at - from);
            next += replacement;
            from = at + placeholder.size();
        }
        if (from == 0) continue;
        next += QStringView(current).mid(from);
        current = next;
    }
    return current;
}

} // namespace

void CWebClient::SendHTTPFile(const std::string& pathIn, const CWS_KeyMap* keyMap) {
    if (Disconnected()) return;
    std::string path = pathIn;
    const std::string key = ExtensionKey(path);
    if (path.find("server/") == std::string::npos) AssertAlert("path contains server/", __FILE__, __LINE__, true);
    const TypeRec* type = nullptr;
    for (const TypeRec& t : kTypes)
        if (key == t.key) type = &t;
    const Kind kind = type ? type->kind : Kind::kOther;
    // A picture always comes from the media folder, whatever folder the URL
    // named.
    if (kind == Kind::kPicture) path = "server/media/" + path.substr(path.rfind('/') + 1);

    std::vector<char> bytes;
    int err = kFS_FileNotFound;
    try {
        CFileRef folder(CWebServer::GetResourceFolder(), kFS_OnAppropriateDisk);
        // Read inside the page folder itself, so that nothing in it (a link
        // included) reaches a file beside it.
        std::string relative = path;
        static const std::string kPrefix = "server/";
        if (relative.compare(0, kPrefix.size(), kPrefix) == 0) {
            relative.erase(0, kPrefix.size());
            if (int e = folder.Descend("server")) throw e;
        }
        err = GetFolderFileData(*folder.refP(), relative, bytes);
    } catch (int thrown) {
        err = thrown;
    } catch (...) {
        err = kFS_FileNotFound;
    }
    if (err != 0) {
        Send404();
        LogServer("%s Requested file was not found: %s\n", "CWebServer Error: ", path.c_str());
        return;
    }
    std::string contentType = type ? type->contentType : "text/html";
    std::string body(bytes.begin(), bytes.end());
    if (keyMap && kind != Kind::kPicture && kind != Kind::kOther) {
        contentType += "; Charset=UTF-8";
        const QString text = QString::fromUtf8(body.data(), qsizetype(body.size()));
        const QByteArray utf8 = Substitute(text, *keyMap, kind).toUtf8();
        body.assign(utf8.constData(), size_t(utf8.size()));
    }
    CreateAndSendHTTPResponse(contentType.c_str(), 200, body);
}

/*
 * Resolves a service key to its base URL and reads the host, with any port, out of such URLs.
 * GetServiceBaseURL tries a non-empty environment variable named SONVI_URL_ plus the key, then the
 * built-in table, and otherwise answers an empty string. GetServiceHost feeds that result to
 * GetURLHost.
 */
#include "foundation/ServiceURL.h"

#include <QUrl>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct ServiceDefault {
    const char* key;
    const char* url;
};

// Looked up by strcmp in table order, so the first entry with an equal key wins.
constexpr ServiceDefault kDefaults[] = {
    {kService_PTS, "https://api.partytymestreaming.com/v1/"},
    {kService_PTD, "https://www.partytymedownloads.com/"},
    {kService_KC, "https://api.karaokecloud.com/"},
    {kService_KCBanner, "https://banners.kcmedia.net/"},
    {kService_KCSongs, "https://kcsongfiles.net/"},
    {kService_Locker, "https://api.karaokelocker.com/"},
    {kService_Web, "https://www.sonvi.app/"},
    {kService_Analytics, "https://www.google-analytics.com/collect"},
    {kService_Update, "https://dl.dropboxusercontent.com/s/sonvi/"},
    {kService_CST, "https://www.chillsectran.com/"},
};

} // namespace

SuperString GetServiceBaseURL(const char* service) {
    if (!service) return SuperString();
    const std::string var = std::string("SONVI_URL_") + service;
    // An empty variable counts as unset: SONVI_URL_KC set to nothing still gives the KC table
    // entry.
    if (const char* env = std::getenv(var.c_str()); env && *env) {
        SuperString url;
        url.Set(env, kCFStringEncodingUTF8);
        return url;
    }
    for (const ServiceDefault& d : kDefaults)
        if (std::strcmp(d.key, service) == 0) return SuperString(d.url);
    return SuperString();
}

SuperString GetURLHost(const SuperString& url) {
    const QUrl parsed(url.q_str());
    QString host = parsed.host();
    if (host.isEmpty()) return SuperString();
    // QUrl::port() answers -1 when the URL names no port, so host h on port 8080 gives h:8080 and
    // a URL without a port gives the bare host.
    if (parsed.port() != -1) host += QStringLiteral(":") + QString::number(parsed.port());
    return SuperString(host);
}

SuperString GetServiceHost(const char* service) {
    return GetURLHost(GetServiceBaseURL(service));
}

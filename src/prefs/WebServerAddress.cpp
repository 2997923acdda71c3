/*
 * Builds the web server's URL from the local IPv4 addresses; port 0 takes the preferred port, or
 * 80 when there are no preferences.
 */
#include "prefs/WebServerAddress.h"

#include "files/SystemInfo.h"
#include "prefs/CPreferences.h"

SuperString Get_IPv4_Address(long port) {
    if (port == 0) {
        CPreferences* prefs = CPreferences::Get();
        port = prefs ? prefs->GetAs_SInt32("Web server port number") : 80;
    }
    return IPv4_ServerAddress(Get_IPv4_AddressVec(), port);
}

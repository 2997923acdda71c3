#pragma once
// The address singers' phones reach the web server at.

#include "foundation/SuperString.h"

// "http://<address>[:port]" from the first local address; empty when there is
// none. Port 0 is the preference "Web server port number"; 80 is not shown.
SuperString Get_IPv4_Address(long port);

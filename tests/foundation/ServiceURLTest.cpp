// Every online service's address comes from a base URL the environment can
// replace.

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/ServiceURL.h"

namespace {

TEST(ServiceURL, TheEnvironmentReplacesABaseURL) {
    EXPECT_EQ(GetServiceHost(kService_PTS), SuperString("api.partytymestreaming.com"));
    setenv("SONVI_URL_PTS", "http://127.0.0.1:8123/pts/", 1);
    EXPECT_EQ(GetServiceBaseURL(kService_PTS), SuperString("http://127.0.0.1:8123/pts/"));
    EXPECT_EQ(GetServiceHost(kService_PTS), SuperString("127.0.0.1:8123"));
    unsetenv("SONVI_URL_PTS");
    EXPECT_EQ(GetServiceBaseURL("NO_SUCH_SERVICE"), SuperString());
}

} // namespace

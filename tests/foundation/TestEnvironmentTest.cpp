#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// CTest hands each test the variables its program was registered with. They
// are one list property, and a list lost at a semicolon on its way through
// test discovery leaves only the first one: the tests then ran in the
// runner's locale and on whatever display it had.
TEST(TestEnvironment, EveryVariableItIsRegisteredWithReachesATest) {
    if (std::getenv("SONVI_RESOURCES") == nullptr)
        GTEST_SKIP() << "not run by CTest";
    struct Variable {
        const char* name;
        const char* value;
    };
    const Variable expected[] = {
        {"QT_QPA_PLATFORM", "offscreen"},
        {"LC_ALL", "C.UTF-8"},
        {"SONVI_WEB_LISTEN", "127.0.0.1:0"},
    };
    for (const Variable& v : expected) {
        const char* value = std::getenv(v.name);
        ASSERT_NE(value, nullptr) << v.name;
        EXPECT_STREQ(value, v.value) << v.name;
    }
    // One GStreamer registry for all tests, whatever home a test makes.
    const char* registry = std::getenv("GST_REGISTRY");
    ASSERT_NE(registry, nullptr);
    const std::string path = registry;
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "gst-registry.bin");
}

}  // namespace

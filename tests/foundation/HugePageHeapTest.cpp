#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/HugePageHeap.h"
#include "support/Sanitizers.h"

namespace {

struct Mapping {
    bool found = false;
    std::string name;  // "[heap]", a file, or empty for an anonymous mapping
    bool hugePages = false;
};

// The mapping that holds `address`, as /proc/self/smaps describes it.
Mapping MappingOf(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    Mapping mapping;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            if (inside) break;
            inside = start <= at && at < end;
            if (inside) {
                mapping.found = true;
                std::string field;
                for (int i = 0; i < 4 && head >> field; ++i) {
                }
                std::getline(head >> std::ws, mapping.name);
            }
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            mapping.hugePages = (line + " ").find(" hg ") != std::string::npos;
        }
    }
    return mapping;
}

} // namespace

// A block that came from a mapping of its own would be given back with its
// advice; a reservation that never ended would keep every large buffer in
// the heap, its memory never given back.
TEST(HugePageHeap, WhatIsMadeDuringTheReservationLiesInAdvisedHeapAndLargeBuffersMapApartAfterIt) {
#if SONVI_TEST_SANITIZED
    GTEST_SKIP() << "a sanitizer's allocator replaces the heap";
#endif
    const size_t advised = ReserveHugePageHeap(size_t(64) << 20);
    ASSERT_GE(advised, size_t(32) << 20);

    // 16 MB of small objects, as a library's songs come.
    std::vector<std::unique_ptr<char[]>> made;
    for (int i = 0; i < 8192; ++i) made.emplace_back(new char[2048]);
    for (const char* object : {made[4096].get(), made.back().get()}) {
        const Mapping mapping = MappingOf(object);
        ASSERT_TRUE(mapping.found);
        EXPECT_EQ(mapping.name, "[heap]");
        EXPECT_TRUE(mapping.hugePages);
    }

    EndHugePageHeap();
    std::unique_ptr<char[]> buffer(new char[size_t(8) << 20]);
    const Mapping mapping = MappingOf(buffer.get());
    ASSERT_TRUE(mapping.found);
    EXPECT_NE(mapping.name, "[heap]");
}

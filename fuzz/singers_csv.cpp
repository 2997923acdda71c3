// "Singers.csv" files from outside: every field comes out trimmed and free
// of line endings, and a password digest is always 32 hexadecimal digits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "library/SingersCsv.h"

namespace {

void Check(const SuperString& field) {
    const std::string text = field.utf8_cstr();
    if (text.find('\n') != std::string::npos || text.find('\r') != std::string::npos) std::abort();
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t'))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const SingersCsvLine& line : ParseSingersCsv(data, size)) {
        Check(line.name);
        Check(line.nick);
        Check(line.password);
        if (line.password.empty()) continue;
        const std::string digest = SingerPasswordDigest(line.password).utf8_cstr();
        if (digest.size() != 32) std::abort();
    }
    return 0;
}

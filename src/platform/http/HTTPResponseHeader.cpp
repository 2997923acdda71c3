/*
 * Parses response header lines as they arrive: a status line starts a new header, field lines
 * gather in i_current, and a blank line copies them and the status into the completed pair the
 * getters answer, which stays until the next header completes.
 */
#include "platform/http/HTTPResponseHeader.h"

#include <cstdlib>

namespace {

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(begin, end - begin);
}

} // namespace

void HTTPResponseHeader::AddLine(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        i_inHeaderB = true;
        i_current.clear();
        i_currentStatus = 0;
        const size_t space = line.find(' ');
        if (space != std::string::npos && space + 1 < line.size()) {
            // "HTTP/1.1 200 OK" reads 200 from after the first space; a missing or out-of-range
            // number leaves 0.
            const long status = std::strtol(line.c_str() + space + 1, nullptr, 10);
            if (status > 0 && status < 1000) i_currentStatus = int(status);
        }
        return;
    }
    // Trailers, or text before any status line.
    if (!i_inHeaderB) return;
    if (line.empty()) {
        i_inHeaderB = false;
        i_status = i_currentStatus;
        i_fields = i_current;
        i_completeB = true;
        return;
    }
    if (line[0] == ' ' || line[0] == '\t') {
        // A folded line continues the field before it.
        if (!i_current.empty()) i_current.back().second += " " + Trim(line);
        return;
    }
    const size_t colon = line.find(':');
    // Lines without a colon, or with nothing before it, are dropped.
    if (colon == std::string::npos || colon == 0) return;
    i_current.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
}

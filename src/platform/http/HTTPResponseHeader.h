#pragma once
// The header of an HTTP response read line by line, as the server sent it.
// A status line starts a response over (an interim answer or a redirect
// comes before the final one); a blank line completes it. The text is the
// server's: nothing in it is trusted.

#include <string>
#include <utility>
#include <vector>

using HTTPHeaderFields = std::vector<std::pair<std::string, std::string>>;

class HTTPResponseHeader {
public:
    // One line, with or without its line end.
    void AddLine(std::string line);

    // A header has been completed; status and fields are the last complete one's.
    bool IsComplete() const { return i_completeB; }
    int Status() const { return i_status; }
    const HTTPHeaderFields& Fields() const { return i_fields; }

private:
    bool i_inHeaderB = false;
    int i_currentStatus = 0;
    HTTPHeaderFields i_current;
    bool i_completeB = false;
    int i_status = 0;
    HTTPHeaderFields i_fields;
};

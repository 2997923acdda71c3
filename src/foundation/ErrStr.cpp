/*
 * Turns numeric error codes into readable texts. Negative status codes and the one positive code
 * 305 are looked up in a fixed table by linear search; positive POSIX numbers take the system's
 * description from strerrordesc_np. ErrStr and UnixErrStr differ only in which lookup they use,
 * and both pass the result to Join, which writes the message or, when there is none, the number,
 * with the label in front. UnixErrToStr chooses the lookup by the sign of the code.
 */
#include "foundation/ErrStr.h"

#include <cstring>
#include <string>

namespace {

// One table row: a code and its fixed English message.
struct ErrRow {
    int code;
    const char* message;
};

// The codes this system reports or meets; one message each.
const ErrRow kErrRows[] = {
    {-1, "Generic failure"},
    {-2, "Internal check failed"},
    {-16, "A queued element is still running"},
    {-27, "The operation was aborted"},
    {-28, "The file is not open"},
    {-33, "The directory is full"},
    {-34, "The disk is full"},
    {-35, "No such volume"},
    {-36, "Input/output error"},
    {-37, "Bad file or volume name"},
    {-38, "The file is not open"},
    {-39, "End of file"},
    {-40, "Position before the start of the file"},
    {-41, "Out of memory"},
    {-42, "Too many files open"},
    {-43, "File or folder not found"},
    {-44, "The disk is write-protected"},
    {-45, "The file is locked"},
    {-46, "The volume is locked"},
    {-47, "The file is busy"},
    {-48, "A file with that name already exists"},
    {-49, "The file is already open for writing"},
    {-50, "Bad parameter"},
    {-51, "Bad file reference"},
    {-53, "The volume is not mounted"},
    {-54, "Permission denied for this access"},
    {-61, "Writing is not permitted"},
    {-108, "Not enough memory"},
    {-120, "Folder not found"},
    {-121, "Too many working folders open"},
    {-128, "Cancelled by the user"},
    {-600, "Process not found"},
    {-613, "Stopped"},
    {-614, "The timer keeps firing"},
    {-615, "Keep running"},
    {-617, "Thread error"},
    {-1000, "The URL is not valid"},
    {-1001, "The request timed out"},
    {-1002, "The URL's scheme is not supported"},
    {-1003, "The server could not be found"},
    {-1004, "Could not connect to the server"},
    {-1005, "The network connection was lost"},
    {-1007, "Too many redirects"},
    {-1011, "The server's answer could not be read"},
    {-1200, "SSL Certificate Error"},
    {-1753, "The script failed"},
    {-2111, "Relative paths are not allowed here"},
    {-2149, "When downloading, did not receive all data."},
    {-2230, "Too large for what it is"},
    {-3162, "Network Host has no data at all (kOTNoDataErr)"},
    {-3203, "The wait was interrupted"},
    {-5000, "Access denied"},
    {-5361, "Unexpected exception"},
    {-20002, "Bad array index"},
    {-29276, "Not permitted in this context"},
    {-29295, "The object was deleted"},
    {-29296, "Timed out"},
    {-29298, "Insufficient resources"},
    {-30365, "Could not connect to server. The server may be offline. Are you connected to the Internet?"},
    {-30393, "Network Timeout"},
    {305, "Bad URL"},
};

// When a message exists, the label "Open" and code -43 give "Open: “File or folder not found”"; a
// code with no message, such as 7 with ErrStr, gives "Open: 7". An empty label leaves only the
// message or only the number.
SuperString Join(const SuperString& label, const char* message, int err) {
    SuperString text;
    if (message) {
        if (label.empty())
            text.Set(message, kCFStringEncodingUTF8);
        else
            text.Set((std::string(label.utf8_cstr()) + ": \u201C" + message + "\u201D").c_str(),
                     kCFStringEncodingUTF8);
    } else if (label.empty()) {
        text.ssprintf("%d", err);
    } else {
        text.ssprintf("%s: %d", label.utf8_cstr(), err);
    }
    return text;
}

// The system's text of a POSIX error number; null for numbers it does not know.
const char* PosixErrToStr(int err) {
    // Zero and negative numbers never reach the system lookup.
    return err > 0 ? strerrordesc_np(err) : nullptr;
}

} // namespace

// Linear search; the first row with the code wins, and a code missing from the table gives null.
const char* MacErrToStr(int err) {
    for (const ErrRow& row : kErrRows)
        if (row.code == err) return row.message;
    return nullptr;
}

SuperString ErrStr(const SuperString& label, int err) {
    return Join(label, MacErrToStr(err), err);
}

SuperString UnixErrStr(const SuperString& label, int err) {
    return Join(label, PosixErrToStr(err), err);
}

const char* UnixErrToStr(int err) {
    // Positive codes go to the POSIX lookup, so the table's row for 305 is reached only through
    // MacErrToStr and ErrStr.
    return err > 0 ? PosixErrToStr(err) : MacErrToStr(err);
}

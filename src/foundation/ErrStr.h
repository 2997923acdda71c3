#pragma once
// Texts of status codes: the Mac-style codes of the system and POSIX error
// numbers.

#include "foundation/SuperString.h"

// "label: “message”" when the code has a known message, else "label: code";
// only the message or the number when the label is empty.
SuperString ErrStr(const SuperString& label, int err);
// As ErrStr, with the system's texts of POSIX error numbers.
SuperString UnixErrStr(const SuperString& label, int err);
// The text of an error code (POSIX numbers above 0, status codes below), or
// null when there is none.
const char* UnixErrToStr(int err);
// The message of a status code, or null when the table has none.
const char* MacErrToStr(int err);

#pragma once
// Assertions never stop the program: a failed check is reported and the code
// after it runs on.

bool AssertAlert(const char* condition, const char* file, long line, bool noThrow = true);

#define SS_ASSERT(cond)                                                                                      \
    do {                                                                                                     \
        if (!(cond)) AssertAlert(#cond, __FILE__, __LINE__, true);                                           \
    } while (0)

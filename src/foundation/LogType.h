#pragma once
// The kinds of logging the user can switch; kind 0 is the master switch.

enum LogType : int {
    kLogType_Enable = 0,     // "Enable Logging"
    kLogType_Threads = 1,    // "Log Threads"
    kLogType_Networking = 2, // "Log Networking"
    kLogType_Memory = 3,     // "Log Memory"
    kLogType_NUM = 4,
};

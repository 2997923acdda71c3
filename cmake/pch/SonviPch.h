// The precompiled header of the libraries: the heavy standard and Qt headers
// that nearly every file reads. Treated as a system header so that g++ keeps
// its warnings about their insides to itself, as it does without the
// precompiled header.
#pragma GCC system_header

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QString>

#pragma once
// A point of 32-bit coordinates: a view's scroll position.

#include "platform/cf/CFBase.h"

struct PointS32 {
    SInt32 v;
    SInt32 h;
};

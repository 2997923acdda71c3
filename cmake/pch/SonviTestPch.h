// The precompiled header of the test programs: the libraries' one and
// GoogleTest.
#pragma GCC system_header

#include "SonviPch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#pragma once
// The whole CoreFoundation stand-in.

#include "platform/cf/CFBase.h"
#include "platform/cf/CFString.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFURL.h"
#include "platform/cf/CFLocale.h"
#include "platform/cf/CFDate.h"
#include "platform/cf/CFTimeZone.h"
#include "platform/cf/CFDateFormatter.h"
#include "platform/cf/CFRangeObj.h"

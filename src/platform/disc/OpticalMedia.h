#pragma once
// Optical drives and media through udev. A registry entry is a udev device;
// "whole media" are block devices of type "disk", and a CD is a whole medium
// whose drive reports CD media.

#include <sys/types.h>

#include <vector>

#include "foundation/SuperString.h"

struct udev_device;
using io_object_t = udev_device*;
using io_service_t = udev_device*;

// Releases an entry answered by the functions below; null is ignored.
void IOObjectRelease(io_object_t entry);

// Whether the entry is a whole medium; sets *isCD when it is a whole CD.
bool IsWholeMedia(io_object_t entry, bool* isCD);
// Whether the whole medium the entry lies on (the entry or one of its
// parents) is a CD.
bool IsOnWholeMedia(io_object_t entry);
// The entry of a device ("sr0" or "/dev/sr0") when it lies on a whole CD,
// else null. The caller releases it.
io_service_t Get_CD_ServiceObject(const SuperString& bsdName);

struct OpticalDriveInfo {
    SuperString bsdName; // "sr0"
    SuperString devNode; // "/dev/sr0"
    dev_t devNum = 0;
    bool hasMedia = false;
    bool isCD = false;
    int audioTracks = 0;
    int dataTracks = 0;
};

// The optical drives udev knows of; empty without udev or drives.
std::vector<OpticalDriveInfo> ListOpticalDrives();
// Tests stand in for the drives udev would list (null: udev again); answers
// the previous lister.
using OpticalDriveLister = std::vector<OpticalDriveInfo> (*)();
OpticalDriveLister SetOpticalDriveLister(OpticalDriveLister lister);

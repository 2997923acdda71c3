#pragma once
// The desktop's services over D-Bus, with their stand-ins where no bus or
// service answers: ejecting a medium and showing an item in the file manager.
// Both block; call them off the main thread.

#include "foundation/SuperString.h"

// Unmounts the device's file system and ejects its drive through UDisks2;
// without UDisks2 asks the device itself to eject (CD drives). 0 or a status.
int EjectDevice(const SuperString& devNode);

// Shows the item selected in the file manager through the FileManager1
// service: 0, or -1 when no such service answers on the session bus.
int ShowItemsThroughFileManager(const SuperString& path);

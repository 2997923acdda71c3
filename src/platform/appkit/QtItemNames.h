#pragma once
// Dialog items and browser controls are found in Qt forms by object name:
// item n is the widget named "id_" and n in two digits ("id_05"), an indexed
// item "id_" with the index and the item in two digits each ("id_0305").

#include <QObject>

#include "foundation/SuperString.h"

// The item number of a name, and through index (may be null) the index of a
// four-digit one, of which only the second digit counts. -1 without the
// "id_" prefix; 0 without digits.
short CWindow_QtNameToItem(const SuperString& name, int* index);
// True only the first time it is asked about an object (its property
// "inittedB" remembers), so that signals are connected once per widget.
bool QtButtonNeedsInitting(QObject* object);

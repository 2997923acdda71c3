/*
 * Parses item numbers out of "id_" object names and marks each object the first time it is asked
 * about, through a dynamic property.
 */
#include "platform/appkit/QtItemNames.h"

#include <QVariant>

#include <cstdlib>
#include <string>

short CWindow_QtNameToItem(const SuperString& name, int* index) {
    std::string rest = name.std_str();
    if (rest.compare(0, 3, "id_") != 0) return -1;
    rest.erase(0, 3);
    // For "id_0305", index gets rest[1], 3, and the item parses from "05" as 5.
    if (rest.size() == 4) {
        if (index) *index = rest[1] - '0';
        rest.erase(0, 2);
    }
    return short(std::atoi(rest.c_str()));
}

bool QtButtonNeedsInitting(QObject* object) {
    if (!object || object->property("inittedB").toBool()) return false;
    object->setProperty("inittedB", true);
    return true;
}

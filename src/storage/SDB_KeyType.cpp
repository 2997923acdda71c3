#include "storage/SDB_KeyType.h"

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"

namespace {

struct KeyName {
    SDB_KeyType type;
    const char* name;
    UInt32 key;
};

const KeyName kNames[] = {
    {kSDB_Key_Date, "Date", FourCC("Date")},   {kSDB_Key_TimesSung, "Times Sung", FourCC("tsng")},
    {kSDB_Key_Bio, "Bio", FourCC("Bio ")},     {kSDB_Key_Pitch, "Pitch", FourCC("PICH")},
    {kSDB_Key_Tempo, "Tempo", FourCC("TMPO")}, {kSDB_Key_Rating, "Rating", FourCC("rtng")},
    {kSDB_Key_Label, "Label", FourCC("colr")},
};

} // namespace

SDB_KeyType KeyType_String_to_SDB(CFStringRef key) {
    if (!key) return kSDB_Key_None;
    const std::string name = SuperString(key).utf8_cstr();
    for (const KeyName& entry : kNames)
        if (name == entry.name) return entry.type;
    if (name.size() != 4) return kSDB_Key_None;
    const UInt32 code = (UInt32(UInt8(name[0])) << 24) | (UInt32(UInt8(name[1])) << 16) |
                        (UInt32(UInt8(name[2])) << 8) | UInt32(UInt8(name[3]));
    return KeyType_CM_To_SDB(code);
}

SDB_KeyType KeyType_CM_To_SDB(UInt32 key) {
    for (const KeyName& entry : kNames)
        if (entry.key == key) return entry.type;
    return kSDB_Key_None;
}

UInt32 KeyType_SDB_to_CM(SDB_KeyType type) {
    for (const KeyName& entry : kNames)
        if (entry.type == type) return entry.key;
    AssertAlert("0", __FILE__, __LINE__);
    return FourCC("xxxx");
}

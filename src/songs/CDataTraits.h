#pragma once
// Key traits: for every four-character metadata key its value type, how its
// column looks in the lists, its behaviour flags, its default value and a
// few conversions. CMetaManager keeps one descriptor per key for the run.

#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "foundation/RGBColor.h"
#include "songs/CData.h"

class QMenu;

// Behaviour flags of a key.
enum : UInt32 {
    kTrait_Editable = 0x0001,
    kTrait_Searchable = 0x0002,
    kTrait_Popup = 0x0004,
    kTrait_InLibrary = 0x0010,
    kTrait_InTags = 0x0020,
    kTrait_InFileName = 0x0040,
    kTrait_InMetaFile = 0x0080,
    kTrait_Internal = 0x0100,
    kTrait_Optional = 0x0200,
    kTrait_NotIndexed = 0x0400,
    kTrait_Multiline = 0x0800,
    kTrait_KeepInMeta = 0x1000,
    kTrait_NumericFont = 0x2000,
};

// Cell kinds of a list column.
constexpr OSType kDataBrowserTextType = 0x74657874;      // 'text'
constexpr OSType kDataBrowserCheckboxType = 0x63686278;  // 'chbx'
constexpr OSType kDataBrowserDateTimeType = 0x64617465;  // 'date'
constexpr OSType kDataBrowserPopupMenuType = 0x6D656E75; // 'menu'
constexpr OSType kDataBrowserCustomType = 0x3F3F3F3F;    // '????'
// Column property flags.
constexpr UInt32 kDataBrowserPropertyIsEditable = 0x1;
constexpr UInt32 kDataBrowserRelativeDateTime = 0x100;
constexpr UInt32 kDataBrowserListViewDefaultColumnFlags = 0x70000; // selection column, movable, sortable

// Font record of a list column. just: 0 natural, -1 right, -2 left.
struct ControlFontStyleRec {
    SInt16 flags = 0;
    SInt16 font = 0;
    SInt16 size = 0;
    SInt16 style = 0;
    SInt16 mode = 0;
    SInt16 just = 0;
    RGBColor foreColor = {0, 0, 0};
    RGBColor backColor = {0, 0, 0};
};
constexpr SInt16 kTextJustRight = -1;
constexpr SInt16 kTextJustLeft = -2;

struct ControlButtonContentInfo {
    SInt16 contentType = 0;
    void* content = nullptr;
};

struct DataBrowserPropertyDesc {
    UInt64 propertyID = 0;
    OSType propertyType = kDataBrowserTextType;
    UInt32 propertyFlags = 0;
};

struct DataBrowserListViewHeaderDesc {
    UInt32 version = 0;
    UInt16 minimumWidth = 0;
    UInt16 maximumWidth = 0;
    SInt16 titleOffset = 0;
    CFStringRef titleString = nullptr; // retained by the traits
    UInt16 initialOrder = 1;
    ControlFontStyleRec btnFontStyle;
    ControlButtonContentInfo btnContentInfo;
};

// The column description the data browser copies when it inserts a column.
struct DataBrowserListViewColumnDesc {
    DataBrowserPropertyDesc propertyDesc;
    DataBrowserListViewHeaderDesc headerBtnDesc;
};

// The list's default font record: flags 0x02C4, font 1, the browser font size.
void CDataTraits_GetFontStyle(ControlFontStyleRec* recP);

class CDataTraits {
public:
    explicit CDataTraits(UInt32 key);
    virtual ~CDataTraits();
    CDataTraits(const CDataTraits&) = delete;
    CDataTraits& operator=(const CDataTraits&) = delete;

    // A new value of the key's type holding the CF value, or the key's
    // default for null; count 1, no owner. Null when none can be made.
    CData* NewCData(CFTypeRef value);
    // False for a null value.
    bool IsDefaultValue(CData* valueP);
    bool IsDefaultValue(CFTypeRef value);
    // The default value, made on first use and kept; null when none can be made.
    CData* GetDefaultValue();
    // The lists draw an icon before the text of these keys.
    bool HasIcon() const;
    // Default width from the minimum, minimum 15, numeric font.
    void AdjustWidths();

    UInt32 GetKey() const { return static_cast<UInt32>(i_desc.propertyDesc.propertyID); }
    CData::ValType GetType() const { return i_type; }
    const DataBrowserListViewColumnDesc& GetDesc() const { return i_desc; }
    SuperString GetTitle() const { return SuperString(i_desc.headerBtnDesc.titleString); }
    UInt16 GetDefaultWidth() const { return i_defaultWidth; }
    void SetDefaultWidth(UInt16 width) { i_defaultWidth = width; }
    UInt32 GetFlags() const { return i_flags; }
    bool HasFlag(UInt32 flag) const { return (i_flags & flag) != 0; }

    // Popup menus.
    virtual short GetMenuID();
    virtual QMenu* GetMenu(bool enableAll);
    virtual UInt16 ValueToMenuItem(long value);
    virtual long MenuItemToValue(UInt16 item);
    // The text of the 1-based item of the key's menu.
    virtual SuperString GetMenuItemString(UInt16 item);
    virtual bool IsValid_AsInteger(long value);
    virtual long Validate(long value);
    // Text typed into a cell, as it is stored.
    virtual SuperString ConvertEditStr(const SuperString& text);
    virtual long DefaultInteger();
    virtual SuperString DefaultString();
    virtual double DefaultFloat();
    // The text form of integer values.
    virtual SuperString UpdateStr(long value);
    virtual SuperString UpdateStr(float value);

    // Fills the registry at start-up.
    static void PreAllocate(std::vector<UInt32>& keys, std::map<UInt32, CDataTraits*>& map);

    // The song-file layer makes file values from their dictionary form.
    using FileValueMaker = std::function<CData*(UInt32 key, CFDictionaryRef dict)>;
    static void SetFileValueMaker(FileValueMaker maker);

protected:
    void SetTitle(const SuperString& title);
    // Settings of the keys with classes of their own.
    void Setup(UInt32 key, CData::ValType type, UInt32 flags, OSType cell, UInt16 maxWidth, SInt16 just,
               const SuperString& title);

    CData* i_defaultP = nullptr;
    CData::ValType i_type = CData::ValType_STRING;
    DataBrowserListViewColumnDesc i_desc;
    UInt16 i_defaultWidth = 0;
    UInt32 i_flags = 0;
    SuperString i_defaultStr;
    long i_defaultInt = 0;
    double i_defaultFloat = 0;

private:
    std::mutex i_defaultMutex;
};

class CDataTraits_SongID : public CDataTraits {
public:
    CDataTraits_SongID();
};

class CDataTraits_MissingCheck : public CDataTraits {
public:
    CDataTraits_MissingCheck();
};

class CDataTraits_VocalChannelPop : public CDataTraits {
public:
    CDataTraits_VocalChannelPop();
    short GetMenuID() override { return 212; }
    UInt16 ValueToMenuItem(long value) override;
    long MenuItemToValue(UInt16 item) override;
    SuperString GetMenuItemString(UInt16 item) override;
    bool IsValid_AsInteger(long value) override;
    long Validate(long value) override;
};

class CDataTraits_PitchPop : public CDataTraits {
public:
    CDataTraits_PitchPop();
    short GetMenuID() override { return 201; }
    UInt16 ValueToMenuItem(long value) override;
    long MenuItemToValue(UInt16 item) override;
    SuperString GetMenuItemString(UInt16 item) override;
    bool IsValid_AsInteger(long value) override;
    long Validate(long value) override;
};

class CDataTraits_LabelPop : public CDataTraits {
public:
    CDataTraits_LabelPop();
    short GetMenuID() override { return 196; }
    UInt16 ValueToMenuItem(long value) override;
    long MenuItemToValue(UInt16 item) override;
    SuperString GetMenuItemString(UInt16 item) override;
    bool IsValid_AsInteger(long value) override;
    long Validate(long value) override;
    // The colour of label 0..7 (0 is black: no label); darker in dark mode.
    static RGBColor GetLabelColor(long label);
};

class CDataTraits_Slip : public CDataTraits {
public:
    CDataTraits_Slip();
};

class CDataTraits_GraphicChannelsPop : public CDataTraits {
public:
    CDataTraits_GraphicChannelsPop();
    short GetMenuID() override { return 218; }
    UInt16 ValueToMenuItem(long value) override;
    long MenuItemToValue(UInt16 item) override;
    SuperString GetMenuItemString(UInt16 item) override;
    bool IsValid_AsInteger(long value) override;
};

class CDataTraits_Duration : public CDataTraits {
public:
    CDataTraits_Duration();
    SuperString UpdateStr(long value) override;
    using CDataTraits::UpdateStr;
};

class CDataTraits_Start : public CDataTraits {
public:
    CDataTraits_Start();
    SuperString UpdateStr(long value) override;
    using CDataTraits::UpdateStr;
};

class CDataTraits_Track : public CDataTraits {
public:
    CDataTraits_Track();
    SuperString UpdateStr(long value) override;
    using CDataTraits::UpdateStr;
};

class CDataTraits_Singer_SMS_Carrier : public CDataTraits {
public:
    CDataTraits_Singer_SMS_Carrier();
    short GetMenuID() override { return 177; }
    UInt16 ValueToMenuItem(long value) override;
    long MenuItemToValue(UInt16 item) override;
    bool IsValid_AsInteger(long value) override;
    long Validate(long value) override;

protected:
    explicit CDataTraits_Singer_SMS_Carrier(UInt32 key, const char* title);
};

class CDataTraits_Singer_SMS_Region : public CDataTraits_Singer_SMS_Carrier {
public:
    CDataTraits_Singer_SMS_Region();
    short GetMenuID() override { return 176; }
};

class CDataTraits_ProducerDict : public CDataTraits {
public:
    CDataTraits_ProducerDict();
};

class CDataTraits_MediaStreamDict : public CDataTraits {
public:
    CDataTraits_MediaStreamDict();
};

class CDataTraits_CavsData : public CDataTraits {
public:
    CDataTraits_CavsData();
};

class CDataTraits_CavsType : public CDataTraits {
public:
    CDataTraits_CavsType();
};

class CDataTraits_CopyMetaFlags : public CDataTraits {
public:
    CDataTraits_CopyMetaFlags();
};

class CDataTraits_Price : public CDataTraits {
public:
    CDataTraits_Price();
};

class CDataTraits_PurchaseCode : public CDataTraits {
public:
    CDataTraits_PurchaseCode();
};

// Times in 1/300 s shown and edited as time codes.
class CDataTraits_TimeCode : public CDataTraits {
public:
    SuperString ConvertEditStr(const SuperString& text) override;
    SuperString UpdateStr(long value) override;
    using CDataTraits::UpdateStr;

protected:
    CDataTraits_TimeCode(UInt32 key, const char* title);
};

class CDataTraits_TrimStart : public CDataTraits_TimeCode {
public:
    CDataTraits_TrimStart();
};

class CDataTraits_TrimEnd : public CDataTraits_TimeCode {
public:
    CDataTraits_TrimEnd();
};

class CDataTraits_Size : public CDataTraits {
public:
    CDataTraits_Size();
    SuperString UpdateStr(long value) override;
    using CDataTraits::UpdateStr;
};

// The registry of key traits, from the "metadata traits" step of start-up to
// the matching step of shutdown. Every pre-allocated key has its descriptor
// from start-up on; a key met later (from a file, a store's customer fields)
// is added on first use, which may happen on any thread, hence the lock.
class CMetaManager {
public:
    static void PreAllocate();
    static void PostDispose();
    // Never null; made and registered on first use.
    static CDataTraits* GetTraits(UInt32 key);
    static bool FindTraits(UInt32 key, std::map<UInt32, CDataTraits*>::iterator* out = nullptr);
    static CMetaManager* Get() { return s_MetaManagerP; }

    std::map<UInt32, CDataTraits*> i_traitsMap;
    // Guards the map's shape; descriptors themselves are never removed
    // before shutdown, so one found stays valid without it.
    std::shared_mutex i_traitsMutex;
    // Every pre-allocated key, ordered by column title.
    std::vector<UInt32> i_allKeys;
    // The keys that may be shown as columns, in the same order.
    std::vector<UInt32> i_columnKeys;

private:
    CMetaManager();
    ~CMetaManager();

    static CMetaManager* s_MetaManagerP;
};

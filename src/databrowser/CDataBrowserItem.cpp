/*
 * Keeps, for one item of a data browser, a cache of cell values keyed by property, and lets a data
 * source fill it and the browser read it back. Each SetValue fetches the current property's
 * dictionary through CopyPropertyDict and writes one or more typed forms into it, and each GetAs_
 * or CopyAs_ accessor reads one form back through PropertyDict. GetItemData answers from the cache
 * when it can, else asks the data source of the sources or tracks browser, which stores its answer
 * here. Menus are kept as IDs and turned back into menus by the MenuFinder installed with
 * SetMenuFinder.
 */
#include "databrowser/CDataBrowserItem.h"

#include <QMenu>

#include <climits>
#include <string>

#include "browser/QBrowserWindow.h"
#include "databrowser/CDB_ListHooks.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserCallbacks.h"
#include "databrowser/CModelCell.h"
#include "foundation/AssertAlert.h"
#include "foundation/SS_TimeType.h"
#include "library/CSongDatabase.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CDataTraits.h"

namespace {

// Null until SetMenuFinder runs; until then GetAs_Menu and the traits path of GetPopup give null.
CDataBrowserItem::MenuFinder s_menuFinder = nullptr;

// The number after the last "_" of a menu's object name ("menu_211").
short MenuIDOf(QMenu* menu) {
    // A null menu, a name without "_", or a suffix that is not a number all give 0; "menu_211"
    // gives 211.
    if (!menu) return 0;
    const QString name = menu->objectName();
    const int at = name.lastIndexOf(QLatin1Char('_'));
    bool ok = false;
    const int id = at < 0 ? 0 : name.mid(at + 1).toInt(&ok);
    return ok ? short(id) : 0;
}

// Digits only, as a number that fits 32 signed bits: longer runs of digits
// are texts (a catalogue number, a phone number), not numbers.
bool DigitsToSInt32(const SuperString& text, SInt32* out) {
    // IsNumeric is checked first, so every byte below is a digit and c - '0' lies in 0..9.
    if (!text.IsNumeric()) return false;
    long long value = 0;
    for (unsigned char c : text.utf8()) {
        value = value * 10 + (c - '0');
        // Stops as soon as the running value passes INT_MAX, so "2147483647" is accepted and
        // "2147483648" is refused before the long long could grow further.
        if (value > INT_MAX) return false;
    }
    *out = SInt32(value);
    return true;
}

SuperString Decimal(long long value) {
    return SuperString(std::to_string(value).c_str());
}

} // namespace

// A zero property or zero value stores nothing, so the record starts with an empty cache;
// GetDataBrowserItem relies on this by passing 0, 0.
CDataBrowserItem::CDataBrowserItem(unsigned long itemID, unsigned long property, int value)
    : i_itemID(itemID), i_property(property) {
    if (!property || !value) return;
    // FindTraits is asked first so that GetTraits is only called for a property that has traits.
    CDataTraits* traits = CData::FindTraits(UInt32(property)) ? CData::GetTraits(UInt32(property)) : nullptr;
    if (traits && traits->GetType() == CData::ValType_BOOL)
        SetValue(static_cast<unsigned short>(value));
    else
        SetValue(value);
}

// The copy and the original share one cache, so a SetValue through either is seen by both; state
// bits and the tree row are copied by value.
CDataBrowserItem::CDataBrowserItem(const CDataBrowserItem& other)
    : i_itemID(other.i_itemID), i_property(other.i_property), i_itemState(other.i_itemState),
      i_propDict(other.i_propDict.Get(), true), i_treeItemP(other.i_treeItemP) {}

CDataBrowserItem::~CDataBrowserItem() {
    i_treeItemP = nullptr;
}

void CDataBrowserItem::Init(unsigned long itemID, unsigned long property) {
    i_itemID = itemID;
    i_property = property;
    i_itemState = 0;
    i_treeItemP = nullptr;
}

void CDataBrowserItem::SetMenuFinder(MenuFinder finder) {
    s_menuFinder = finder;
}

// ---------------------------------------------------------------------------
// Storing

void CDataBrowserItem::SetValue(bool value) {
    // true writes bool true, button 1 and string "1"; false writes false, 0 and "0".
    CCFDictionary dict(CopyPropertyDict());
    dict.SetValue("bool", value);
    dict.SetValue("theme button", short(value ? 1 : 0));
    dict.SetValue("string", value ? "1" : "0");
}

// Any non-zero value counts as true: 2 writes bool true, button 2 and string "2".
void CDataBrowserItem::SetValue(unsigned short value) {
    CCFDictionary dict(CopyPropertyDict());
    dict.SetValue("bool", value != 0);
    dict.SetValue("theme button", short(value));
    dict.SetValue("string", Decimal(value));
}

void CDataBrowserItem::SetValue(int value) {
    CCFDictionary dict(CopyPropertyDict());
    dict.SetValue("SInt32", value);
    // For a tree row GetPlayListItem is null, so the button type is -1 and the string is written.
    const short button = ButtonControlType();
    if (button != kCDB_Button_Popup && button != kCDB_Button_ValuePopup)
        dict.SetValue("string", Decimal(value));
}

void CDataBrowserItem::SetValue(CFStringRef text) {
    CCFDictionary dict(CopyPropertyDict());
    // A null text is stored as an empty string.
    const SuperString value(text ? text : CFSTR(""));
    dict.SetValue("string", value);
    SInt32 number = 0;
    // "0042" also stores SInt32 42; "12a" or a number above INT_MAX stores only the string, and an
    // SInt32 written earlier stays.
    if (DigitsToSInt32(value, &number)) dict.SetValue("SInt32", int(number));
}

void CDataBrowserItem::SetValue(CFDateRef date) {
    CCFDictionary dict(CopyPropertyDict());
    // The property's dictionary is already in the cache when a null date returns here, so
    // HasProperty is true afterwards even though nothing was written.
    if (!date) return;
    dict.SetValue("date time", CFTypeRef(date));
    // The text form uses the short date and short time styles.
    dict.SetValue("string", SuperString(CFStringCreateWithDate(date, kCFDateFormatterShortStyle,
                                                               kCFDateFormatterShortStyle),
                                        false));
}

void CDataBrowserItem::SetValue(QMenu* menu) {
    CCFDictionary dict(CopyPropertyDict());
    // Only the ID is kept; GetAs_Menu hands it to the menu finder to get a menu back.
    dict.SetValue("menu", MenuIDOf(menu));
}

// ---------------------------------------------------------------------------
// Reading

CFDictionaryRef CDataBrowserItem::PropertyDict() const {
    if (!i_propDict.Get()) return nullptr;
    // The key is the property's four characters; a value under that key that is not a dictionary
    // counts as absent.
    CFTypeRef value = CFDictionaryGetValue(i_propDict.Get(), OSTypeToString(UInt32(i_property)).ref());
    return value && CFGetTypeID(value) == CFDictionaryGetTypeID() ? static_cast<CFDictionaryRef>(value)
                                                                  : nullptr;
}

SuperString CDataBrowserItem::GetAs_String() const {
    CFDictionaryRef dict = PropertyDict();
    // "-" marks a property that is not cached at all, while an empty string below means cached
    // without a text form.
    if (!dict) return SuperString("-");
    CFTypeRef value = CFDictionaryGetValue(dict, CFSTR("string"));
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return SuperString();
    return SuperString(static_cast<CFStringRef>(value));
}

SInt32 CDataBrowserItem::GetAs_SInt32() const {
    CFDictionaryRef dict = PropertyDict();
    CFTypeRef value = dict ? CFDictionaryGetValue(dict, CFSTR("SInt32")) : nullptr;
    SInt32 number = 0;
    if (value && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &number);
    return number;
}

bool CDataBrowserItem::GetAs_Bool() const {
    CFDictionaryRef dict = PropertyDict();
    CFTypeRef value = dict ? CFDictionaryGetValue(dict, CFSTR("bool")) : nullptr;
    return value && CFGetTypeID(value) == CFBooleanGetTypeID() &&
           CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

UInt16 CDataBrowserItem::GetAs_ButtonValue() const {
    CFDictionaryRef dict = PropertyDict();
    CFTypeRef value = dict ? CFDictionaryGetValue(dict, CFSTR("theme button")) : nullptr;
    SInt16 number = 0;
    if (value && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt16Type, &number);
    // Read as a signed 16-bit number and then reinterpreted, so a stored -1 comes back as 65535.
    return UInt16(number);
}

CFDateRef CDataBrowserItem::CopyAs_Date() const {
    CFDictionaryRef dict = PropertyDict();
    CFTypeRef value = dict ? CFDictionaryGetValue(dict, CFSTR("date time")) : nullptr;
    if (!value || CFGetTypeID(value) != CFDateGetTypeID()) return nullptr;
    // Retained for the caller, who must release the date.
    CFRetain(value);
    return static_cast<CFDateRef>(value);
}

QMenu* CDataBrowserItem::GetAs_Menu() const {
    CFDictionaryRef dict = PropertyDict();
    if (!dict) return nullptr;
    CFTypeRef value = CFDictionaryGetValue(dict, CFSTR("menu"));
    SInt16 id = 0;
    if (value && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt16Type, &id);
    // A cached property with no menu form passes ID 0 to the finder.
    return s_menuFinder ? s_menuFinder(id) : nullptr;
}

// ---------------------------------------------------------------------------
// The cache

bool CDataBrowserItem::HasProperty(UInt32 code) const {
    // CM_Key_NONE stands for the current property, so HasProperty(CM_Key_NONE) tests the record's
    // own property.
    const UInt32 key = code == CM_Key_NONE ? UInt32(i_property) : code;
    return i_propDict.Get() && CFDictionaryContainsKey(i_propDict.Get(), OSTypeToString(key).ref());
}

bool CDataBrowserItem::GetItemData(UInt32 code) {
    const UInt32 key = code == CM_Key_NONE ? UInt32(i_property) : code;
    // A cached property returns true without asking the data source.
    if (HasProperty(key)) return true;
    QBrowserWindow* window = QBrowserWindow::Get(true);
    // A record with a tree row asks the sources browser, any other the tracks browser; the data
    // source gets this record and stores its answer into it.
    CDataBrowser* browser = window ? window->GetDataBrowser(IsTree() ? kBW_Sources : kBW_Tracks) : nullptr;
    CDataBrowserCallbacks* source = browser ? browser->GetCallbacks() : nullptr;
    return source && source->GetItemData(key, this);
}

void CDataBrowserItem::RemoveProperty() {
    // Drops only the current property's entry; other properties stay cached.
    if (i_propDict.Get()) i_propDict.RemoveValue(OSTypeToString(UInt32(i_property)).ref());
}

CFMutableDictionaryRef CDataBrowserItem::CopyPropertyDict() {
    // The outer cache is made on first use.
    if (!i_propDict.Get()) i_propDict = CCFDictionary();
    const SuperString key = OSTypeToString(UInt32(i_property));
    CFTypeRef found = CFDictionaryGetValue(i_propDict.Get(), key.ref());
    if (found && CFGetTypeID(found) == CFDictionaryGetTypeID()) {
        // The found dictionary is retained so the caller gets +1 whichever branch returns.
        CFRetain(found);
        return const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(found));
    }
    CFMutableDictionaryRef made = CFDictionaryCreateMutable(0);
    if (!made) {
        AssertAlert("dictRef", __FILE__, __LINE__);
        return nullptr;
    }
    // The new dictionary goes into the cache before it is returned, so the caller writes into the
    // cached dictionary itself.
    CFDictionarySetValue(i_propDict.Get(), key.ref(), made);
    return made;
}

// ---------------------------------------------------------------------------
// Items of the shown playlist

CPlayListItem* CDataBrowserItem::GetPlayListItem() const {
    // A sources row stands for a list, not for an item of the shown one.
    if (IsTree()) return nullptr;
    // The item ID is read as a PLI index into the playlist selected now, so the same record can
    // map to another item after the selection changes.
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* shown = db ? db->GetSelectedPlayList(false) : nullptr;
    return shown ? shown->GetPLItem_By_PLI_Index(long(i_itemID)) : nullptr;
}

short CDataBrowserItem::ButtonControlType() const {
    CPlayListItem* item = GetPlayListItem();
    // -1 when there is no such item, including every tree row.
    return item ? CDB_ListHooks::ButtonControlType(item->GetOwningPlaylist(true), UInt32(i_property)) : -1;
}

bool CDataBrowserItem::HasPopup(bool popupButtonOnly) const {
    const short button = ButtonControlType();
    if (popupButtonOnly) return button == kCDB_Button_Popup;
    return button == kCDB_Button_Popup || button == kCDB_Button_ValuePopup;
}

// A property whose traits carry the popup flag uses one fixed menu, found by the traits' menu ID;
// other properties get a menu built for the item by the list hooks.
QMenu* CDataBrowserItem::GetPopup(bool enableAll) {
    const UInt32 key = UInt32(i_property);
    CDataTraits* traits = CData::FindTraits(key) ? CData::GetTraits(key) : nullptr;
    if (traits && traits->HasFlag(kTrait_Popup)) {
        QMenu* menu = s_menuFinder ? s_menuFinder(traits->GetMenuID()) : nullptr;
        // With enableAll every action of the shared menu is enabled, which persists for later
        // users of that menu.
        if (menu && enableAll)
            for (QAction* action : menu->actions()) action->setEnabled(true);
        return menu;
    }
    CPlayListItem* item = GetPlayListItem();
    const CDB_ListHooks& hooks = CDB_ListHooks::Get();
    if (!item || !hooks.updatePopupMenu) return nullptr;
    UInt16 current = 0;
    QMenu* menu = hooks.updatePopupMenu(item, key, &current);
    // The entry the hooks report as current is cached as SInt32; for popup buttons SetValue(int)
    // leaves the string form alone.
    SetValue(int(current));
    return menu;
}

// ---------------------------------------------------------------------------
// State

UInt32 CDataBrowserItem::GetItemState() {
    // Only cells of the source key are refreshed from the model; every other cell returns the
    // stored bits.
    if (UInt32(i_property) != kCDB_Key_Source) return i_itemState;
    CModelCell cell(i_itemID, kCDB_Key_Source, true);
    if (!cell.IsValid()) return i_itemState;
    // The open and selected bits are replaced from the row and all other bits kept: stored 5 with
    // a twirled, unselected row gives 5 & ~3 = 4, then 4 | 2 = 6.
    UInt32 state = i_itemState & ~(kCDB_ItemState_Open | kCDB_ItemState_Selected);
    if (cell.IsTwirled()) state |= kCDB_ItemState_Open;
    if (cell.IsSelected(true)) state |= kCDB_ItemState_Selected;
    i_itemState = state;
    return state;
}

UInt32 CDataBrowserItem::ChangeItemState(UInt32 bits, bool set) {
    // Starting from GetItemState keeps the row's current open and selected bits; for a sources
    // cell those two bits are replaced from the row again on the next GetItemState.
    UInt32 state = GetItemState();
    state = set ? state | bits : state & ~bits;
    i_itemState = state;
    return state;
}

#pragma once
// The value of one item's cells as it travels between a data browser and its
// data source. The browser sets the record to a property and asks the data
// source, which stores the value with a SetValue; painting and editing read
// it back with the GetAs_ accessors. Each property's value is cached, in
// every form a SetValue wrote, until the cell is invalidated
// (RemoveProperty). The record also keeps the item's state bits (1 selected,
// 2 open) and its row in the sources tree.
//
// The cache maps the property's four characters to a dictionary holding any
// of "bool", "theme button" (16-bit), "string", "SInt32", "date time" and
// "menu" (a menu ID). A SetValue adds or replaces the forms it writes and
// keeps the others.
//
// Main thread only.

#include "databrowser/DataBrowserTypes.h"
#include "foundation/CCFDictionary.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFDate.h"

class CPixels;
class CPlayListItem;
class CStandardItem_Tree;
class QMenu;

enum : UInt32 {
    kCDB_ItemState_Selected = 1,
    kCDB_ItemState_Open = 2,
};

class CDataBrowserItem {
public:
    // With a property and a value that are both non-zero, the value is
    // stored at once (as a bool for a key whose values are bools).
    CDataBrowserItem(unsigned long itemID, unsigned long property, int value);
    // Shares the other's cache.
    CDataBrowserItem(const CDataBrowserItem& other);
    CDataBrowserItem& operator=(const CDataBrowserItem&) = delete;
    virtual ~CDataBrowserItem();

    // The cache keeps its entries.
    void Init(unsigned long itemID, unsigned long property);
    void SetItemID(unsigned long itemID) { i_itemID = itemID; }
    unsigned long GetItemID() const { return i_itemID; }
    void SetProperty(unsigned long property) { i_property = property; }
    unsigned long GetProperty() const { return i_property; }

    void SetTreeItem(CStandardItem_Tree* row) { i_treeItemP = row; }
    CStandardItem_Tree* GetTreeItem() const { return i_treeItemP; }
    // Forgets the row; the row itself stays.
    void DeleteTreeItem() { i_treeItemP = nullptr; }
    bool IsTree() const { return i_treeItemP != nullptr; }

    // ---- Storing into the current property.
    void SetValue(bool value);
    void SetValue(unsigned short value);
    // A popup cell keeps the text of its entry: "string" is left alone there.
    void SetValue(int value);
    // "SInt32" too when the text is digits only and the number fits.
    void SetValue(CFStringRef text);
    void SetValue(CFDateRef date);
    void SetValue(QMenu* menu);
    // Pictures are never cached.
    void SetValue(CPixels*) {}

    // ---- Reading the current property: "-", 0, false or null when it is
    // not cached.
    SuperString GetAs_String() const;
    SInt32 GetAs_SInt32() const;
    bool GetAs_Bool() const;
    UInt16 GetAs_ButtonValue() const;
    // +1 or null.
    CFDateRef CopyAs_Date() const;
    QMenu* GetAs_Menu() const;

    // ---- The cache. 'xxxx' stands for the current property.
    bool HasProperty(UInt32 code) const;
    // The cached value, else the data source's answer.
    bool GetItemData(UInt32 code);
    void RemoveProperty();
    // +1: the current property's dictionary, made when missing.
    CFMutableDictionaryRef CopyPropertyDict();

    // ---- Items of the shown playlist.
    CPlayListItem* GetPlayListItem() const;
    // Whether the cell is a popup: with popupButtonOnly, only the 38 kind.
    bool HasPopup(bool popupButtonOnly) const;
    QMenu* GetPopup(bool enableAll);

    // ---- State bits; a sources cell reads its row's state first.
    UInt32 GetItemState();
    void SetItemState(UInt32 state) { i_itemState = state; }
    bool IsItemStateSet(UInt32 bits) { return (GetItemState() & bits) != 0; }
    UInt32 ChangeItemState(UInt32 bits, bool set);

    // Menus by ID: the application's registry, installed at start-up.
    using MenuFinder = QMenu* (*)(short menuID);
    static void SetMenuFinder(MenuFinder finder);

private:
    // The current property's dictionary, or null.
    CFDictionaryRef PropertyDict() const;
    // The control type of the current column's cell button in the shown
    // playlist, -1 for none.
    short ButtonControlType() const;

    unsigned long i_itemID;
    unsigned long i_property;
    UInt32 i_itemState = 0;
    CCFDictionary i_propDict;
    CStandardItem_Tree* i_treeItemP = nullptr;
};

#pragma once
// One playlist row as clipboard text and back: the row's column values as
// tab- (or, for CSV, comma-) separated fields ending in a newline, and a
// pasted row set back into the row's columns.

#include <vector>

#include "foundation/SuperString.h"

class CMeta;

// What a row needs of the playlist item it copies or pastes.
class CMetaRowItem {
public:
    virtual ~CMetaRowItem() = default;
    // The item's container.
    virtual CMeta* GetRowMeta() = 0;
    // The visible row number of the item in the column 'stIx' (its sort
    // index) or 'piIx' (its PLI ID), as its playlist shows it.
    virtual long GetVisibleIndex(UInt32 key) = 0;
};

class CCopyMetaData {
public:
    // Applied once per column key of a row, in column order.
    struct Data {
        Data(CMetaRowItem* itemP, bool csv, std::vector<char>* bufferP)
            : i_itemP(itemP), i_csvB(csv), i_bufferP(bufferP) {}
        // The row's last separator becomes its newline.
        ~Data();
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;

        void operator()(unsigned long key);

    private:
        CMetaRowItem* i_itemP;
        bool i_csvB;
        std::vector<char>* i_bufferP;
    };
};

class CPasteMetaData {
public:
    struct Data {
        // textP holds what is left of the pasted row; each column takes its
        // field from the front.
        Data(CMetaRowItem* itemP, SuperString* textP) : i_itemP(itemP), i_textP(textP) {}
        void operator()(unsigned long key);

    private:
        CMetaRowItem* i_itemP;
        SuperString* i_textP;
    };

    // Whether the track list lets a column be edited: the data browser
    // installs its answer (which may throw for a column it does not show);
    // until then the key's editable trait answers. Null restores that.
    using ColumnMutable = bool (*)(UInt32 key);
    static ColumnMutable SetColumnMutableHook(ColumnMutable hook);
};

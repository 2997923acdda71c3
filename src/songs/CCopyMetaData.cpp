/*
 * Turns one playlist row into one line of clipboard text, and one pasted line back into a row. The
 * copy functor is applied per column key and appends that key's text and a separator to a shared
 * buffer. Its destructor swaps the row's last separator for a newline, so one Data is made per row
 * and destroyed after that row's last column. The paste functor is also applied per column key: it
 * takes the front tab-separated field off the remaining text and stores it only in columns the
 * editable check allows. That check is a replaceable hook that falls back to the key's traits.
 */
#include "songs/CCopyMetaData.h"

#include <atomic>
#include <string>

#include "songs/CDataTraits.h"
#include "songs/CMeta.h"

namespace {

// Packs four characters with the first in the high byte, so Key("stIx") equals the column key the
// item is asked about.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// Atomic so a hook can be swapped while other threads paste.
std::atomic<CPasteMetaData::ColumnMutable> s_columnMutable{nullptr};

bool IsColumnMutable(UInt32 key) {
    if (auto hook = s_columnMutable.load()) return hook(key);
    return CData::GetTraits(key)->HasFlag(kTrait_Editable);
}

} // namespace

void CCopyMetaData::Data::operator()(unsigned long keyL) {
    const UInt32 key = UInt32(keyL);
    std::string field;
    if (key == Key("stIx") || key == Key("piIx")) {
        field = std::to_string(i_itemP->GetVisibleIndex(key));
    } else if (CMeta* metaP = i_itemP->GetRowMeta()) {
        if (CData* valueP = metaP->CopyData(key, CMeta::kRead_IfCalc)) {
            SuperString text = valueP->GetCachedStr();
            // The type is read before Release ends the value's life. In CSV only string and file
            // fields get quotes; numbers, dates and check boxes stay bare.
            const bool quoted = dynamic_cast<CData_String*>(valueP) ||
                                valueP->GetTraits()->GetType() == CData::ValType_FILE;
            valueP->Release();
            text.Recover();
            text.Smarten();
            field = ToUTF8(text);
            if (i_csvB) {
                if (quoted) field = "\"" + field + "\"";
            } else {
                // A tab or a line break inside a field would split the row.
                for (char& c : field)
                    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
            }
        }
    }
    // A column with no value still gets an empty field and a separator, so the fields after it
    // keep their columns.
    i_bufferP->insert(i_bufferP->end(), field.begin(), field.end());
    i_bufferP->push_back(i_csvB ? ',' : '\t');
}

CCopyMetaData::Data::~Data() {
    if (i_bufferP->empty()) return;
    // For example, "Song\tArtist\t" becomes "Song\tArtist\n"; an empty buffer stays empty.
    i_bufferP->back() = '\n';
}

void CPasteMetaData::Data::operator()(unsigned long keyL) {
    const UInt32 key = UInt32(keyL);
    SuperString field = *i_textP;
    SuperString rest;
    // Each column takes its front field even when it will not store it, so fields stay lined up
    // with columns. When Split fails, the remaining text is emptied and later columns see empty
    // fields.
    if (field.Split("\t", &rest))
        *i_textP = rest;
    else
        *i_textP = SuperString();
    if (!IsColumnMutable(key)) return;
    if (field.empty()) field = SuperString("-");
    if (CMeta* metaP = i_itemP->GetRowMeta()) metaP->SetValue(key, field);
}

// Answers the previous hook, so the caller can put it back.
CPasteMetaData::ColumnMutable CPasteMetaData::SetColumnMutableHook(ColumnMutable hook) {
    return s_columnMutable.exchange(hook);
}

// The container leaving the process: its dictionary form, the file adapter
// for a media file, and disc-info records in and out of a file's tags.

#include <QString>

#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "files/FileServices.h"
#include "foundation/AssertAlert.h"
#include "foundation/CFTypeEnum.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/ScCFTypeRef.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "songs/CMeta_MP3.h"
#include "songs/CMeta_QtVideo.h"
#include "songs/CMeta_Spotlight.h"
#include "threads/Alerts.h"
#include "threads/CThreads.h"

#ifndef SONVI_VERSION
// With the macro empty, SoftwareVersion gives the fixed prefix alone, its trailing space trimmed
// away.
#define SONVI_VERSION ""
#endif

namespace {

constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// The value is narrowed to 32 bits before the number is made; the caller owns the returned number.
CFNumberRef NewInt32(long value) {
    const SInt32 v = SInt32(value);
    return CFNumberCreate(kCFNumberSInt32Type, &v);
}

SuperString SoftwareVersion() {
    // A software-version hook set in the environment takes precedence over the built-in text.
    if (auto hook = CMeta::GetEnvironment().softwareVersion) return hook();
    SuperString text("Sonvi ");
    text.append_cstr(SONVI_VERSION);
    text.trim();
    return text;
}

// One entry of a dictionary form into the container.
void StoreEntry(CMeta* metaP, CFTypeRef keyRef, CFTypeRef value, bool onlyIfMissing) {
    CFStringRef keyText = CFCast<CFStringObj>(keyRef);
    // Entries whose key is not a string, or whose value is null, are skipped.
    if (!keyText || !value) return;
    const SuperString text(keyText);
    if (text == SuperString("SRCE")) return;
    const UInt32 key = text.GetAs_OSType();
    // The key text must come back unchanged, ignoring case, from GetAs_OSType and OSTypeToString;
    // any other text posts an alert and is dropped.
    if (OSTypeToString(key).q_str().compare(text.q_str(), Qt::CaseInsensitive) != 0) {
        SuperString alert = SSLocalize("Illegal key type: ");
        alert.append(text);
        PostAlert(alert.utf8_cstr());
        return;
    }
    // With onlyIfMissing, a value the container already holds is kept.
    if (onlyIfMissing && metaP->ContainsKey(key)) return;
    // The key's traits build the value; a value they cannot convert gives null and is skipped.
    if (CData* dataP = CData::GetTraits(key)->NewCData(value)) {
        metaP->SetData(key, dataP, false);
        dataP->Release();
    }
}

bool IsMP3(OSType ext) {
    return Is_OSType(ext, Key(".mp3"));
}

} // namespace

// ---- The dictionary form

CFTypeRef CMeta_CopyAs_CFTypeRef(UInt32, CData* valueP, CDataTraits* traitsP, bool asPath) {
    if (!valueP) return nullptr;
    // Without traits from the caller, the value's own traits decide the type. The dynamic_cast
    // checks the object's actual class, so a value that does not match its traits' type answers
    // null.
    if (!traitsP) traitsP = valueP->GetTraits();
    switch (traitsP->GetType()) {
    case CData::ValType_STRING:
        if (auto* s = dynamic_cast<CData_String*>(valueP)) return s->Copy();
        break;
    case CData::ValType_BOOL:
        // A boolean leaves as a 32-bit number, 0 or 1.
        if (auto* b = dynamic_cast<CData_Bool*>(valueP)) return NewInt32(long(b->Get()));
        break;
    case CData::ValType_INTEGER:
        if (auto* n = dynamic_cast<CData_Integer*>(valueP)) return NewInt32(n->Get());
        break;
    case CData::ValType_FLOAT:
        if (auto* f = dynamic_cast<CData_Float*>(valueP)) {
            const double d = f->Get();
            return CFNumberCreate(kCFNumberFloat64Type, &d);
        }
        break;
    case CData::ValType_DATE:
        if (auto* d = dynamic_cast<CData_Date*>(valueP)) return d->Copy();
        break;
    case CData::ValType_DICT:
        if (auto* d = dynamic_cast<CData_Dict*>(valueP)) return d->Copy();
        break;
    case CData::ValType_DATA:
        if (auto* d = dynamic_cast<CData_CFData*>(valueP)) return d->Copy();
        break;
    case CData::ValType_FILE:
        // A file value becomes a dictionary; asPath decides its form.
        return valueP->CopyAsDict(asPath);
    default:
        break;
    }
    return nullptr;
}

void Dict_Set_CMetaData(CFMutableDictionaryRef dict, UInt32 key, CData* valueP, CDataTraits* traitsP, bool asPath) {
    CFTypeRef value = CMeta_CopyAs_CFTypeRef(key, valueP, traitsP, asPath);
    // A value with no dictionary form leaves the key out entirely.
    if (!value) return;
    CFDictionarySetValue(dict, OSTypeToString(key).ref(), value);
    CFRelease(value);
}

SuperString CreateKeyString(UInt32 key) {
    // Key "name" gives "[name]".
    SuperString text("[");
    text.append(OSTypeToString(key));
    text.append_cstr("]");
    return text;
}

CFMutableDictionaryRef CMeta::CopyAllKeys_AsDict(bool asPath) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    // The map lock is held for the whole walk, so no other thread changes the map while it is
    // being copied.
    CMetaMapCritical critical(this);
    for (auto& [key, valueP] : i_map) {
        CDataTraits* traitsP = valueP->GetTraits();
        // Values equal to their default are left out, so a container holding only defaults gives
        // an empty dictionary. The caller owns the result.
        if (traitsP->IsDefaultValue(valueP)) continue;
        Dict_Set_CMetaData(dict, key, valueP, traitsP, asPath);
    }
    return dict;
}

void CMeta::SetFromDict(CFDictionaryRef dict, bool onlyIfMissing) {
    if (!dict) return;
    const CFIndex count = CFDictionaryGetCount(dict);
    if (count <= 0) return;
    // Keys and values are copied into two parallel arrays in one call, and each pair then goes
    // through StoreEntry.
    std::vector<CFTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) StoreEntry(this, keys[size_t(i)], values[size_t(i)], onlyIfMissing);
}

bool CMeta::SetFromDict(const FSRef& file, bool producerOnly, bool onlyIfMissing) {
    CFDictionaryRef dict = nullptr;
    if (!Read_PList(file, &dict) || !dict) return false;
    ScCFTypeRef<CFDictionaryRef> owner(dict, false);
    // A dictionary containing "Ruler Times" is stored whole as the value of "prod"; otherwise,
    // unless producerOnly, its entries become keys. Either way the answer is true once the file
    // has been read.
    if (CFDictionaryContainsKey(dict, CFSTR("Ruler Times")))
        SetValue(Key("prod"), dict);
    else if (!producerOnly)
        SetFromDict(dict, onlyIfMissing);
    return true;
}

SuperString CMeta::AppendRendition(SuperString name) {
    // "Song" with rendition "Live" gives "Song (Live)"; an empty rendition leaves the name
    // unchanged.
    const SuperString rendition = GetAsString(Key("rdtn"));
    if (rendition.empty()) return name;
    name.append_cstr(" (");
    name.append(rendition);
    name.append_cstr(")");
    return name;
}

// ---- Disc-info records

bool CMeta::GetMetaData(FDB_Entry* entryP) {
    if (!entryP) return false;
    entryP->title = GetAsString(Key("name"));
    entryP->artist = GetAsString(Key("arts"));
    entryP->album = GetAsString(Key("albm"));
    entryP->genre = GetAsString(Key("genr"));
    entryP->comment = GetAsString(Key("cmmt"));
    entryP->rendition = GetAsString(Key("rdtn"));
    entryP->copyright = GetAsString(Key("cprt"));
    entryP->trackNumber = uint32_t(GetAsInteger(Key("trak")));
    entryP->year = uint32_t(GetAsInteger(Key("cryr")));
    // The rendition is filled in but does not count: a record holding only a rendition answers
    // false.
    return !(entryP->title.empty() && entryP->artist.empty() && entryP->album.empty() && entryP->genre.empty() &&
             entryP->comment.empty() && entryP->copyright.empty() && entryP->trackNumber == 0 && entryP->year == 0);
}

OSStatus CMeta::SetMetaData(const FDB_Entry& entry) {
    // Clearing first means no key outside the record survives; the software version is stamped on
    // every record written.
    clear();
    SetValue(Key("soft"), SoftwareVersion());
    SetValue(Key("name"), entry.title);
    SetValue(Key("arts"), entry.artist);
    SetValue(Key("albm"), entry.album);
    SetValue(Key("genr"), entry.genre);
    SetValue(Key("cmmt"), entry.comment);
    SetValue(Key("rdtn"), entry.rendition);
    SetValue(Key("cprt"), entry.copyright);
    // A zero track or year leaves the key absent after the clear.
    if (entry.trackNumber != 0) SetValue(Key("trak"), long(entry.trackNumber));
    if (entry.year != 0) SetValue(Key("cryr"), long(entry.year));
    return 0;
}

// ---- The file adapters

CMeta* CMeta::GetNewCMeta(CSong* songP, CFileRef* fileRefP, bool read, bool* slowOut) {
    if (!fileRefP) return nullptr;
    try {
        const OSType ext = fileRefP->GetExtensionType();
        // A zip file raises an alert and gets no adapter.
        if (Is_OSType(ext, Key(".zip"))) {
            AssertAlert("\"getting meta data on a zip file\" == NULL", __FILE__, __LINE__, true);
            return nullptr;
        }
        if (IsMP3(ext)) return new CMeta_MP3(songP, fileRefP, read, slowOut);
        const bool movie = Is_QuickTime_Ext(ext);
        // Neither a movie nor an audio extension: the attribute store is the only source.
        if (!movie && !Is_AUDIO_Ext(ext)) return new CMeta_Spotlight(fileRefP, read);
        // .m4v and .mp4 always go to Qt; .mov goes there only when reading, and when writing falls
        // through to the attribute store below.
        if (Is_OSType(ext, Key(".m4v")) || Is_OSType(ext, Key(".mp4")) || (read && Is_OSType(ext, Key(".mov")))) {
            auto* movieP = new CMeta_QtVideo(songP, fileRefP, read);
            // What the user changed lives in the attributes and wins.
            CMeta_Spotlight attributes(fileRefP, true);
            if (attributes.size() > 0) {
                ScCFTypeRef<CFMutableDictionaryRef> dict(attributes.CopyAllKeys_AsDict(false), false);
                movieP->SetFromDict(dict.Get(), false);
            }
            // The flag is cleared before the destructor's Write runs at the end of this scope, as
            // nothing here was meant to change the attributes.
            attributes.i_changedB = false;
            return movieP;
        }
        auto* attributesP = new CMeta_Spotlight(fileRefP, read);
        // When writing, the attribute store is returned without looking at what it holds.
        if (!read) return attributesP;
        FDB_Entry entry;
        if (attributesP->GetMetaData(&entry)) {
            // A placeholder: title and album are the file's name, no artist.
            SuperString stem = fileRefP->GetName();
            // Split cuts the file name at "." before it is compared with the title and album.
            stem.Split(".", nullptr, true);
            const QString name = stem.q_str();
            const bool placeholder = entry.artist.empty() &&
                                     entry.title.q_str().compare(name, Qt::CaseInsensitive) == 0 &&
                                     entry.album.q_str().compare(name, Qt::CaseInsensitive) == 0;
            // Trace: for "Song.m4a" holding title "song", album "SONG" and no artist, placeholder
            // is true, so this adapter is dropped and Qt's values are read instead.
            if (!placeholder) return attributesP;
        }
        // Cleared so deleting this reading-only adapter does not store anything.
        attributesP->i_changedB = false;
        delete attributesP;
        return new CMeta_QtVideo(songP, fileRefP, read);
    } catch (...) {
        MapCurrentException();
        return nullptr;
    }
}

bool CMeta::GetMetaData(CSong* songP, const FSRef& file, FDB_Entry* entryP, bool* embeddedOut,
                        FSRef* embeddedGraphicsRef, bool* slowOut) {
    CFileRef ref(file);
    CMeta* metaP = GetNewCMeta(songP, &ref, true, slowOut);
    if (embeddedOut) *embeddedOut = false;
    if (!metaP) return false;
    const bool result = metaP->GetMetaData(entryP);
    // Cleared so that deleting the adapter does not write back a read-only lookup; result is fixed
    // before any graphics are extracted.
    metaP->i_changedB = false;
    if (embeddedOut) {
        if (!embeddedGraphicsRef) AssertAlert("embeddedGraphicsRefP0", __FILE__, __LINE__, true);
        try {
            auto* mp3P = dynamic_cast<CMeta_MP3*>(metaP);
            OSType ext = 0;
            // Only MP3 adapters can yield graphics; the type frame is loaded into the container
            // and read as an OSType.
            if (mp3P && mp3P->CustomToCommon(Key("cavT")) == 0) ext = OSType(mp3P->GetAsInteger(Key("cavT")));
            // Only CD+G graphics are taken out, whatever the frame says.
            if (ext == Key(".cdg") && embeddedGraphicsRef) {
                CFileRef sibling(ref);
                // A neighbour file that already exists is never overwritten, and then the data
                // frame is not even loaded.
                if (!sibling.GetNeighborFile(OSTypeToString(ext), false) && mp3P->CustomToCommon(Key("cavD")) == 0) {
                    ScCFTypeRef<CFDataRef> data(mp3P->CopyAsData(Key("cavD")), false);
                    if (data && CFDataGetLength(data.Get()) > 0 &&
                        size_t(CFDataGetLength(data.Get())) <= CMeta_MP3::kMaxEmbeddedSize) {
                        CFileRef target(ref);
                        if (target.GetNeighborFile(OSTypeToString(ext), true)) {
                            // Written whole or not at all: a half file would
                            // stop the next extraction.
                            FSRef targetRef = *target.refP();
                            CSafeSave save(&targetRef);
                            if (save.Start() == 0) {
                                int err = 0;
                                try {
                                    CFileRef written(targetRef);
                                    written.Write(CFDataGetBytePtr(data.Get()),
                                                  (unsigned long)CFDataGetLength(data.Get()));
                                } catch (...) {
                                    // Abandon receives the mapped error and its answer decides
                                    // err, which stops Finish from running.
                                    err = save.Abandon(MapCurrentException());
                                }
                                if (err == 0 && save.Finish(false) == 0) {
                                    *embeddedOut = true;
                                    *embeddedGraphicsRef = targetRef;
                                }
                            }
                            // The empty file made for the save must not pass
                            // for graphics already taken out.
                            if (!*embeddedOut) target.Delete(false, false);
                        }
                    }
                }
            }
        } catch (...) {
            MapCurrentException();
        }
    }
    // Cleared again: the CustomToCommon calls above may have set values.
    metaP->i_changedB = false;
    delete metaP;
    return result;
}

OSStatus CMeta::SetMetaData(CSong* songP, FSRef* fileP, const FDB_Entry& entry) {
    // A null file answers -50; no adapter for the file answers -811.
    if (!fileP) return -50;
    CFileRef ref(*fileP);
    CMeta* metaP = GetNewCMeta(songP, &ref, false, nullptr);
    // The adapter is made without reading, since SetMetaData clears it anyway.
    if (!metaP) return -811;
    OSStatus err = metaP->SetMetaData(entry);
    if (err == 0) err = metaP->Write();
    // Deleting the adapter runs its destructor before fileP is refreshed, so fileP follows the
    // file even if writing replaced it.
    delete metaP;
    try {
        *fileP = *ref.refP();
    } catch (...) {
        MapCurrentException();
    }
    return err;
}

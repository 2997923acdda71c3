#pragma once
// The metadata of files whose format has no tags of its own, and the store
// of what the user changes in a movie: a few core keys in the file's
// extended attributes, "user.com.meta." and the key. Where the file system
// refuses attributes, the whole container goes into the ".xattr" side file
// beside the media file instead (Song.mp3: Song.xattr); elsewhere a side
// file left over is read once and removed at the next write.

#include "songs/CMeta.h"

class CMeta_Spotlight : public CMeta {
public:
    // Reads at once when asked.
    CMeta_Spotlight(CFileRef* fileP, bool read);
    // Writes what changed.
    ~CMeta_Spotlight() override;

    // The side file first (its values replace those held), then the
    // attributes of the read keys.
    OSStatus Read() override;
    OSStatus Write_Start() override { return 0; }
    // One key to its attribute: text is set, no value removes it. A refusal
    // of access is tried once more after making the file writeable; a second
    // refusal answers -5000. Other failures answer the system's error number.
    OSStatus CommonToCustom(UInt32 key) override;
    // One key from its attribute through the text setter; never fails.
    OSStatus CustomToCommon(UInt32 key) override;
    // Writes the side file where attributes are refused (and answers that
    // write's status), else removes one left over.
    OSStatus Write_End() override;

    // "user.com.meta." and the key's four characters.
    static SuperString Key_CommonToCustom(UInt32 key);
    // The key of an attribute name, with or without the "user." namespace.
    static UInt32 Key_CustomToCommon(const SuperString& name);
    // The side file; with create it is found or made, otherwise only found.
    bool GetExternalXatRef(FSRef* out, bool create);
    // Whether the file system of the path keeps no user attributes, so the
    // side file is the only store.
    static bool MustUseXattr(const SuperString& path);

    // Exchanges the files of two containers and marks both changed.
    void swap(CMeta_Spotlight& other);
    // Copies the track metadata of one file to another; to follows the file
    // (a safe write may replace it). Failures are logged "copying meta info".
    static OSStatus Copy(const FSRef& from, FSRef& to);

private:
    bool MustUseSideFile() const;
};

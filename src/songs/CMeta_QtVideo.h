#pragma once
// The metadata of movie files, read from what Qt Multimedia's player reports
// for the file. Nothing is ever written into the movie: the adapter chosen
// for movies pairs it with the extended-attribute store, which keeps what
// the user changes.

#include <vector>

#include <QMediaMetaData>
#include <QVariant>

#include "songs/CMeta.h"

class CQtVideoFile;
class QMediaPlayer;

class CMeta_QtVideo : public CMeta {
public:
    enum KindType { kKind_Text, kKind_Integer };
    struct KeyRec {
        UInt32 key;
        QMediaMetaData::Key qtKey;
        KindType kind;
    };
    using KeyTable = std::vector<KeyRec>;

    // Uses the caller's movie object, or makes one for the file (and then
    // owns it); reads at once when asked.
    CMeta_QtVideo(CSong* songP, CFileRef* fileP, bool read, CQtVideoFile* movieP = nullptr);
    ~CMeta_QtVideo() override;

    CSong* GetSong() override { return i_songP; }
    // A new movie object, or none, when the container owns it.
    void realloc();
    void dispose();

    static void prealloc();
    // The entry of a metadata key; a key without one asserts and gives end().
    static KeyTable::const_iterator Key_CommonToIterator(UInt32 key);
    // The entry of a Qt key, or end().
    static KeyTable::const_iterator Key_CustomToIterator(QMediaMetaData::Key qtKey);
    static const KeyTable& GetKeyTable();

    // Main thread. Invalid without a player.
    static QVariant GetCustomData(QMediaPlayer* playerP, QMediaMetaData::Key qtKey);
    // The same for the movie's player, from any thread.
    QVariant GetCustomData(QMediaMetaData::Key qtKey);

    OSStatus CustomToCommon(UInt32 key) override;
    OSStatus CommonToCustom(UInt32) override { return 0; }
    // -43 without a movie object.
    OSStatus Write_Start() override;
    OSStatus Write_End() override;

private:
    CSong* i_songP;
    CQtVideoFile* i_movieP;
    bool i_ownedB;
};

#pragma once
// The song library's path modder: a stored song path is checked against the
// file system before a reference made from it is used.

#include "files/CFileRef.h"

class CSong_PathModder : public CFSPathModder {
public:
    // Answers 0 when the path names an existing object, whose reference is
    // then kept in i_fileRef; otherwise the look-up's status.
    int operator()(const ustring& path, FSRef* fileRefP) override;
};

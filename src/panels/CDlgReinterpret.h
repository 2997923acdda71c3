#pragma once
// The re-interpret dialog: asked by the template parser when no template
// was chosen, it lets the user pick a template for one sample file and says
// whether to read the file's name or the song name. The form and its
// preview are not built yet: until they are, the dialog is run by a
// replaceable runner, and without one it ends as if cancelled.

#include <functional>

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

class CDlgReinterpret {
public:
    // Interpretations.
    static constexpr short kInterp_FileName = 3;
    static constexpr short kInterp_SongName = 4;

    CDlgReinterpret(const FSRef& file, bool offerSongName, const SuperString& songName);
    ~CDlgReinterpret();
    CDlgReinterpret(const CDlgReinterpret&) = delete;
    CDlgReinterpret& operator=(const CDlgReinterpret&) = delete;

    // The item that ended the dialog: 1 OK, 2 Cancel.
    short Run();

    // Read after OK, before the dialog goes: the template menu item, the
    // interpretation, and the em-dash switch (the parser's, which the
    // dialog clears when it goes).
    short GetChosenItem() const { return i_chosenItem; }
    short GetInterpretation() const { return i_interpretation; }

    const FSRef& GetFile() const { return i_file; }
    bool IsSongNameOffered() const { return i_offerSongNameB; }
    const SuperString& GetSongName() const { return i_songName; }
    void SetChosenItem(short item) { i_chosenItem = item; }
    void SetInterpretation(short interpretation) { i_interpretation = interpretation; }

    // Runs the dialog in place of its form; answers the item that ended it.
    using Runner = std::function<short(CDlgReinterpret&)>;
    // Answers the runner it replaces; an empty one restores the default.
    static Runner SetRunner(Runner runner);

private:
    FSRef i_file;
    bool i_offerSongNameB;
    SuperString i_songName;
    short i_interpretation = 0;
    short i_chosenItem = -1;
};

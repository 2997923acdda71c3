#pragma once
// Finding a folder of the program that is no longer where it was stored: a
// subclass says how to locate it and how to use it; when it cannot be found
// the user is asked to quit, pick it or try again.

#include <functional>

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

class CFindMissing_Sonvi {
public:
    CFindMissing_Sonvi() = default;
    virtual ~CFindMissing_Sonvi() = default;
    CFindMissing_Sonvi(const CFindMissing_Sonvi&) = delete;
    CFindMissing_Sonvi& operator=(const CFindMissing_Sonvi&) = delete;

    virtual SuperString GetDisplayName() = 0;
    virtual SuperString GetStoredLocation() = 0;
    // True with the folder in i_foundRef.
    virtual bool Locate() = 0;
    virtual void UseFolder() = 0;
    // Ends the application.
    virtual void GiveUp();
    // Locates, else asks, until a folder is used or the user quits. A
    // picked folder is used with the dirty-marking switch on.
    virtual void operator()();
    // Asks once, on the main thread (a worker waits for the answer). A
    // picked folder lands in i_foundRef with i_foundB set; done is set when
    // the user quit.
    virtual void find(bool& done);

    FSRef i_foundRef;
    bool i_foundB = false;
};

// The answers of the question.
enum FindMissingAnswer : int {
    kFindMissing_Quit = 0,
    kFindMissing_FindIt = 1,
    kFindMissing_TryAgain = 2,
};

// The question: title, text and buttons already localised. With "Find it"
// the picker's folder goes to *picked and *pickedB tells whether one was
// chosen (false: the picker was cancelled). Tests replace it; an empty
// function restores the dialog.
using FindMissingAskFn =
    std::function<int(const SuperString& title, const SuperString& text, FSRef* picked, bool* pickedB)>;
void SetFindMissingAsk(FindMissingAskFn fn);
// The dialog that asks, installed by the application at start-up; without
// one the question is logged and answered with quitting.
void SetFindMissingDialog(FindMissingAskFn fn);

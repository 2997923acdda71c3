/*
 * Sends every modal question to one handler held in an atomic, so it can be swapped and read from
 * any thread; the default answers without asking anyone.
 */
#include "threads/Quick3Button.h"

#include <atomic>

#include "foundation/Log.h"

namespace {

// Nobody can answer: the question takes its cancel button's way when it has
// one, else the first button's.
int DefaultHandler(const SuperString& title, const SuperString& message,
                   const std::vector<Quick3ButtonRec>& buttons, const SuperString*, bool* checkedOut) {
    Logf("Question: %s: %s\n", title.utf8_cstr(), message.utf8_cstr());
    if (checkedOut) *checkedOut = false;
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].i_action == kQuick3_Cancel && !buttons[i].i_text.empty()) return int(i);
    return 0;
}

std::atomic<Quick3ButtonFunc> s_handler{DefaultHandler};

} // namespace

int Quick3Button(const SuperString& title, const SuperString& message,
                 const std::vector<Quick3ButtonRec>& buttons, const SuperString* checkText,
                 bool* checkedOut) {
    // Cleared first, so a handler that never writes it leaves the box unticked.
    if (checkedOut) *checkedOut = false;
    return s_handler.load()(title, message, buttons, checkText, checkedOut);
}

Quick3ButtonFunc SetQuick3ButtonHandler(Quick3ButtonFunc handler) {
    // Null is never stored, so the loaded handler is always callable.
    return s_handler.exchange(handler ? handler : DefaultHandler);
}

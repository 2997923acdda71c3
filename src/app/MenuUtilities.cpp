/*
 * Keeps a registry from menu ID to QMenu, with helpers that fill and read menus by 1-based
 * position. XGetMenuItemString and GetMenuItemIndex may be called from a worker. They then wrap
 * the call in a CMenuCallOnMain, run it synchronously on the main thread, and return what it
 * stored. Creating, clearing, appending and removing assert the main thread.
 */
#include "app/MenuUtilities.h"

#include <QAction>
#include <QMenu>

#include <map>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// A function-local static, built on first use, so it does not depend on the start-up order of
// other globals.
std::map<short, QMenu*>& Registry() {
    static std::map<short, QMenu*> s_menus;
    return s_menus;
}

// Position 1 is actions[0]. With 3 items, position 3 gives index 2; 4, 0 and negative positions
// give null.
QAction* ActionAt(QMenu* menu, short position) {
    if (!menu || position < 1) return nullptr;
    const QList<QAction*> actions = menu->actions();
    return position <= actions.size() ? actions.at(position - 1) : nullptr;
}

// A worker's read of a menu, run on the main thread while the worker waits.
class CMenuCallOnMain : public CMainThreadProc {
public:
    enum Operation { kReadText = 0, kFindPosition = 1 };
    // The fields carry both the inputs and the result. The main-thread run writes i_position or
    // i_text, and the waiting caller reads it after call returns.
    CMenuCallOnMain(Operation operation, QMenu* menu, bool flag, short position, const SuperString& text)
        : CMainThreadProc("menu call", true), i_operation(operation), i_menuP(menu), i_flagB(flag),
          i_position(position), i_text(text) {}
    // Runs on the main thread, so the public functions it calls take their direct path instead of
    // posting again.
    void operator()() override {
        if (i_operation == kFindPosition)
            i_position = GetMenuItemIndex(i_menuP, i_text);
        else
            i_text = XGetMenuItemString(i_menuP, i_position, i_flagB);
    }

    Operation i_operation;
    QMenu* i_menuP;
    bool i_flagB;
    short i_position;
    SuperString i_text;
};

} // namespace

QMenu* QtGetMenu(short menuID) {
    const auto found = Registry().find(menuID);
    return found == Registry().end() ? nullptr : found->second;
}

QMenu* QtCreateNewMenu(short menuID, const SuperString& title) {
    AssertMainThread_PleaseCrash();
    // The old menu under this ID is deleted and its registry slot is overwritten below, so no
    // stale pointer is left.
    delete QtGetMenu(menuID);
    auto* menu = new QMenu(title.q_str());
    // A menu's ID is the number after the last "_" of its name.
    menu->setObjectName(QStringLiteral("menu_%1").arg(menuID));
    Registry()[menuID] = menu;
    return menu;
}

void XDisposeMenu(QMenu* menu) {
    if (!menu) return;
    // The registry is keyed by ID, so finding a menu takes a linear search by value. Only the
    // first match is erased, and an unregistered menu is still deleted.
    for (auto it = Registry().begin(); it != Registry().end(); ++it) {
        if (it->second != menu) continue;
        Registry().erase(it);
        break;
    }
    delete menu;
}

void XDisposeAllMenus() {
    AssertMainThread_PleaseCrash();
    // Swapping empties the registry before any deletion, so no lookup can return a menu being
    // deleted.
    std::map<short, QMenu*> menus;
    menus.swap(Registry());
    for (auto& [id, menu] : menus) delete menu;
}

void AppendMenuItemString(QMenu* menu, const SuperString& text) {
    AssertMainThread_PleaseCrash();
    if (!menu) return;
    // Markers are compared as UTF-8 bytes. The 3-byte "(**" prefix is stripped: "(**Burn" becomes
    // a disabled "Burn".
    const std::string bytes = text.utf8_cstr();
    if (bytes == "-" || bytes == "(-") {
        menu->addSeparator();
        return;
    }
    const bool disabled = bytes.rfind("(**", 0) == 0;
    QAction* action = menu->addAction(QString::fromUtf8(disabled ? bytes.c_str() + 3 : bytes.c_str()));
    if (disabled) action->setEnabled(false);
}

void SetMenuIDVec(short menuID, const std::vector<std::string>& texts, bool clear, UInt32* counter) {
    QMenu* menu = QtGetMenu(menuID);
    // No menu bar definitions make the menus yet: the first fill makes one.
    if (!menu) menu = QtCreateNewMenu(menuID, SuperString());
    if (clear) {
        AssertMainThread_PleaseCrash();
        menu->clear();
    }
    for (const std::string& text : texts) {
        AppendMenuItemString(menu, FromUTF8(text));
        // A counter of 0 stays 0; only a nonzero counter counts items.
        if (counter && *counter != 0) ++*counter;
    }
}

std::vector<std::string> GetMenuIDVec(short menuID) {
    std::vector<std::string> texts;
    if (QMenu* menu = QtGetMenu(menuID))
        for (QAction* action : menu->actions())
            texts.push_back(action->isSeparator() ? "(-" : action->text().toUtf8().toStdString());
    return texts;
}

SuperString XGetMenuItemString(QMenu* menu, short position, bool flag) {
    // On a worker thread, the whole call, including the null-menu check, runs on the main thread.
    if (IsPreemptiveThread()) {
        CMenuCallOnMain call(CMenuCallOnMain::kReadText, menu, flag, position, SuperString());
        call.call(kCMT_Sync);
        return call.i_text;
    }
    if (!menu) return SuperString();
    QAction* action = ActionAt(menu, position);
    if (!action) {
        Log("menu index out of range");
        return SuperString();
    }
    const QString text = action->isSeparator() ? QString() : action->text();
    // A separator yields an empty QString, so both separators and items with empty text read as
    // "(-".
    return text.isEmpty() ? SuperString("(-") : SuperString(text);
}

short GetMenuItemIndex(QMenu* menu, const SuperString& text) {
    if (IsPreemptiveThread()) {
        CMenuCallOnMain call(CMenuCallOnMain::kFindPosition, menu, false, 0, text);
        call.call(kCMT_Sync);
        return call.i_position;
    }
    if (!menu || text.empty()) return 0;
    // The action count is narrowed to short.
    const auto count = static_cast<short>(menu->actions().size());
    for (short position = 1; position <= count; ++position)
        if (CFStringEqual(XGetMenuItemString(menu, position).ref(), text.ref(), false)) return position;
    return 0;
}

short RemoveAllMenuItems(QMenu* menu, short first) {
    AssertMainThread_PleaseCrash();
    if (!menu) {
        AssertAlert("theMenu", __FILE__, __LINE__);
        return 0;
    }
    // A position below 1 is clamped to 1, so 0 removes every item.
    if (first < 1) first = 1;
    QList<QAction*> actions = menu->actions();
    while (actions.size() >= first) {
        // takeAt shrinks the local list as each action is deleted. With 5 items and first 3, items
        // 3, 4 and 5 go and 2 is returned.
        delete actions.takeAt(first - 1);
    }
    return static_cast<short>(actions.size());
}

void AbleMenuItem(QMenu* menu, short position, bool enable) {
    if (QAction* action = ActionAt(menu, position)) action->setEnabled(enable);
}

bool XIsMenuItemEnabled(QMenu* menu, short position) {
    QAction* action = ActionAt(menu, position);
    return action && action->isEnabled();
}

#include "app/MenuUtilities.h"

#include <QAction>
#include <QMenu>

#include <map>

#include "threads/CAppState.h"

namespace {

std::map<short, QMenu*>& Registry() {
    static std::map<short, QMenu*> s_menus;
    return s_menus;
}

QAction* ActionAt(QMenu* menu, short position) {
    if (!menu || position < 1) return nullptr;
    const QList<QAction*> actions = menu->actions();
    return position <= actions.size() ? actions.at(position - 1) : nullptr;
}

} // namespace

QMenu* QtGetMenu(short menuID) {
    const auto found = Registry().find(menuID);
    return found == Registry().end() ? nullptr : found->second;
}

QMenu* QtCreateNewMenu(short menuID, const SuperString& title) {
    AssertMainThread_PleaseCrash();
    delete QtGetMenu(menuID);
    auto* menu = new QMenu(title.q_str());
    Registry()[menuID] = menu;
    return menu;
}

void XDisposeMenu(QMenu* menu) {
    if (!menu) return;
    for (auto it = Registry().begin(); it != Registry().end(); ++it) {
        if (it->second != menu) continue;
        Registry().erase(it);
        break;
    }
    delete menu;
}

void AppendMenuItemString(QMenu* menu, const SuperString& text) {
    AssertMainThread_PleaseCrash();
    if (!menu) return;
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

void AbleMenuItem(QMenu* menu, short position, bool enable) {
    if (QAction* action = ActionAt(menu, position)) action->setEnabled(enable);
}

bool XIsMenuItemEnabled(QMenu* menu, short position) {
    QAction* action = ActionAt(menu, position);
    return action && action->isEnabled();
}

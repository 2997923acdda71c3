// Menus by ID: filling, separators, disabled items, enabling and the counter.

#include <gtest/gtest.h>

#include <QMenu>

#include <string>
#include <vector>

#include "app/MenuUtilities.h"

namespace {

// Filling the menu with ID 4000 creates it and adds the number of items to the counter, so 7 plus
// four items gives 11. The "-" entry reads back as a separator, and "(**Two" reads back as "Two"
// and disabled. "(*Three" keeps its text and stays enabled.
TEST(MenuUtilities, FillingAMenuByItsID) {
    const short kID = 4000;
    ASSERT_EQ(QtGetMenu(kID), nullptr);
    UInt32 counter = 7;
    SetMenuIDVec(kID, {"One", "-", "(**Two", "(*Three"}, false, &counter);
    QMenu* menu = QtGetMenu(kID);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(counter, 11u);
    EXPECT_EQ(GetMenuIDVec(kID), (std::vector<std::string>{"One", "(-", "Two", "(*Three"}));
    EXPECT_TRUE(XIsMenuItemEnabled(menu, 1));
    EXPECT_FALSE(XIsMenuItemEnabled(menu, 3));
    EXPECT_TRUE(XIsMenuItemEnabled(menu, 4));
    // Position 5 lies past the last item, so it reads as not enabled.
    EXPECT_FALSE(XIsMenuItemEnabled(menu, 5));

    AbleMenuItem(menu, 1, false);
    AbleMenuItem(menu, 9, false); // no such item: nothing
    EXPECT_FALSE(XIsMenuItemEnabled(menu, 1));

    // A zero counter stays zero; clear empties first.
    counter = 0;
    // With clear set, the old items are removed first, the same QMenu object is reused and a zero
    // counter stays at zero.
    SetMenuIDVec(kID, {"Only"}, true, &counter);
    EXPECT_EQ(counter, 0u);
    EXPECT_EQ(QtGetMenu(kID), menu);
    EXPECT_EQ(GetMenuIDVec(kID), std::vector<std::string>{"Only"});

    // Disposing of the menu also forgets its ID, so both lookups come back empty.
    XDisposeMenu(menu);
    EXPECT_EQ(QtGetMenu(kID), nullptr);
    EXPECT_TRUE(GetMenuIDVec(kID).empty());
}

// Items are read and found by their text; separators read "(-".
TEST(MenuUtilities, ReadingFindingAndRemovingItems) {
    const short kID = 4001;
    SetMenuIDVec(kID, {"System Default", "(-", "Alpha", "Beta"}, true);
    QMenu* menu = QtGetMenu(kID);
    struct Case {
        short position;
        const char* text;
    } reads[] = {{1, "System Default"}, {2, "(-"}, {4, "Beta"}, {5, ""}, {0, ""}};
    // Position 0 and position 5, one past the four items, both read as empty text.
    for (const Case& c : reads) EXPECT_EQ(XGetMenuItemString(menu, c.position), SuperString(c.text)) << c.position;
    struct Find {
        const char* text;
        short position;
    } finds[] = {{"beta", 4}, {"ALPHA", 3}, {"(-", 2}, {"Gamma", 0}, {"", 0}};
    // Matching ignores case. Unknown text, empty text or a null menu gives 0.
    for (const Find& f : finds) EXPECT_EQ(GetMenuItemIndex(menu, SuperString(f.text)), f.position) << f.text;
    EXPECT_EQ(GetMenuItemIndex(nullptr, SuperString("Beta")), 0);

    // Removal runs from position 3 to the end and returns how many items went: Alpha and Beta make
    // 2.
    EXPECT_EQ(RemoveAllMenuItems(menu, 3), 2);
    EXPECT_EQ(GetMenuIDVec(kID), (std::vector<std::string>{"System Default", "(-"}));
    EXPECT_EQ(RemoveAllMenuItems(menu, 1), 0);
    EXPECT_TRUE(GetMenuIDVec(kID).empty());
    XDisposeMenu(menu);
}

} // namespace

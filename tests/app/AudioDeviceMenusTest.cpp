// The device menus of a started application on a PulseAudio server of the
// program's own (outputs "Alpha" and "Beta", the input "Mic"): what the
// menus list, how the preferences select a device, and what a pick stores.

#include <gtest/gtest.h>

#include "app/AppTestHome.h"
#include "app/MenuUtilities.h"
#include "audio/CAPlayThroughController.h"
#include "prefs/CPreferences.h"
#include "support/FileEnvironment.h"
#include "support/PulseTestServer.h"

namespace {

class PulseEnv : public ::testing::Environment {
public:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(i_server.Start(&why)) << why;
        ASSERT_TRUE(i_server.Ctl({"set-default-sink", "alpha"}));
    }
    void TearDown() override { i_server.Stop(); }

    PulseTestServer i_server{{{"alpha", "Alpha"}, {"beta", "Beta"}}, {{"mic", "Mic"}}};
};

[[maybe_unused]] auto* const s_pulse = SONVI_FILE_ENVIRONMENT(new PulseEnv);

class DeviceMenus : public AppHome {
protected:
    CAPlayThroughController& Controller() { return *CAPlayThroughController::Get(); }
    void Prefer(const char* key, const char* text) {
        CPreferences::Get()->SetValue(key, text);
        Controller().Reset(true);
    }
    static std::string Pref(const char* key) { return CPreferences::Get()->GetAs_String(key).utf8_cstr(); }
};

TEST_F(DeviceMenus, TheMenusListTheDevicesFromTheStart) {
    EXPECT_EQ(GetMenuIDVec(kMenu_AudioOutputDevice),
              (std::vector<std::string>{"System Default", "(-", "Alpha", "Beta"}));
    EXPECT_EQ(GetMenuIDVec(kMenu_AudioInputDevice), (std::vector<std::string>{"None", "(-", "Mic"}));
    // Nothing chosen yet: "System Default" plays on the default device.
    EXPECT_EQ(Controller().GetOuputID(), QString("Alpha"));
    EXPECT_EQ(Controller().Output_CurDeviceMenuItem(), 1);
    EXPECT_EQ(Controller().Input_CurDeviceMenuItem(), 1);
    EXPECT_FALSE(CAPlayThroughController::IsInputSelected());
}

// A stored text selects the first entry with that text, case ignored; a
// text that names no device now selects the first entry.
TEST_F(DeviceMenus, ThePreferencesSelectTheDevices) {
    struct Case {
        const char* text;
        const char* outputID;
        short outputPosition; // CurDevice: the first entry with the ID
        short outputItem;     // Output_CurDeviceMenuItem: the item with the text
        const char* inputID;
        short inputPosition;
    } cases[] = {
        {"", "Alpha", 1, 1, "", 1},
        {"Gone", "Alpha", 1, 1, "", 1},
        {"beta", "Beta", 4, 4, "", 1},
        // "System Default" has the default device's ID too, and comes first.
        {"Alpha", "Alpha", 1, 3, "", 1},
        {"MIC", "Alpha", 1, 1, "Mic", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CPreferences::Get()->SetValue(kPref_MicrophoneDevice, c.text);
        Prefer(kPref_AudioOutputDevice, c.text);
        EXPECT_EQ(Controller().GetOuputID(), QString(c.outputID));
        EXPECT_EQ(Controller().CurDevice(kMenu_AudioOutputDevice), c.outputPosition);
        EXPECT_EQ(Controller().Output_CurDeviceMenuItem(), c.outputItem);
        EXPECT_EQ(Controller().DeviceFromMenuItemStr(true, SuperString(c.text)), QString(c.inputID));
        EXPECT_EQ(Controller().Input_CurDeviceMenuItem(), c.inputPosition);
        EXPECT_EQ(CAPlayThroughController::IsInputSelected(), c.inputPosition > 1);
    }
}

TEST_F(DeviceMenus, APickStoresItsTextAndPicksOutsideTheListAreIgnored) {
    Controller().OutputDeviceSelected(4);
    EXPECT_EQ(Pref(kPref_AudioOutputDevice), "Beta");
    EXPECT_EQ(Controller().GetOuputID(), QString("Beta"));
    EXPECT_EQ(Controller().Output_CurDeviceMenuItem(), 4);
    Controller().InputDeviceSelected(3);
    EXPECT_EQ(Pref(kPref_MicrophoneDevice), "Mic");
    EXPECT_TRUE(CAPlayThroughController::IsInputSelected());

    for (unsigned short item : {0, 5, 600}) {
        SCOPED_TRACE(item);
        Controller().OutputDeviceSelected(item);
        EXPECT_EQ(Pref(kPref_AudioOutputDevice), "Beta");
        EXPECT_EQ(Controller().GetOuputID(), QString("Beta"));
    }
    for (unsigned short item : {0, 4}) {
        SCOPED_TRACE(item);
        Controller().InputDeviceSelected(item);
        EXPECT_EQ(Pref(kPref_MicrophoneDevice), "Mic");
    }

    // The pick survives the next chain start's re-reading.
    Controller().Reset(true);
    EXPECT_EQ(Controller().GetOuputID(), QString("Beta"));
    Controller().InputDeviceSelected(1);
    EXPECT_EQ(Pref(kPref_MicrophoneDevice), "None");
    EXPECT_FALSE(CAPlayThroughController::IsInputSelected());
}

} // namespace

// Add-ons: binding their entry points, the manager that owns and unloads
// them, the application's registry by type and the host callback.

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppTestHome.h"
#include "support/RecordingAlertPresenter.h"

#include "app/CBurner.h"
#include "app/CPlugin.h"
#include "app/CPluginManager.h"
#include "net/CCheckVersion.h"

namespace {

// What the test add-ons' update checks do, by the add-on's name.
std::map<std::string, int> s_updateThrows; // 0 answers 5, 1 throws 7, 2 bad_alloc, 3 runtime_error

// The entry points are plain functions without context: each test add-on
// gets its own set by its slot.
constexpr int kSlots = 4;
// These hold each slot's type and name for SlotEntries' static entry points. TestAddOn's
// constructor fills them, so a slot reused by a later add-on answers with the newer values.
OSType s_types[kSlots];
SuperString s_names[kSlots];

// One class per slot turns the globals into context-free functions that can be kept as plain
// function pointers in kSlotRecs.
template <int Slot>
struct SlotEntries {
    static OSType Type() { return s_types[Slot]; }
    static CFStringRef Name() { return s_names[Slot].ref(); }
    static int Update() {
        // The behaviour is looked up by the add-on's name. A name not yet in s_updateThrows is
        // inserted with 0 and answers 5.
        switch (s_updateThrows[s_names[Slot].utf8_cstr()]) {
        case 1:
            throw 7;
        case 2:
            throw std::bad_alloc();
        case 3:
            throw std::runtime_error("no");
        default:
            return 5;
        }
    }
};

struct SlotRec {
    PluginTypeProc type;
    PluginNameProc name;
    PluginUpdateProc update;
};
// Slot index i maps to SlotEntries<i>, so kSlots and this table must grow together.
const SlotRec kSlotRecs[kSlots] = {
    {&SlotEntries<0>::Type, &SlotEntries<0>::Name, &SlotEntries<0>::Update},
    {&SlotEntries<1>::Type, &SlotEntries<1>::Name, &SlotEntries<1>::Update},
    {&SlotEntries<2>::Type, &SlotEntries<2>::Name, &SlotEntries<2>::Update},
    {&SlotEntries<3>::Type, &SlotEntries<3>::Name, &SlotEntries<3>::Update},
};

// An add-on answering its entry points from a table, one of which may be
// missing.
class TestAddOn : public CPlugin {
public:
    // Filling s_types and s_names here puts the type and name in place before Init binds any
    // entry.
    TestAddOn(int slot, OSType type, const char* name, const char* missing = nullptr)
        : i_slot(slot), i_missing(missing ? missing : "") {
        s_types[slot] = type;
        s_names[slot] = SuperString(name);
    }
    int GetFunctionPtr(const char* name, void** out) override {
        *out = nullptr;
        // The named entry is refused before any other check, which lets a test cut binding at that
        // point.
        if (i_missing == name) return kPlugin_EntryMissing;
        const std::string n(name);
        // The unary plus turns each captureless lambda into a plain function pointer, which can
        // then be cast to void*.
        if (n == "PluginVers") *out = reinterpret_cast<void*>(+[]() -> uint32_t { return 1; });
        if (n == "API_Vers") *out = reinterpret_cast<void*>(+[]() -> int32_t { return 9; });
        if (n == "GetName") *out = reinterpret_cast<void*>(kSlotRecs[i_slot].name);
        if (n == "GetStatus") *out = reinterpret_cast<void*>(+[](CFStringRef* text) -> int {
            *text = nullptr;
            return 3;
        });
        if (n == "CheckForUpdate") *out = reinterpret_cast<void*>(kSlotRecs[i_slot].update);
        // Any name not listed above is reported missing as well.
        return *out ? 0 : kPlugin_EntryMissing;
    }
    // Initialize receives the slot's type function directly, not through GetFunctionPtr.
    int Init() { return Initialize(kSlotRecs[i_slot].type); }

private:
    int i_slot;
    std::string i_missing;
};

constexpr OSType kTest = FourCC("tEst");

// The lines of the log that begin with one of the labels, in order.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::vector<std::string>& labels) {
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(text))
        for (const std::string& label : labels)
            if (line.find(label) != std::string::npos) lines.push_back(line.substr(line.find(label)));
    return lines;
}

class Plugins : public AppHome {};

} // namespace

// Deleting the manager must unload the burner and drop it from the application's registry, and a
// new manager loads it again. The log shows both steps.
TEST_F(Plugins, TheBurnerIsThereOnlyWhileTheManagerIs) {
    ASSERT_NE(i_app->i_pluginMgrP, nullptr);
    EXPECT_TRUE(i_app->CanBurn());
    CPlugin* burner = i_app->GetPlugin(kPlugin_Burn);
    ASSERT_NE(burner, nullptr);
    EXPECT_EQ(burner->GetType(), kPlugin_Burn);
    EXPECT_STREQ(SuperString(burner->GetName()).utf8_cstr(), "Sonvi Burning Plugin, v1.0f3");
    CFStringRef status = nullptr;
    EXPECT_EQ(burner->GetStatus(&status), 0);
    EXPECT_EQ(burner->CheckForUpdate(), 0);
    // The burner claimed a version record of its own for update checks.
    ASSERT_NE(i_app->i_checkVers->GetVersData(kPlugin_Burn), nullptr);
    EXPECT_EQ(i_app->i_checkVers->GetVersData(0), nullptr);

    LogReader log;
    delete i_app->i_pluginMgrP;
    // The pointer is cleared so the later queries see no manager rather than a deleted one.
    i_app->i_pluginMgrP = nullptr;
    EXPECT_EQ(i_app->GetPlugin(kPlugin_Burn), nullptr);
    EXPECT_FALSE(i_app->CanBurn());
    EXPECT_FALSE(i_app->PluginExists(kPlugin_Burn));
    EXPECT_NE(log.Text().find("Unloading: Sonvi Burning Plugin, v1.0f3\n"), std::string::npos) << log.Text();

    // A manager made again brings the burner back.
    i_app->i_pluginMgrP = new CPluginManager;
    EXPECT_TRUE(i_app->CanBurn());
    EXPECT_NE(log.Text().find("Loaded: Sonvi Burning Plugin, v1.0f3\n"), std::string::npos);
}

// Each add-on first asks the host callback for a new version record, which starts with type 0 and
// takes the add-on's type when the add-on registers. The second SetPlugin of the same type
// replaces the first in the registry, while the manager keeps both in load order.
TEST_F(Plugins, ASecondAddOnOfATypeReplacesTheFirstAndTheLogKeepsOneOrder) {
    RecordingAlertPresenter alerts;
    LogReader log;
    auto* manager = new CPluginManager;
    auto* first = new TestAddOn(0, kTest, "First");
    auto* second = new TestAddOn(1, kTest, "Second");
    for (TestAddOn* addOn : {first, second}) {
        PS_CBRec_Root record;
        record.kind = kPS_CB_NewVersData;
        EXPECT_EQ(CB_S_PluginCallbackProc(&record), 0);
        ASSERT_NE(record.dataP, nullptr);
        EXPECT_EQ(static_cast<CCheckVersData*>(record.dataP)->GetType(), 0u);
        i_app->SetPlugin(kTest, addOn);
        ASSERT_EQ(addOn->Init(), 0);
        manager->Register(addOn);
        // Registering gave the fresh record the add-on's type.
        EXPECT_EQ(static_cast<CCheckVersData*>(record.dataP)->GetType(), kTest);
    }
    EXPECT_EQ(i_app->GetPlugin(kTest), second);
    ASSERT_EQ(manager->Plugins().size(), 3u); // the burner, then both
    EXPECT_EQ(manager->Plugins()[1], first);

    // Nothing unclaimed is left: registering a third raises the assertion
    // and keeps it all the same.
    auto* third = new TestAddOn(2, FourCC("thrd"), "Third");
    third->Init();
    // No new version record is waiting for the third add-on, so registering it raises an assertion
    // whose text names versDataP. The add-on is still added.
    manager->Register(third);
    EXPECT_EQ(manager->Plugins().size(), 4u);

    delete manager;
    EXPECT_EQ(i_app->GetPlugin(kTest), nullptr);
    // Loads and unloads both follow registration order, with the burner first.
    const std::vector<std::string> lines = LinesStartingWith(log.Text(), {"Loaded: ", "Unloading: "});
    const std::vector<std::string> expected = {
        "Loaded: Sonvi Burning Plugin, v1.0f3", "Loaded: First",    "Loaded: Second",    "Loaded: Third",
        "Unloading: Sonvi Burning Plugin, v1.0f3", "Unloading: First", "Unloading: Second", "Unloading: Third"};
    EXPECT_EQ(lines, expected);
    // The assertion reaches the presenter through the event loop, so events run until it shows.
    ASSERT_TRUE(RunEventsUntil([&] { return !alerts.alerts().empty(); }));
    EXPECT_NE(alerts.alerts()[0].text.find("versDataP"), std::string::npos) << alerts.alerts()[0].text;
}

// Binding stops at the first missing entry among PluginVers, GetName, GetStatus and
// CheckForUpdate. Entries before it stay bound and those after it do not, as the cases show.
TEST_F(Plugins, BindingStopsAtTheFirstMissingEntry) {
    struct Case {
        const char* missing;
        int status;
        bool named;     // GetName was bound
        int statusText; // what GetStatus answers
    };
    const Case cases[] = {
        {nullptr, 0, true, 3},
        {"PluginVers", kPlugin_EntryMissing, false, kPlugin_EntryMissing},
        {"GetName", kPlugin_EntryMissing, false, kPlugin_EntryMissing},
        {"GetStatus", kPlugin_EntryMissing, true, kPlugin_EntryMissing},
        {"CheckForUpdate", kPlugin_EntryMissing, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing ? c.missing : "none missing");
        TestAddOn addOn(0, kTest, "Partial", c.missing);
        // Init returns 0 only when every entry binds; otherwise it returns the missing-entry
        // status.
        EXPECT_EQ(addOn.Init(), c.status);
        EXPECT_EQ(addOn.GetName() != nullptr, c.named);
        CFStringRef text = nullptr;
        // An unbound GetStatus answers kPlugin_EntryMissing, while a bound one returns the table's
        // 3.
        EXPECT_EQ(addOn.GetStatus(&text), c.statusText);
        EXPECT_EQ(addOn.GetType(), kTest); // the type function is kept whatever follows
    }
    // An add-on without a library binds nothing.
    CPlugin bare;
    void* entry = &bare;
    // A plain CPlugin has no library, so the out pointer is set to null even though it held a
    // value before.
    EXPECT_EQ(bare.GetFunctionPtr("GetName", &entry), kPlugin_EntryMissing);
    EXPECT_EQ(entry, nullptr);
    int data = 0;
    // User data is only held and handed back.
    bare.SetUserData(&data);
    EXPECT_EQ(bare.GetUserData(), &data);
}

// CheckForUpdate turns each outcome into a status. A normal return of 5 passes through and a
// thrown int 7 becomes 7, while bad_alloc and runtime_error become -41 and -5361.
TEST_F(Plugins, UpdateChecksTurnWhatTheyThrowIntoStatuses) {
    struct Case {
        int behaviour;
        int status;
    };
    const Case cases[] = {{0, 5}, {1, 7}, {2, -41}, {3, -5361}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // The entry is set before the add-on is made; Update reads it on every call.
        s_updateThrows["Checker"] = c.behaviour;
        TestAddOn addOn(0, kTest, "Checker");
        ASSERT_EQ(addOn.Init(), 0);
        EXPECT_EQ(addOn.CheckForUpdate(), c.status);
    }

    // The manager asks each add-on in order and never lets a throw through.
    LogReader log;
    CPluginManager manager;
    PS_CBRec_Root record;
    record.kind = kPS_CB_NewVersData;
    // A new version record is requested first, so the thrower finds one unclaimed when it
    // registers and raises no assertion.
    CB_S_PluginCallbackProc(&record);
    s_updateThrows["Thrower"] = 3;
    auto* thrower = new TestAddOn(1, kTest, "Thrower");
    thrower->Init();
    manager.Register(thrower);
    // The thrower's runtime_error stays inside the manager, and both add-ons are still logged in
    // registration order.
    manager.DoVersionCheck();
    const std::vector<std::string> lines = LinesStartingWith(log.Text(), {"VersionChecking: "});
    EXPECT_EQ(lines, (std::vector<std::string>{"VersionChecking: Sonvi Burning Plugin, v1.0f3",
                                               "VersionChecking: Thrower"}));
    // The map is cleared, so later tests' add-ons answer 5 again.
    s_updateThrows.clear();
}

// A post-alert record hands its text to the presenter through the event loop. Every kind,
// including unknown ones and a null record, returns 0.
TEST_F(Plugins, TheHostCallbackPostsAlertsAndAlwaysAnswersZero) {
    RecordingAlertPresenter alerts;
    const char text[] = "You have more than 80 minutes";
    PS_CBRec_Root post;
    post.kind = kPS_CB_PostAlert;
    post.dataP = const_cast<char*>(text);
    EXPECT_EQ(CB_S_PluginCallbackProc(&post), 0);
    ASSERT_TRUE(RunEventsUntil([&] { return !alerts.alerts().empty(); }));
    EXPECT_EQ(alerts.alerts()[0].text, text);

    // Checking a record and kinds nobody knows do nothing visible.
    PS_CBRec_Root check;
    check.kind = kPS_CB_CheckVersion;
    check.dataP = i_app->i_checkVers->GetVersData(CCheckVersion::kProgramRecord);
    EXPECT_EQ(CB_S_PluginCallbackProc(&check), 0);
    PS_CBRec_Root other;
    other.kind = 42;
    EXPECT_EQ(CB_S_PluginCallbackProc(&other), 0);
    EXPECT_EQ(CB_S_PluginCallbackProc(nullptr), 0);
    // Events run briefly, so any alert from the later calls would have time to show; the count
    // must stay at one.
    RunEventsFor(0.1);
    EXPECT_EQ(alerts.alerts().size(), 1u);
}

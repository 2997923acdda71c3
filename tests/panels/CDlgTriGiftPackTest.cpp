// The dialog laid out by a description: which rows it shows, which values it
// shows and writes back (integers and strings only), and the time-stretch
// parameters asked through it and stored by the program's own hooks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "app/CApp.h"
#include "audio/PitchTempoSettings.h"
#include "files/FileTestHome.h"
#include "foundation/CCFDictionary.h"
#include "panels/CDlgTriGiftPack.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFNumber.h"
#include "prefs/CPreferences.h"

namespace {

CCFDictionary Trait(const char* label, const char* key) {
    CCFDictionary trait;
    trait.SetValue("static text", label);
    if (key) trait.SetValue("value key", key);
    return trait;
}

// Three rows (no "show extra edit"): an integer, a string, a real; a fourth
// trait that is not shown.
CCFDictionary Description() {
    CCFDictionary values;
    values.SetValue("Port", 8080);
    values.SetValue("Name", "Ann");
    values.SetValue("Ratio", 1.5);
    ScCFReleaser<CFMutableArrayRef> traits(CFArrayCreateMutable(0));
    for (const CCFDictionary& trait :
         {Trait("Port", "Port"), Trait("Name", "Name"), Trait("Ratio", "Ratio"), Trait("Hidden", "Port")})
        CFArrayAppendValue(traits.Get(), trait.Get());
    CCFDictionary description;
    description.SetValue("title", "Values");
    description.SetValue("value traits array", traits.Get());
    description.SetValue("value dict", values.Get());
    return description;
}

CCFDictionary ValuesOf(CCFDictionary& description) {
    return CCFDictionary(const_cast<CFMutableDictionaryRef>(description.GetAs_Dict(CFSTR("value dict"))), true);
}

TEST(DictionaryDialog, RowsShowIntegersAndStringsOnly) {
    CCFDictionary description = Description();
    CDlgTriGiftPack dialog(description.Get());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Values");
    ASSERT_NE(dialog.Edit(2), nullptr);
    EXPECT_EQ(dialog.Edit(3), nullptr); // the fourth row needs "show extra edit"
    EXPECT_EQ(dialog.Edit(0)->text().toStdString(), "8080");
    EXPECT_EQ(dialog.Edit(1)->text().toStdString(), "Ann");
    EXPECT_EQ(dialog.Edit(2)->text().toStdString(), ""); // a real shows nothing

    description.SetValue("show extra edit", false);
    CDlgTriGiftPack withFourth(description.Get());
    ASSERT_NE(withFourth.Edit(3), nullptr);
    EXPECT_EQ(withFourth.Edit(3)->text().toStdString(), "8080");
}

TEST(DictionaryDialog, OkWritesBackWhatTheKeysAlreadyHold) {
    struct Case {
        const char* typed;
        SInt32 stored;
    } cases[] = {{"-12abc", -12}, {"  +7", 7}, {"abc", 0}, {"", 0}, {"4096", 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CCFDictionary description = Description();
        CDlgTriGiftPack dialog(description.Get());
        dialog.Edit(0)->setText(c.typed);
        dialog.Edit(1)->setText("Bob");
        dialog.Edit(2)->setText("2.5");
        dialog.StoreValues();
        CCFDictionary values = ValuesOf(description);
        EXPECT_EQ(values.GetAs_SInt32("Port"), c.stored);
        EXPECT_EQ(values.GetAs_SString("Name").std_str(), "Bob");
        // A real is left alone, as is a key the dictionary does not hold.
        EXPECT_DOUBLE_EQ(values.GetAs_Double("Ratio"), 1.5);
        EXPECT_EQ(values.GetCount(), 3);
    }
}

// Presses a button of the dialog that is about to run modally, after
// typing into its rows.
void AnswerNextDialog(QDialogButtonBox::StandardButton button, std::function<void(CDlgTriGiftPack*)> type) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, button, type] {
        auto* dialog = dynamic_cast<CDlgTriGiftPack*>(QApplication::activeModalWidget());
        if (!dialog) return;
        timer->stop();
        timer->deleteLater();
        type(dialog);
        dialog->findChild<QDialogButtonBox*>()->button(button)->click();
    });
    timer->start(10);
}

class StretchDialog : public FileTestHome {};

TEST_F(StretchDialog, TheParametersAreStoredOnlyWhenConfirmed) {
    InstallAppHooks();
    CPreferences prefs;
    AnswerNextDialog(QDialogButtonBox::Cancel, [](CDlgTriGiftPack* dialog) { dialog->Edit(3)->setText("12"); });
    SoundTouch_EditPrefs();
    EXPECT_EQ(prefs.GetValue(kPref_SoundTouch), nullptr);

    AnswerNextDialog(QDialogButtonBox::Ok, [](CDlgTriGiftPack* dialog) {
        EXPECT_EQ(dialog->windowTitle().toStdString(), "SoundTouch Parameters");
        EXPECT_EQ(dialog->Edit(0)->text().toStdString(), "64");
        dialog->Edit(3)->setText("12");
    });
    SoundTouch_EditPrefs();
    ScCFReleaser<CFMutableDictionaryRef> stored(prefs.CopyAs_Dict(kPref_SoundTouch));
    ASSERT_TRUE(stored.Get());
    CCFDictionary values(stored.Get(), true);
    EXPECT_EQ(values.GetAs_SInt32("Filter length (taps)"), 64);
    EXPECT_EQ(values.GetAs_SInt32("Overlap duration (ms)"), 12);
}

} // namespace

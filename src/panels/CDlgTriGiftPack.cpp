/*
 * Builds a modal Qt form from a Core Foundation description dictionary and writes the edited
 * values back into that same dictionary. The constructor reads the title, row traits and current
 * values through type-checked lookups. A missing or wrong-kind entry answers null or empty, so a
 * malformed description gives blank rows. OK runs StoreValues before accept, so the caller's
 * "value dict" changes only on confirmation. Each row's edit and value key sit at the same index
 * of two vectors.
 */
#include "panels/CDlgTriGiftPack.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "files/DesktopServices.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"

namespace {

CFTypeRef ValueOf(CFDictionaryRef dict, const char* key) {
    // A null dictionary answers null, so lookups on a missing trait chain on without further
    // checks.
    if (!dict) return nullptr;
    return CFDictionaryGetValue(dict, SuperString(key).ref());
}

SuperString StringOf(CFDictionaryRef dict, const char* key) {
    CFTypeRef value = ValueOf(dict, key);
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return SuperString();
    return SuperString(static_cast<CFStringRef>(value));
}

bool IsTrue(CFTypeRef value) {
    // Only a CFBoolean that is true counts; a number 1 does not.
    return value && CFGetTypeID(value) == CFBooleanGetTypeID() && CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

CFMutableDictionaryRef ValueDict(CFDictionaryRef description) {
    CFTypeRef values = ValueOf(description, "value dict");
    if (!values || CFGetTypeID(values) != CFDictionaryGetTypeID()) return nullptr;
    // Const is dropped so StoreValues can write into this dictionary in place.
    return const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(values));
}

bool IsInteger(CFTypeRef value) {
    // Float numbers are excluded, so a value like 2.5 is neither shown nor written back.
    return value && CFGetTypeID(value) == CFNumberGetTypeID() && !CFNumberIsFloatType(static_cast<CFNumberRef>(value));
}

bool IsString(CFTypeRef value) {
    return value && CFGetTypeID(value) == CFStringGetTypeID();
}

// An integer as text, a string as it is; any other kind shows empty.
QString ShownText(CFTypeRef value) {
    if (IsString(value)) return SuperString(static_cast<CFStringRef>(value)).q_str();
    if (IsInteger(value)) {
        long long number = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number);
        return QString::number(number);
    }
    return QString();
}

// A sign and the digits the text starts with; 0 when there are none.
long long LeadingInteger(const QString& text) {
    // Examples: " -12abc" gives -12 and "abc" gives 0; a digit run too long for 64 bits also gives
    // 0, since toLongLong answers 0 when it fails.
    static const QRegularExpression leading(QStringLiteral("^\\s*[+-]?\\d+"));
    const QRegularExpressionMatch match = leading.match(text);
    return match.hasMatch() ? match.captured(0).trimmed().toLongLong() : 0;
}

} // namespace

CDlgTriGiftPack::CDlgTriGiftPack(CFMutableDictionaryRef description, QWidget* parent)
    : QDialog(parent), i_description(description), i_edits(kRows, nullptr), i_valueKeys(kRows) {
    setWindowTitle(StringOf(description, "title").q_str());
    CFMutableDictionaryRef values = ValueDict(description);
    CFTypeRef traits = ValueOf(description, "value traits array");
    const bool traitsOk = traits && CFGetTypeID(traits) == CFArrayGetTypeID();
    // Without a traits array every row gets a null trait: an empty label and no value key.
    const CFIndex traitCount = traitsOk ? CFArrayGetCount(static_cast<CFArrayRef>(traits)) : 0;
    // Presence alone shows the fourth row, even when the value stored there is false.
    const bool fourthRow = ValueOf(description, "show extra edit") != nullptr;

    auto* form = new QFormLayout;
    for (int row = 0; row < kRows; ++row) {
        // Only the last row can be left out; rows 0 to 2 always show. Example: two traits and no
        // extra-edit key give two labelled rows, a blank third row and no fourth.
        if (row == kRows - 1 && !fourthRow) break;
        CFDictionaryRef trait = nullptr;
        if (row < traitCount) {
            CFTypeRef entry = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(traits), row);
            if (entry && CFGetTypeID(entry) == CFDictionaryGetTypeID()) trait = static_cast<CFDictionaryRef>(entry);
        }
        auto* edit = new QLineEdit;
        // Only the third row may hide what is typed.
        if (row == 2 && IsTrue(ValueOf(trait, "trait password")))
            edit->setEchoMode(QLineEdit::Password);
        i_valueKeys[size_t(row)] = StringOf(trait, "value key");
        // A row with an empty key is shown, but it is never filled or stored.
        if (!i_valueKeys[size_t(row)].empty())
            edit->setText(ShownText(ValueOf(values, i_valueKeys[size_t(row)].utf8_cstr())));
        i_edits[size_t(row)] = edit;
        form->addRow(new QLabel(StringOf(trait, "static text").q_str()), edit);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    const SuperString url = StringOf(description, "security button url");
    // The third button needs both a name and a non-empty URL.
    if (ValueOf(description, "security button name") && !url.empty()) {
        QPushButton* third = buttons->addButton(StringOf(description, "security button name").q_str(),
                                                QDialogButtonBox::HelpRole);
        connect(third, &QPushButton::clicked, this, [url] { LaunchURL(url.utf8_cstr()); });
    }
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        StoreValues();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    setLayout(form);
}

QLineEdit* CDlgTriGiftPack::Edit(int row) const {
    return row >= 0 && row < kRows ? i_edits[size_t(row)] : nullptr;
}

void CDlgTriGiftPack::StoreValues() {
    CFMutableDictionaryRef values = ValueDict(i_description);
    if (!values) return;
    for (int row = 0; row < kRows; ++row) {
        const SuperString& key = i_valueKeys[size_t(row)];
        // Skips a hidden row and a row with no key.
        if (!i_edits[size_t(row)] || key.empty()) continue;
        CFTypeRef old = CFDictionaryGetValue(values, key.ref());
        const QString text = i_edits[size_t(row)]->text();
        // The stored kind decides the new value's kind. A string row writes the text; an integer
        // row writes the text's leading number, e.g. "42 items" gives 42.
        if (IsString(old)) {
            CFDictionarySetValue(values, key.ref(), SuperString(text).ref());
        } else if (IsInteger(old)) {
            const long long number = LeadingInteger(text);
            CFNumberRef stored = CFNumberCreate(kCFNumberSInt64Type, &number);
            CFDictionarySetValue(values, key.ref(), stored);
            CFRelease(stored);
        }
    }
}

bool CDlgTriGiftPack::DoDialog(CFMutableDictionaryRef description) {
    // A null description, or a core application without widgets, gives false at once.
    if (!description || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    CDlgTriGiftPack dialog(description);
    return dialog.exec() == QDialog::Accepted;
}

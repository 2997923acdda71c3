#pragma once
// The program's localisation tables: "<Table>.strings" files in the
// "<language>.lproj" folders of the resources folder, read at first use and
// kept. Stands in for the bundle's localised-string lookup.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QString>

#include "foundation/SuperString.h"

class CStringTables {
public:
    // The one set of tables of the process.
    static CStringTables& Get();

    // The resources folder: $SONVI_RESOURCES when set, else <exe>/../share/sonvi.
    static QString ResourcesPath();
    // The "*.lproj" folders of the resources folder, without extension.
    static std::vector<QString> Localizations();
    // The localisation used: the first of the user's languages that has a
    // folder ("de_CH", "de-CH", then "de"), else "en", else "Base", else the
    // first there is; empty when there are none.
    static QString PreferredLocalization();

    // +1. The text of key in the table of the preferred localisation, then
    // of "en"; null when neither has one.
    CFStringRef CopyString(CFStringRef table, CFStringRef key);
    // Drops every table read, so the next lookup reads the files again.
    void Flush();

    // The entries of a ".strings" file's bytes: "key" = "value"; per line,
    // with the escapes \" \\ \n \t \r \Uxxxx read; comments and other lines
    // skipped. A byte-order mark picks UTF-8 or UTF-16; without one the bytes
    // are UTF-8.
    static std::map<QString, QString> Parse(const QByteArray& bytes);

private:
    using Table = std::map<QString, QString>;
    std::shared_ptr<const Table> TableAt(const QString& path);

    std::mutex i_mutex;
    std::map<QString, std::shared_ptr<const Table>> i_tables;
    QString i_preferredFor; // the resources folder i_preferred was chosen in
    QString i_preferred;
};

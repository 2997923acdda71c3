#pragma once
// The order of texts in the song store's statements: a collation each
// connection gets, comparing as the playlists' own sorts compare texts
// (numbers by value, case ignored, accents as the diacritic preference
// says, in the user's collation locale), so that the store orders a list as
// a sort in memory does. The columns' own NOCASE collation orders bytes.

#include <QSqlDatabase>

class SVTextOrder {
public:
    // The collation's name in statements ("... COLLATE SONVI_TEXT").
    static constexpr const char* kName = "SONVI_TEXT";
    // Gives the open connection the collation; false when its driver is not
    // SQLite's. On the connection's own thread.
    static bool Install(const QSqlDatabase& db);
};

#pragma once
// The parts of a song's name and the tokens of a song-name template. 0 to 3
// name the parts everywhere (file names, folder layouts, templates); the
// others are template tokens: 4 a part to ignore, 5 the rendition, the
// separators, the start and end of a token list and literal text.

enum SP_IndexType : short {
    kSP_Album = 0,
    kSP_Track = 1,
    kSP_Song = 2,
    kSP_Artist = 3,
    kSP_Ignore = 4,
    kSP_Rendition = 5,
    kSP_Dash = 6,
    kSP_StartOfLine = 7,
    // A folder layout without a second level names this.
    kSP_None = 7,
    kSP_EndOfLine = 8,
    kSP_OpenParen = 9,
    kSP_CloseParen = 10,
    kSP_OpenBracket = 11,
    kSP_CloseBracket = 12,
    kSP_OpenBrace = 13,
    kSP_CloseBrace = 14,
    kSP_Slash = 15,
    kSP_Period = 16,
    kSP_Bar = 17,
    kSP_Space = 18,
    kSP_SpacedDash = 19,
    kSP_Literal = 20,
};

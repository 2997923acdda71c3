// Movie tags as Qt Multimedia's player reports them.

#include <gtest/gtest.h>

#include <QMediaPlayer>
#include <QString>

#include <string>

#include "SongsTestTools.h"
#include "display/CQtVideoFile.h"
#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "songs/CMeta.h"
#include "songs/CMeta_QtVideo.h"
#include "songs/CMeta_Spotlight.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_songsEnv = SONVI_FILE_ENVIRONMENT(new SongsTestEnv);

class MovieTags : public FileTestHome {
protected:
    // Makes one two-second MPEG-4 clip for the suite: a 160×120 test pattern with an AAC tone. It
    // is tagged with a title, an album artist that differs from the artist, an album, and a date
    // that includes a time of day.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<SuiteFolder>();
        s_movie = s_folder->path + "/Movie.mp4";
        ASSERT_EQ(RunTool("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=10",
                                     "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-c:a",
                                     "aac", "-shortest", "-metadata", "title=Movie Title", "-metadata",
                                     "album_artist=The Album Artist", "-metadata", "artist=Performer", "-metadata",
                                     "album=Movie Album", "-metadata", "date=2019-05-01T10:00:00Z", Q(s_movie)}),
                  0);
    }
    static void TearDownTestSuite() { s_folder.reset(); }
    void SetUp() override {
        FileTestHome::SetUp();
        // A throwaway player shows whether Qt Multimedia has a backend. Without one, each test
        // here is skipped rather than failed.
        QMediaPlayer probe;
        if (!probe.isAvailable())
            GTEST_SKIP() << "Qt Multimedia has no media backend here (install libqt6multimedia6 and the "
                            "GStreamer plugins)";
    }

    static inline std::unique_ptr<SuiteFolder> s_folder;
    static inline std::string s_movie;
};

TEST_F(MovieTags, TitleAlbumArtistAndYearComeFromThePlayer) {
    CFileRef file(FromUTF8(s_movie));
    // Values come through Qt's player, so they are whatever Qt reports for the clip's tags.
    CMeta_QtVideo meta(nullptr, &file, true);
    EXPECT_EQ(meta.GetAsString(CharToOSType("name")), SuperString("Movie Title"));
    // The album artist, not the performer.
    EXPECT_EQ(meta.GetAsString(CharToOSType("arts")), SuperString("The Album Artist"));
    EXPECT_EQ(meta.GetAsString(CharToOSType("albm")), SuperString("Movie Album"));
    // Qt reports the date as a date and time: its year is kept.
    EXPECT_EQ(meta.GetAsInteger(CharToOSType("cryr")), 2019);
    // No comment was written into the clip, so the key must be absent.
    EXPECT_FALSE(meta.ContainsKey(CharToOSType("cmmt")));
}

TEST_F(MovieTags, NothingIsWrittenIntoTheMovieAndTheCallersMovieIsKept) {
    const std::string path = i_root + "/Song.mp4";
    std::filesystem::copy_file(s_movie, path);
    const std::string before = ReadFile(path);
    CFileRef file(FromUTF8(path));
    // The caller's own movie object is passed to the adapter below.
    CQtVideoFile movie(file, nullptr);
    ASSERT_NE(movie.GetPlayer(), nullptr);
    {
        CMeta_QtVideo meta(nullptr, &file, true, &movie);
        // SetValue accepts the change in memory. The byte comparison after the adapter is
        // destroyed shows nothing reached the file.
        EXPECT_TRUE(meta.SetValue(CharToOSType("name"), "Changed"));
    }
    EXPECT_EQ(ReadFile(path), before);
    // Still the caller's: its player answers.
    EXPECT_NE(movie.GetPlayer(), nullptr);
    EXPECT_EQ(movie.GetMetaData().value(QMediaMetaData::Title).toString(), "Movie Title");
}

TEST_F(MovieTags, WhatTheUserChangedInAttributesWinsOverTheMoviesOwn) {
    const std::string path = i_root + "/Song.mp4";
    std::filesystem::copy_file(s_movie, path);
    {
        CFileRef file(FromUTF8(path));
        CMeta_Spotlight attributes(&file, false);
        attributes.SetValue(CharToOSType("name"), "Users Title");
        // The title goes into the file's attributes first, with status 0 required.
        ASSERT_EQ(attributes.Write(), 0);
    }
    CFileRef file(FromUTF8(path));
    // GetNewCMeta must pick the video adapter for the .mp4. The name then comes from the
    // attributes, while arts still comes from the movie.
    CMeta* metaP = CMeta::GetNewCMeta(nullptr, &file, true, nullptr);
    ASSERT_NE(dynamic_cast<CMeta_QtVideo*>(metaP), nullptr);
    EXPECT_EQ(metaP->GetAsString(CharToOSType("name")), SuperString("Users Title"));
    EXPECT_EQ(metaP->GetAsString(CharToOSType("arts")), SuperString("The Album Artist"));
    // Clearing the changed flag before delete leaves the destructor nothing to write.
    metaP->i_changedB = false;
    delete metaP;
}

TEST_F(MovieTags, AMovieThatCannotBeOpenedGivesNoTags) {
    const std::string path = MakeFile(i_root + "/Broken.mp4", "not a movie at all");
    CFileRef file(FromUTF8(path));
    CMeta_QtVideo meta(nullptr, &file, true);
    // A file Qt cannot open leaves the adapter with no keys at all.
    EXPECT_EQ(meta.size(), 0u);
}

} // namespace

// MP3 encoding: the settings record and its dictionary form, the encoder's
// file (tags, header frame, what decoders make of it) and the stream that
// feeds it from a PCM cache.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "AudioTestEnv.h"
#include "audio/AudioHooks.h"
#include "audio/CAS_File.h"
#include "audio/CAS_MP3.h"
#include "audio/CLame.h"
#include "audio/codec_utils.h"
#include "discs/FDB_Records.h"
#include "foundation/Log.h"
#include "support/FileEnvironment.h"
#include "support/TempLogFolder.h"

namespace {

// Kept in a namespace-scope constant so the registration expression runs during static
// initialization, before any test in this file starts.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// The standard output of a tool, or "failed: ..." when it did not end well.
std::string ToolOutput(const QString& tool, const QStringList& arguments) {
    // Standard input is the null device so a tool that would read from it gets end of file at once
    // instead of waiting; a run that takes over 120 s, crashes or exits non-zero returns a text
    // starting "failed", which callers test with rfind("failed", 0). On success both output
    // streams are joined, so a report written to either one can be searched.
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(tool, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return "failed: " + tool.toStdString() + " " + process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString() + process.readAllStandardError().toStdString();
}

// 44,100 Hz stereo records of a sine at half scale.
std::vector<CAS_StereoRecI> Sine(double hz, double seconds) {
    // Ten seconds at kFramesPerSecond gives 441,000 records; 16000 is about half of the 16-bit
    // range, so the tone is loud without clipping, and both channels carry the same sample.
    std::vector<CAS_StereoRecI> records(static_cast<size_t>(seconds * kFramesPerSecond));
    for (size_t k = 0; k < records.size(); ++k) {
        const auto v = static_cast<int16_t>(16000.0 * std::sin(2.0 * M_PI * hz * double(k) / kFramesPerSecond));
        records[k] = {v, v};
    }
    return records;
}

// Where the first MPEG frame begins: after an ID3 version 2 tag when there
// is one. -1 for a file too short to tell.
long FirstFrame(const std::string& bytes) {
    // An ID3v2 header is 10 bytes and its size, in bytes 6 to 9, excludes the header and uses only
    // the low 7 bits of each byte: for example 00 00 02 01 gives (2 << 7) | 1 = 257, so the first
    // frame begins at 267. A file with no "ID3" tag starts with a frame at 0.
    if (bytes.size() < 10) return -1;
    if (bytes.compare(0, 3, "ID3") != 0) return 0;
    long size = 0;
    for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(bytes[i]) & 0x7F);
    return 10 + size;
}

// LAME writes a "Xing" tag for variable-rate files and an "Info" tag for constant-rate ones inside
// the first frame; only its first 200 bytes are searched, and substr shortens the slice if fewer
// bytes remain.
bool HasHeaderFrame(const std::string& bytes) {
    const long first = FirstFrame(bytes);
    if (first < 0 || size_t(first) >= bytes.size()) return false;
    const std::string frame = bytes.substr(size_t(first), 200);
    return frame.find("Xing") != std::string::npos || frame.find("Info") != std::string::npos;
}

// Stores the given settings as the preset for as long as the object lives, then puts back the LAME
// defaults so later tests see the defaults. The dictionary is copied because StorePreset takes a
// non-const reference.
class SettingsPreset {
public:
    explicit SettingsPreset(const CCFDictionary& dict) {
        CCFDictionary copy(dict.Copy());
        codec_utils::StorePreset(false, 1, 1, copy);
    }
    ~SettingsPreset() {
        LAME_Settings defaults;
        LAME_GetDefaultSettings(&defaults);
        CCFDictionary dict = LAME_CopyAs_Dict(defaults);
        codec_utils::StorePreset(false, 1, 1, dict);
    }
};

class MP3Encoding : public StreamTest {};

} // namespace

TEST(LameSettings, TheDictionaryFormWritesAndReadsItsIndexTables) {
    struct Case {
        const char* name;
        LAME_Settings in;
        // What the dictionary holds: -1 for a key not written.
        int vbrM, mode, sRat, rate;
        // Shows that the round trip is not an identity: 100 kbit/s writes no RATE key and reads
        // back as 16, stereo mode 2 reads back as 4, and 44,000 Hz is written as index 0 and reads
        // back as 44100.
        LAME_Settings back; // read back into zeroed settings
    };
    using V = LAME_VBRMode;
    using S = LAME_StereoMode;
    const Case cases[] = {
        {"the defaults", {V(2), 1, S(1), 44100, 192, 1}, 4, 4, 9, 11, {V(2), 1, S(1), 44100, 192, 1}},
        {"100 kbit/s is not in the table", {V(0), 3, S(0), 48000, 100, 5}, 2, 3, 10, -1,
         {V(0), 3, S(0), 48000, 16, 5}},
        {"dual channel reads back unset", {V(3), 0, S(2), 8000, 16, 0}, 3, 0, 2, 0, {V(3), 0, S(4), 8000, 16, 0}},
        {"mono, mt and an odd rate", {V(1), 9, S(3), 44000, 320, 7}, 0, 2, 0, 13, {V(5), 9, S(3), 44100, 320, 7}},
        {"mtrh and 11,025 Hz", {V(4), 2, S(0), 11025, 32, 2}, 0, 3, 3, 1, {V(5), 2, S(0), 11025, 32, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CCFDictionary dict = LAME_CopyAs_Dict(c.in);
        EXPECT_EQ(dict.GetAs_SInt16("VBrM"), c.vbrM);
        EXPECT_EQ(dict.GetAs_SInt16("MODE"), c.mode);
        EXPECT_EQ(dict.GetAs_SInt16("SRat"), c.sRat);
        // A rate of -1 in a case means the key must be absent, so RATE is only read when it is
        // expected.
        EXPECT_EQ(dict.ContainsKey("RATE"), c.rate >= 0);
        if (c.rate >= 0) {
            EXPECT_EQ(dict.GetAs_SInt16("RATE"), c.rate);
        }
        EXPECT_EQ(dict.GetAs_SInt32("VBrQ"), c.in.vbrQuality);
        EXPECT_EQ(dict.GetAs_SInt32("QalT"), c.in.quality);

        LAME_Settings back;
        LAME_SetFrom_Dict(&dict, &back);
        EXPECT_EQ(back.vbrMode, c.back.vbrMode);
        EXPECT_EQ(back.vbrQuality, c.back.vbrQuality);
        EXPECT_EQ(back.stereoMode, c.back.stereoMode);
        EXPECT_EQ(back.sampleRate, c.back.sampleRate);
        EXPECT_EQ(back.bitRate, c.back.bitRate);
        EXPECT_EQ(back.quality, c.back.quality);
    }

    // Out-of-table indexes read as the fallbacks; an empty dictionary or none
    // leaves the record alone.
    CCFDictionary odd;
    // Both indexes fall outside their tables and VBrM is not present at all, so every value read
    // comes from a fallback.
    odd.SetValue("SRat", short(11));
    odd.SetValue("RATE", short(-1));
    LAME_Settings read;
    LAME_SetFrom_Dict(&odd, &read);
    EXPECT_EQ(read.sampleRate, 44100);
    EXPECT_EQ(read.bitRate, 192);
    EXPECT_EQ(read.vbrMode, kLAME_VBR_Unset);
    LAME_Settings kept{kLAME_VBR_ABR, 3, kLAME_Mono, 8000, 64, 2};
    const CCFDictionary empty;
    // The empty dictionary and the null pointer must each leave the ABR, 64 kbit/s record
    // unchanged.
    LAME_SetFrom_Dict(&empty, &kept);
    LAME_SetFrom_Dict(nullptr, &kept);
    EXPECT_EQ(kept.vbrMode, kLAME_VBR_ABR);
    EXPECT_EQ(kept.bitRate, 64);
}

TEST(LameSettings, GetSettingsRepairsWhatThePresetLeavesUnset) {
    struct Case {
        const char* name;
        LAME_Settings preset;
        LAME_Settings got;
    };
    using V = LAME_VBRMode;
    using S = LAME_StereoMode;
    const Case cases[] = {
        {"dual channel becomes joint stereo", {V(0), 2, S(2), 44100, 128, 2}, {V(0), 2, S(1), 44100, 128, 2}},
        {"mt becomes constant rate", {V(1), 2, S(0), 32000, 128, 2}, {V(0), 2, S(0), 32000, 128, 2}},
        {"no rate in the table reads 16", {V(3), 4, S(3), 22050, 100, 3}, {V(3), 4, S(3), 22050, 16, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preset lives for a single iteration, so each case starts from its own stored
        // settings and the defaults are put back before the next case.
        SettingsPreset preset(LAME_CopyAs_Dict(c.preset));
        LAME_Settings got;
        ASSERT_EQ(CLame::GetSettings(&got), 0);
        EXPECT_EQ(got.vbrMode, c.got.vbrMode);
        EXPECT_EQ(got.stereoMode, c.got.stereoMode);
        EXPECT_EQ(got.sampleRate, c.got.sampleRate);
        EXPECT_EQ(got.bitRate, c.got.bitRate);
        EXPECT_EQ(got.quality, c.got.quality);
    }
    // The preset as stored keeps no encoder type; the one handed out has it.
    CComponentInstance* component = nullptr;
    // The component handed out belongs to the caller, which deletes it below; the expected type
    // "mp3 " includes its trailing space.
    ASSERT_EQ(codec_utils::GetPref_Component(false, 0, &component), 0);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(std::string(component->i_dict.GetAs_SString("encoderType").utf8_cstr()), "mp3 ");
    delete component;
}

TEST(LameSettings, BuffersGenresAndTheVersionLine) {
    // The sizes follow 1.25 times the sample count plus 7200: 1,000 samples give 1,250 + 7,200 =
    // 8,450, and none gives 7,200.
    EXPECT_EQ(CLame::BufferSizeFor(1000), 8450u);
    EXPECT_EQ(CLame::BufferSizeFor(0), 7200u);
    std::vector<std::string> genres;
    CLame::GetGenreVec(&genres);
    ASSERT_GT(genres.size(), 100u);
    // LAME hands them over sorted by name.
    EXPECT_EQ(genres.front(), "A Cappella");
    EXPECT_NE(std::find(genres.begin(), genres.end(), "Blues"), genres.end());
    EXPECT_TRUE(CLame::IsAvailable());

    // The log is measured first so only the lines added by the two encoders below are examined.
    const size_t from = ReadFileText(UseTempLogFolder()).size();
    { CLame quiet(false); }
    { CLame announced(true); }
    const std::string log = ReadFileText(UseTempLogFolder()).substr(from);
    EXPECT_EQ(log.find("Loaded: LAME MP3 Encoder Version 3.100\n") != std::string::npos, true) << log;
    // The first and last matches are at the same place, so only the encoder built with true logs
    // its load line.
    EXPECT_EQ(log.find("Loaded: LAME"), log.rfind("Loaded: LAME"));
}

TEST_F(MP3Encoding, NothingEncodedLeavesNoHeaderFrameAndAFailedOpenNothingBehind) {
    // An encoder that is opened and closed without any samples must write no header frame; the
    // empty file also makes FirstFrame return -1.
    const std::string path = MakeFile("none.mp3", "");
    {
        CLame lame;
        ASSERT_EQ(lame.Open(Ref(path), 0), 0);
        lame.Close(false);
    }
    const std::string bytes = ReadAll(path);
    EXPECT_FALSE(HasHeaderFrame(bytes));
    EXPECT_EQ(bytes.find("Xing"), std::string::npos);
    EXPECT_EQ(bytes.find("Info"), std::string::npos);

    // A quality LAME refuses ends the open; the stream that wanted to
    // write there deletes what was at the destination.
    CCFDictionary bad = LAME_CopyAs_Dict(LAME_Settings{kLAME_VBR_RH, 12, kLAME_JointStereo, 44100, 192, 1});
    SettingsPreset preset(bad);
    const std::string stale = MakeFile("stale.mp3", "an unfinished file from before");
    auto* mp3 = new CAS_MP3;
    mp3->i_dest = Ref(stale);
    int size = 1000;
    int status = 0;
    RunOnWorker([&] { status = mp3->open(true, &size); });
    EXPECT_NE(status, 0);
    EXPECT_FALSE(mp3->Encoder().IsOpen());
    EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(stale); }));
    mp3->Release();

    // A folder that is not there: nothing to create, nothing to delete.
    CLame lame;
    FSRef missing;
    missing.path = Path("no such folder/x.mp3");
    EXPECT_NE(lame.Open(missing, 10), 0);
    EXPECT_FALSE(lame.IsOpen());
    // -43 reports that there was nothing at the destination to delete.
    EXPECT_EQ(lame.Abort(), -43); // there was nothing to delete
    EXPECT_FALSE(std::filesystem::exists(Path("no such folder")));
}

TEST_F(MP3Encoding, APCMCacheBecomesATaggedMP3ThatDecodesToTheSameTone) {
    const std::string pcm = MakeRecordFile("sine.pcm", Sine(440, 10));
    const std::string out = MakeFile("Café Olé.mp3", "");

    // The song's metadata, as the library hands it over.
    static int s_song = 0;
    AudioHooks().songMP3Tags = [](CSong* song, CLame* lame) {
        EXPECT_EQ(static_cast<void*>(song), static_cast<void*>(&s_song));
        FDB_Entry entry;
        entry.title = FromUTF8("Café Olé");
        entry.artist = FromUTF8("Ann");
        entry.album = FromUTF8("Ψ Songs"); // beyond Latin-1
        entry.year = 2024;
        entry.trackNumber = 3;
        return lame->SetTags(&entry);
    };

    auto* file = new CAS_File(CAS_Spooler_FILE_AUDIO);
    file->SetParams(Ref(pcm));
    file->SetSizeOrigin(0);
    auto* mp3 = new CAS_MP3;
    mp3->i_dest = Ref(out);
    mp3->i_songP = reinterpret_cast<CSong*>(&s_song);
    // The PCM file feeds the encoder on another thread; the test waits up to 120 s for the copy to
    // end and for the encoder's side to close.
    ASSERT_EQ(file->Fork_Spool(mp3, false), 0);
    // The copy ends by closing the encoder's side on its thread.
    ASSERT_TRUE(PumpUntil([&] { return !file->IsSpooling() && !mp3->Encoder().IsOpen(); }, 120.0));
    EXPECT_EQ(mp3->GetErr(), 0);
    ASSERT_NE(mp3->Encoder().GetTags(), nullptr);
    EXPECT_STREQ(mp3->Encoder().GetTags()->title.utf8_cstr(), "Café Olé");
    EXPECT_EQ(mp3->GetType(), CAS_Spooler_MP3);
    EXPECT_EQ(mp3->cas_size(), 0u);
    file->Release();
    mp3->Release();
    // The hook is cleared so later tests do not run this lambda.
    AudioHooks().songMP3Tags = nullptr;

    const std::string bytes = ReadAll(out);
    ASSERT_GT(bytes.size(), 10000u);
    EXPECT_EQ(bytes.compare(0, 3, "ID3"), 0);
    // The last 128 bytes must not begin with "TAG", which would mark an ID3 version 1 trailer.
    EXPECT_NE(bytes.compare(bytes.size() - 128, 3, "TAG"), 0) << "an ID3 version 1 trailer";
    EXPECT_TRUE(HasHeaderFrame(bytes));
    // The first frame's header: MPEG-1 layer III at 44.1 kHz, joint stereo.
    const long first = FirstFrame(bytes);
    ASSERT_GT(first, 0);
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.data() + first);
    EXPECT_EQ(header[0], 0xFF);
    // Masking the protection bit, 0xFA is the last three sync bits, version bits 11 (MPEG-1) and
    // layer bits 01 (layer III); sample-rate index 0 is 44.1 kHz for MPEG-1, and mode 1 is joint
    // stereo.
    EXPECT_EQ(header[1] & 0xFE, 0xFA);
    EXPECT_EQ((header[2] >> 2) & 3, 0) << "44,100 Hz";
    EXPECT_EQ(header[3] >> 6, 1) << "joint stereo";

    const QString q = QString::fromStdString(out);
    // ffprobe prints key=value lines and gives format tags the "TAG:" prefix, which the checks
    // below search for.
    const std::string probe = ToolOutput("ffprobe", {"-v", "error", "-show_entries",
                                                     "stream=sample_rate,channels:format_tags=title,album,track",
                                                     "-of", "default=noprint_wrappers=1", q});
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("TAG:title=Café Olé"), std::string::npos) << probe;
    EXPECT_NE(probe.find("TAG:album=Ψ Songs"), std::string::npos) << probe;
    EXPECT_NE(probe.find("TAG:track=3"), std::string::npos) << probe;

    const std::string wav = Path("decoded.wav");
    ASSERT_EQ(ToolOutput("ffmpeg", {"-v", "error", "-y", "-i", q, QString::fromStdString(wav)}).rfind("failed", 0),
              std::string::npos);
    // "remix 1,2" mixes both channels into one before stat estimates the tone's frequency.
    const std::string stat = ToolOutput("sox", {QString::fromStdString(wav), "-n", "remix", "1,2", "stat"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(stat, m, std::regex("Rough\\s+frequency:\\s+([0-9]+)"))) << stat;
    EXPECT_NEAR(std::stod(m[1]), 440.0, 5.0);
    std::error_code ec;
    // The 44-byte canonical WAV header is subtracted and 4 bytes make one stereo frame, so 10 s is
    // 1,764,000 bytes of samples divided by 176,400 bytes per second.
    const auto seconds = double(std::filesystem::file_size(wav, ec) - 44) / (4.0 * kFramesPerSecond);
    EXPECT_NEAR(seconds, 10.0, 0.1);
}

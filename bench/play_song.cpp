// A three-minute MP3+CD+G song played as the program plays it: the load
// decodes the MP3 into the song's caches, the playback thread feeds the
// pitch/tempo/volume layer (+6 semitones at 1.5 times the tempo, and +2 at
// 1.1 times, the change a singer usually asks for), the render
// thread pulls it into the silent output on a clock of the benchmark's own
// that never makes it wait, and the CD+G player draws every packet as the
// audio reaches it. Figures: CPU seconds (user + system, all threads) per
// minute of song audio, the first play (decoding included, at +6 and 1.5)
// and replays from the caches at each setting (min and median of five); and
// the time from the play command to the first block the output takes, not
// cached and cached. Goal: under 1.2 CPU s a minute
// (2 % of a core), the first block well under a second.

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "audio/CAPlayThroughController.h"
#include "audio/CAudioPlayer.h"
#include "audio/CSilentAudioSink.h"
#include "display/CDG_SubCode.h"
#include "display/DisplayHooks.h"
#include "files/CFileRef.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/LibraryDisplayHooks.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "songs/CSong.h"
#include "songs/SongStreamHooks.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

constexpr int kMinutes = 3;
constexpr unsigned long kNoID = static_cast<unsigned long>(-2);

bool Run(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    return p.waitForFinished(300000) && p.exitCode() == 0;
}

// Three minutes of CD+G: a tile in every other packet.
void WriteCdg(const std::string& path) {
    std::vector<CDG_SubCode> packets(size_t(kMinutes) * 60 * 300);
    for (size_t k = 0; k < packets.size(); k += 2) {
        CDG_SubCode& p = packets[k];
        p.command = 9;
        p.instruction = 6;
        p.data[0] = uint8_t(k % 16);
        p.data[1] = uint8_t((k + 7) % 16);
        p.data[2] = uint8_t(k / 7 % 18);
        p.data[3] = uint8_t(k / 3 % 50);
        for (int r = 0; r < 12; ++r) p.data[4 + r] = uint8_t((k * 31 + size_t(r) * 7) & 0x3F);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(packets.data()),
               std::streamsize(packets.size() * sizeof packets[0]));
}

void Idle() {
    IdleDuration(0.0f, kWait_PostedAndTimers);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

struct Figures {
    double cpu = 0;
    double firstBlock = -1;
};

Figures Play(CSongDatabase& db, CSong* song, SInt16 semitones, float tempo) {
    int64_t clock = 0;
    std::atomic<CSilentAudioSink*> sink{nullptr};
    CAudioSink::SetMaker([&clock, &sink](const QAudioDevice&, const QAudioFormat& format) {
        auto* made = new CSilentAudioSink(format, [&clock] { return clock += 1'000'000'000; });
        sink = made;
        return made;
    });
    Figures figures;
    const double cpu0 = CpuSeconds(RUSAGE_SELF), wall0 = Now();
    db.SetCurSong(song);
    if (song->PreRollAudio(kNoID, kNoID, semitones, tempo) != 0) return figures;
    while (song->GetLoadState() != 0 && !(song->i_audioPlayerP && song->i_audioPlayerP->IsDone())) {
        if (figures.firstBlock < 0 && sink.load() && sink.load()->Written() > 0)
            figures.firstBlock = Now() - wall0;
        // The pictures follow the sound: every packet the audio has reached is drawn.
        if (CAudioPlayer* player = song->i_audioPlayerP) {
            const SInt32 due = CAP_FramesToTicks300(player->GetProgress());
            CSongGraphicsFile& g = song->i_graphicsFile;
            if (due > g.GetPosition()) g.i_pendingPackets = due - g.i_drawnPackets.load();
            song->CDG_Idle(false);
        }
        Idle();
    }
    figures.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    song->Stop(true, true);
    while (song->GetUnpackCount() != 2) Idle();
    for (int k = 0; k < 50; ++k) Idle();
    CAudioSink::SetMaker({});
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    CFSetLogging(false);
    char pattern[] = "/tmp/sonvi-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::string home = dir + "/home";
    setenv("HOME", home.c_str(), 1);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        setenv(var, (home + "/." + var).c_str(), 1);
    const std::string music = home + "/Music", cache = home + "/Cache";
    std::filesystem::create_directories(music);
    std::filesystem::create_directories(cache);

    CThreads::Preallocate();
    QCoreApplication app(argc, argv);
    Delivery delivery;
    app.installEventFilter(&delivery);
    auto* state = new CAppState;
    new CThreads;
    state->CompleteStartup();
    CAPlayThroughController::PreAllocate();
    CMetaManager::PreAllocate();
    InstallSongStreamHooks();
    InstallLibraryDisplayHooks();

    const QString wav = QString::fromStdString(dir + "/song.wav");
    const std::string mp3 = music + "/Song.mp3";
    if (!Run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", QString::number(kMinutes * 60),
                     "sine", "440", "sine", "660", "vol", "0.5"}) ||
        !Run("lame", {"--quiet", wav, QString::fromStdString(mp3)})) {
        std::fprintf(stderr, "sox or lame could not make the song\n");
        return 1;
    }
    WriteCdg(music + "/Song.cdg");

    auto prefs = std::make_unique<CPreferences>();
    FSRef folder;
    FSPathMakeRef(music, &folder);
    prefs->SetLibraryRootRef(folder, false);
    FSPathMakeRef(cache, &folder);
    prefs->SetCacheFolder(folder);
    prefs->SetValue("Auto-cue", false);
    prefs->SetValue("pre-cache next song", false);
    auto db = std::make_unique<CSongDatabase>();
    auto* song = new CSong(db.get(), static_cast<unsigned long>(-1), kBoolValue_False);
    db->AddSong(song, song->GetSongID());
    song->SetName(FromUTF8("Bench Song"));
    song->SetCFile(SDB_SongFile_AUDIO, CFileRef(FromUTF8(mp3)), true, false);
    song->SetCFile(SDB_SongFile_VIDEO, CFileRef(FromUTF8(music + "/Song.cdg")), true, false);

    const Figures first = Play(*db, song, 6, 1.5f);
    std::printf("A %d-minute MP3+CD+G song, unpaced silent output:\n", kMinutes);
    std::printf(
        "  first play at +6 semitones, 1.5 times the tempo (decoding into the caches): %.3f CPU s a minute "
        "of audio; first block after %.3f s\n",
        first.cpu / kMinutes, first.firstBlock);
    struct Setting {
        SInt16 semitones;
        float tempo;
    };
    for (const Setting setting : {Setting{6, 1.5f}, Setting{2, 1.1f}}) {
        std::vector<double> cpu, firstBlock;
        for (int run = 0; run < 5; ++run) {
            const Figures replay = Play(*db, song, setting.semitones, setting.tempo);
            cpu.push_back(replay.cpu / kMinutes);
            firstBlock.push_back(replay.firstBlock);
        }
        std::printf(
            "  replay from the caches at %+d semitones, %.1f times the tempo: %.3f / %.3f CPU s a minute of "
            "audio (min / median of 5); first block after %.3f / %.3f s\n",
            int(setting.semitones), double(setting.tempo), *std::min_element(cpu.begin(), cpu.end()),
            Median(cpu), *std::min_element(firstBlock.begin(), firstBlock.end()), Median(firstBlock));
    }

    db->RemoveSongFromQue(song, false);
    song->Dispose();
    db.reset();
    prefs.reset();
    CAPlayThroughController::PostDispose();
    std::filesystem::remove_all(dir);
    delete state;
    return 0;
}

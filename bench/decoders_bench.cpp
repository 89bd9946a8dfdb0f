// Decoding speed of the three decoder wrappers against ffmpeg decoding the
// same 60 s recordings to 16-bit PCM in the same run. Prints times real time
// for both and their ratio; never fails on speed.
//
// Usage: decoders_bench [FIXTURE_DIR]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/aac_decoder.h"
#include "audio/mp3_decoder.h"
#include "audio/ogg_vorbis.h"

// Passed to posix_spawnp so ffmpeg inherits this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Samples are counted across all channels, so 5,292,000 stereo samples at 44100 Hz give 60 s;
// Seconds is 0 when no format was reported.
struct Totals {
    long long Samples = 0;
    int Channels = 0;
    int Rate = 0;
    double Seconds() const { return Channels && Rate ? static_cast<double>(Samples) / Channels / Rate : 0; }
};

template <class Decoder>
double DecodeOnce(const std::vector<uint8_t>& bytes, Totals* totals)
{
    Decoder decoder;
    *totals = {};
    // Keeps only the running count and the last reported format; the samples themselves are
    // dropped.
    decoder.OnPcmData = [totals](const int16_t*, int32_t count, StreamFormat* format) {
        totals->Samples += count;
        totals->Channels = format->Channels;
        totals->Rate = format->SampleRate;
    };
    // Only the Decode calls are timed, not the decoder's construction.
    const auto start = Clock::now();
    // The callers' largest block.
    for (size_t pos = 0; pos < bytes.size(); pos += 4096)
        decoder.Decode(bytes.data() + pos, static_cast<int32_t>(std::min<size_t>(4096, bytes.size() - pos)));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ffmpeg's own time for decoding the file to s16le into /dev/null (its
// -benchmark "rtime": process start and library loading left out), or a
// negative value when ffmpeg cannot be run.
double FfmpegOnce(const std::string& path)
{
    // A single thread matches our single-threaded decoders, and the PCM is discarded into
    // /dev/null.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-benchmark",
                                     "-threads", "1",      "-i",           path,       "-f",
                                     "s16le",    "-y",     "/dev/null"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // ffmpeg prints its -benchmark line on stderr, so stderr goes into the pipe.
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The child closes both original pipe ends after the dup2, so the reader sees end of file once
    // ffmpeg exits.
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without closing the write end here, read would never return 0.
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // The pipe is drained before waitpid, so ffmpeg cannot stall on a full pipe.
    while (spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    // A failed wait or a nonzero exit yields -1, which Run prints as n/a.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const size_t at = text.find("rtime=");
    if (at == std::string::npos)
        return -1;
    // Parses the seconds after the "rtime=" prefix, which is 6 characters long.
    return std::strtod(text.c_str() + at + 6, nullptr);
}

template <class Decoder>
void Run(const char* name, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::printf("%-5s  missing %s (build the `fixtures` target)\n", name, path.c_str());
        return;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    Totals totals;
    // Best of three; the large start value lets the first run's time win.
    double ours = 1e9, theirs = 1e9;
    for (int i = 0; i < 3; ++i)
        ours = std::min(ours, DecodeOnce<Decoder>(bytes, &totals));
    for (int i = 0; i < 3; ++i) {
        const double t = FfmpegOnce(path);
        // A single failed ffmpeg run marks the whole comparison as unavailable.
        if (t < 0) {
            theirs = -1;
            break;
        }
        theirs = std::min(theirs, t);
    }
    const double audio = totals.Seconds();
    // The last column is theirs divided by ours, so a value above 1 means ours decoded faster; 60
    // s of audio decoded in 0.5 s shows as 120x.
    if (theirs > 0)
        std::printf("%-5s  %6.1f s  %9.1fx  %9.1fx  %6.2f\n", name, audio, audio / ours, audio / theirs,
                    theirs / ours);
    else
        std::printf("%-5s  %6.1f s  %9.1fx  %10s  %6s\n", name, audio, audio / ours, "n/a", "n/a");
}

}  // namespace

int main(int argc, char** argv)
{
    // The first argument, when given, overrides the compile-time fixture directory.
    const std::string dir = argc > 1 ? argv[1] : OSTREL_FIXTURE_DIR;
    std::printf("Decoding speed, best of 3, in times real time (4096-byte blocks; ffmpeg single-threaded,\n"
                "its own -benchmark time without process start)\n");
    std::printf("codec   audio      ours     ffmpeg   ours/ffmpeg\n");
    Run<T_mp3_decoder>("mp3", dir + "/long-l440-r660-44100-stereo-cbr128-60s.mp3");
    Run<T_aac_decoder>("aac", dir + "/long-l440-r660-44100-stereo-128k-60s.aac");
    Run<T_ogg_vorbis>("ogg", dir + "/long-l440-r660-44100-stereo-q4-60s.ogg");
    return 0;
}

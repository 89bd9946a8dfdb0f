// The archive page's cost for a channel of 10,000 entries (100 folders of
// 100 recordings): merging the listings into the directory model, building
// the tree picture, filling the tree widget, and what one click on a folder
// costs once the whole channel is known (its listing merged, the tree
// rebuilt). Each figure is also given as a share of the 200 ms the page may
// take ("of_200ms" 0.10 = a tenth of it). Prints the machine's load first;
// never fails on the numbers.
//
// Usage: archive_bench [Google Benchmark flags]
#include "app/pages/archive_tree_view.h"
#include "audio/archive_browser.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFolders = 100;
constexpr int kFiles = 100;
constexpr double kTargetMs = 200.0;

std::vector<uint8_t> ListingPayload(const std::string& path, const std::string& text) {
    std::string bytes("\x04\0\0\0", 4);
    std::string field(256, '\0');
    field.replace(0, path.size(), path);
    bytes += field + text;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string Folder(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "2024-%02d-%02d", 1 + i / 28, 1 + i % 28);
    return name;
}

std::string RootListing() {
    std::string text;
    for (int i = 0; i < kFolders; ++i) text += "d 0 " + Folder(i) + "\n";
    return text;
}

std::string FolderListing(int folder) {
    std::string text;
    for (int k = 0; k < kFiles; ++k) {
        char line[96];
        std::snprintf(line, sizeof line, "f %llu %02d-%02d-00 Radio Ostrel %d.mp3\n",
                      1000000ull + 4321ull * unsigned(k) + unsigned(folder), k / 4, (k % 4) * 15, k);
        text += line;
    }
    return text;
}

// Lists the root, then every folder as the page does after a click on it.
void ListWholeChannel(ostrel::ArchiveBrowser& b, const ostrel::ArchiveListerHooks& hooks,
                      const std::vector<std::string>& folderListings) {
    b.HandleReply(true, ListingPayload(b.PrepareListing(1), RootListing()), hooks);
    for (int i = 0; i < kFolders; ++i) {
        b.SelectPath("/" + Folder(i), true);
        b.HandleReply(true, ListingPayload(b.PrepareListing(1), folderListings[size_t(i)]), hooks);
    }
}

// Set up as the archive page's tree.
void LikeThePage(QTreeWidget& view) {
    view.setHeaderHidden(true);
    view.setIndentation(19);
    view.header()->setStretchLastSection(false);
    view.header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view.resize(280, 300);
    view.show();
}

std::vector<std::string> AllFolderListings() {
    std::vector<std::string> out;
    for (int i = 0; i < kFolders; ++i) out.push_back(FolderListing(i));
    return out;
}

void ReportShare(benchmark::State& state, Clock::duration spent) {
    const double ms = std::chrono::duration<double, std::milli>(spent).count() / double(state.iterations());
    state.counters["ms"] = ms;
    state.counters["of_200ms"] = ms / kTargetMs;
}

void BM_MergeAllListings(benchmark::State& state) {
    const auto listings = AllFolderListings();
    const ostrel::ArchiveListerHooks none;
    Clock::duration spent{};
    size_t entries = 0;
    for (auto _ : state) {
        auto b = std::make_unique<ostrel::ArchiveBrowser>();
        const auto t = Clock::now();
        ListWholeChannel(*b, none, listings);
        spent += Clock::now() - t;
        entries = b->Tree.Dirs.size() * (1 + b->Tree.Dirs.front()->Files.size());
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = double(entries);
    ReportShare(state, spent);
}

void BM_TreePicture(benchmark::State& state) {
    ostrel::ArchiveBrowser b;
    ListWholeChannel(b, {}, AllFolderListings());
    b.CurrentPath = "/" + Folder(kFolders / 2);
    Clock::duration spent{};
    size_t nodes = 0;
    for (auto _ : state) {
        const auto t = Clock::now();
        const ostrel::ArchiveTreeNode image = b.TreeImage();
        spent += Clock::now() - t;
        nodes = image.Count();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = double(nodes);
    ReportShare(state, spent);
}

void BM_FillTreeWidget(benchmark::State& state) {
    ostrel::ArchiveBrowser b;
    ListWholeChannel(b, {}, AllFolderListings());
    b.CurrentPath = "/" + Folder(kFolders / 2);
    const ostrel::ArchiveTreeNode image = b.TreeImage();
    QTreeWidget view;
    LikeThePage(view);
    Clock::duration spent{};
    for (auto _ : state) {
        const auto t = Clock::now();
        ostrel::FillArchiveTree(&view, image);
        spent += Clock::now() - t;
    }
    state.counters["items"] = double(image.Count());
    ReportShare(state, spent);
}

// One folder clicked on a channel of 10,000 entries: its listing merged
// (every record replaced), the picture built and the widget filled.
void BM_ClickOnFullChannel(benchmark::State& state) {
    const auto listings = AllFolderListings();
    ostrel::ArchiveBrowser b;
    ListWholeChannel(b, {}, listings);
    QTreeWidget view;
    LikeThePage(view);
    ostrel::ArchiveListerHooks hooks;
    hooks.TreeRebuilt = [&](const ostrel::ArchiveTreeNode& root) { ostrel::FillArchiveTree(&view, root); };
    Clock::duration spent{};
    int folder = 0;
    for (auto _ : state) {
        folder = (folder + 37) % kFolders;
        const auto t = Clock::now();
        b.SelectPath("/" + Folder(folder), true);
        b.HandleReply(true, ListingPayload(b.PrepareListing(1), listings[size_t(folder)]), hooks);
        spent += Clock::now() - t;
    }
    ReportShare(state, spent);
}

}  // namespace

BENCHMARK(BM_MergeAllListings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillTreeWidget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickOnFullChannel)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly)) std::printf("load average: %s", load.readAll().constData());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

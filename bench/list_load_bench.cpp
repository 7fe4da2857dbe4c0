// LoadFromFile against the least a program can do with the same file (read it
// and split it at LF with the standard library), and replace-all over many
// templates at two sizes.
#include "lists/code_page.h"
#include "lists/string_list.h"
#include "lists/substitution.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

// Heap accounting for the peak-memory figures: every allocation of the
// process passes through here.
namespace {
// Both count the usable size of blocks from operator new; what a library takes straight from
// malloc is not in them.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
} // namespace

// Counts the usable size, not the requested one, because delete gets just the pointer and must
// subtract exactly what was added here.
void* operator new(std::size_t size) {
    void* p = std::malloc(size);
    if (!p)
        throw std::bad_alloc();
    const std::size_t live = g_live += malloc_usable_size(p);
    std::size_t peak = g_peak;
    // A failed exchange reloads peak with the current value, so the loop ends once this figure is
    // stored or another thread has stored one at least as high.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return p;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    if (!p)
        return;
    // Must come before free, since the size is read from the block itself.
    g_live -= malloc_usable_size(p);
    std::free(p);
}
#pragma GCC diagnostic pop
// Ignores the size it is given: that is the requested one, and subtracting it would leave g_live
// too high.
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using namespace quillet;

constexpr int kLines = 1'000'000;
// Both files are written by main before the benchmarks run and removed after the memory figures,
// which load them again.
const std::filesystem::path kUtf8File =
    std::filesystem::temp_directory_path() / "quillet-bench-utf8.txt";
const std::filesystem::path kCp1251File =
    std::filesystem::temp_directory_path() / "quillet-bench-cp1251.txt";

// Service templates of a realistic length, some with Cyrillic text.
std::string make_list(bool utf8) {
    std::string text = utf8 ? "\xEF\xBB\xBF" : "";
    // The same word in either encoding, two bytes a letter in UTF-8 and one in CP1251.
    const std::string word =
        utf8 ? "\xD0\xBF\xD0\xBE\xD0\xB8\xD1\x81\xD0\xBA" : "\xEF\xEE\xE8\xF1\xEA";
    for (int i = 0; i < kLines; ++i) {
        text += "https://service" + std::to_string(i % 977) + ".example.com/check?site=site.ru";
        // One line in ten, 100,000 in all, holds text outside ASCII; the rest decode as plain
        // ASCII.
        if (i % 10 == 0)
            text += "&q=" + word;
        text += "\r\n";
    }
    return text;
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the file is complete on
    // return.
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Does less than a real load: it decodes nothing and keeps the byte order mark and each CR.
std::vector<std::string> baseline_read_split(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t lf = all.find('\n'); lf != std::string::npos; lf = all.find('\n', start)) {
        lines.emplace_back(all, start, lf - start);
        start = lf + 1;
    }
    // Keeps a last line without LF: "a\nb" leaves start at 2 of 3 and adds "b", while "a\n" leaves
    // it at the end and adds no empty line.
    if (start < all.size())
        lines.emplace_back(all, start);
    return lines;
}

void BM_Baseline_Utf8(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(baseline_read_split(kUtf8File));
}
void BM_LoadFromFile_Utf8(benchmark::State& state) {
    // Built outside the timed loop, so opening the code page is not measured. The list is
    // destroyed inside it, as the baseline's vector is, so both sides pay for freeing their lines.
    const CodePage cp("UTF-8");
    for (auto _ : state) {
        StringList list;
        list.LoadFromFile(kUtf8File, cp);
        benchmark::DoNotOptimize(list);
    }
}
void BM_Baseline_Cp1251(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(baseline_read_split(kCp1251File));
}
void BM_LoadFromFile_Cp1251(benchmark::State& state) {
    const CodePage cp("CP1251");
    for (auto _ : state) {
        StringList list;
        list.LoadFromFile(kCp1251File, cp);
        benchmark::DoNotOptimize(list);
    }
}

void BM_ReplaceAllIgnoreCase(benchmark::State& state) {
    std::vector<std::u16string> templates;
    // Each template holds the placeholder twice, in different letter case, so every call has two
    // replacements to make.
    for (int64_t i = 0; i < state.range(0); ++i)
        templates.push_back(u"https://service" + std::u16string(1, char16_t(u'a' + i % 26)) +
                            u".example.com/check?site=Site.Ru&ref=site.ru");
    for (auto _ : state)
        for (const auto& t : templates)
            benchmark::DoNotOptimize(LinkListSubstitution(t, u"example.org"));
    // Gives the linear fit requested at registration its N.
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// MinTime becomes part of the benchmark's name, as "/min_time:2.000", and Arg adds "/1000000";
// main looks the results up by these full names, so a change here must be made there too.
BENCHMARK(BM_Baseline_Utf8)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LoadFromFile_Utf8)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Baseline_Cp1251)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LoadFromFile_Cp1251)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReplaceAllIgnoreCase)
    ->Arg(1'000'000)
    ->Arg(2'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Peak heap of one load, over what was live before it, against the file size.
void print_peak_memory(const char* label, const std::filesystem::path& file, const char* charset) {
    // Created before the starting value is read, so its own memory is not charged to the load.
    const CodePage cp(charset);
    const std::size_t before = g_live;
    // Drops the peak left by the benchmarks, which would otherwise hide this load's. From 5 MB
    // live, a peak of 105 MB counts as 100 MB, or 2.00x for a 50 MB file.
    g_peak = before;
    {
        StringList list;
        list.LoadFromFile(file, cp);
    }
    const double peak = static_cast<double>(g_peak - before);
    const double size = static_cast<double>(std::filesystem::file_size(file));
    std::printf("%s peak memory: %.1f MB for a %.1f MB file = %.2fx (goal < 4x)\n", label,
                peak / 1e6, size / 1e6, peak / size);
}

} // namespace

int main(int argc, char** argv) {
    write_file(kUtf8File, make_list(true));
    write_file(kCp1251File, make_list(false));
    benchmark::Initialize(&argc, argv);
    quillet::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The reporter has the timings to compare once RunSpecifiedBenchmarks has returned, so the
    // ratios must follow it.
    reporter.ratio("LoadFromFile UTF-8 / baseline", "BM_LoadFromFile_Utf8/min_time:2.000",
                   "BM_Baseline_Utf8/min_time:2.000", "<= 2x");
    reporter.ratio("LoadFromFile CP1251 / baseline", "BM_LoadFromFile_Cp1251/min_time:2.000",
                   "BM_Baseline_Cp1251/min_time:2.000", "<= 2x");
    reporter.ratio("replace-all 2M / 1M templates", "BM_ReplaceAllIgnoreCase/2000000",
                   "BM_ReplaceAllIgnoreCase/1000000", "about 2x: linear");
    print_peak_memory("LoadFromFile UTF-8", kUtf8File, "UTF-8");
    print_peak_memory("LoadFromFile CP1251", kCp1251File, "CP1251");
    std::filesystem::remove(kUtf8File);
    std::filesystem::remove(kCp1251File);
    benchmark::Shutdown();
}

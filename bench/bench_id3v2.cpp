// Reading title, artist and comment of a folder of tagged MP3 files: our import path
// against TagLib on the same files in the same run (bench/id3v2_vs_taglib.sh prepares the
// files and prints the ratio).
//
//   bench_id3v2 --dir FOLDER [Google Benchmark options]
#include "workflow/TagTransfer.h"

#include <benchmark/benchmark.h>

#ifdef SONIMAGE_HAVE_TAGLIB
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::filesystem::path> gFiles;

void BM_ImportTags(benchmark::State& state)
{
    size_t characters = 0;
    for (auto _ : state) {
        for (const auto& file : gFiles) {
            const auto tags = sonimage::workflow::ImportTags(file);
            if (!tags || tags->Source != sonimage::workflow::TagSource::Id3v2)
                state.SkipWithError("a file without ID3v2 tag");
            characters += tags->Title.size() + tags->Artist.size() + tags->Comment.size();
        }
    }
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(gFiles.size()));
}
BENCHMARK(BM_ImportTags)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef SONIMAGE_HAVE_TAGLIB
void BM_TagLib(benchmark::State& state)
{
    size_t characters = 0;
    for (auto _ : state) {
        for (const auto& file : gFiles) {
            // Audio properties off: only the tag is wanted, as on our side.
            TagLib::MPEG::File mp3(file.c_str(), false);
            TagLib::ID3v2::Tag* tag = mp3.ID3v2Tag();
            if (!tag)
                state.SkipWithError("TagLib found no ID3v2 tag");
            const TagLib::ID3v2::FrameList comments = tag->frameListMap()["COMM"];
            const TagLib::String comment = comments.isEmpty() ? TagLib::String() : comments.front()->toString();
            characters += tag->title().size() + tag->artist().size() + comment.size();
        }
    }
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(gFiles.size()));
}
BENCHMARK(BM_TagLib)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

int main(int argc, char** argv)
{
    std::string dir;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            dir = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: bench_id3v2 --dir FOLDER_OF_MP3S [benchmark options]\n");
        return 2;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".mp3")
            gFiles.push_back(entry.path());
    std::sort(gFiles.begin(), gFiles.end());
    if (gFiles.empty()) {
        std::fprintf(stderr, "no .mp3 files in %s\n", dir.c_str());
        return 2;
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

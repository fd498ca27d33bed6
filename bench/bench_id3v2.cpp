// Reading title, artist and comment of a folder of tagged MP3 files: our import path
// against TagLib on the same files in the same run (bench/id3v2_vs_taglib.sh prepares the
// files and prints the ratio). BM_FullLoad is the import done with a full load of the tag
// (every frame read, the picture too), for scale.
//
//   bench_id3v2 --dir FOLDER [Google Benchmark options]
//   bench_id3v2 --dir FOLDER --once import|full|taglib|none
// The second form reads every file once with one reader and prints the bytes it read
// (/proc/self/io), so a system call count (strace -c) can be taken around it; "none" only
// lists the folder, the baseline to subtract.
#include "formats/id3v2/ID3v2Library.h"
#include "tagging/TagTransfer.h"

#include <benchmark/benchmark.h>

#ifdef SONIMAGE_HAVE_TAGLIB
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::filesystem::path> gFiles;

size_t ImportOnce(const std::filesystem::path& file)
{
    const auto tags = sonimage::workflow::ImportTags(file);
    if (!tags || tags->Source != sonimage::workflow::TagSource::Id3v2)
        return SIZE_MAX;
    return tags->Title.size() + tags->Artist.size() + tags->Comment.size();
}

// The import as it was before the narrower load: every frame read.
size_t FullLoadOnce(const std::filesystem::path& file)
{
    using namespace sonimage;
    formats::TID3v2Tag id3v2;
    if (id3v2.LoadFromFile(file, true) != formats::ID3V2LIBRARY_SUCCESS)
        return SIZE_MAX;
    id3v2.RemoveUnsynchronisationOnAllFrames();
    id3v2.DeCompressAllFrames();
    formats::TLanguageID language;
    std::u16string description;
    return workflow::NormalizeTagText(id3v2.GetUnicodeText(u"TIT2", false)).size() +
           workflow::NormalizeTagText(id3v2.GetUnicodeText(u"TPE1", false)).size() +
           workflow::NormalizeTagText(id3v2.GetUnicodeComment(u"COMM", language, description)).size();
}

#ifdef SONIMAGE_HAVE_TAGLIB
size_t TagLibOnce(const std::filesystem::path& file)
{
    // Audio properties off: only the tag is wanted, as on our side.
    TagLib::MPEG::File mp3(file.c_str(), false);
    TagLib::ID3v2::Tag* tag = mp3.ID3v2Tag();
    if (!tag)
        return SIZE_MAX;
    const TagLib::ID3v2::FrameList comments = tag->frameListMap()["COMM"];
    const TagLib::String comment = comments.isEmpty() ? TagLib::String() : comments.front()->toString();
    return tag->title().size() + tag->artist().size() + comment.size();
}
#endif

void Run(benchmark::State& state, size_t (*reader)(const std::filesystem::path&))
{
    size_t characters = 0;
    for (auto _ : state) {
        for (const auto& file : gFiles) {
            const size_t n = reader(file);
            if (n == SIZE_MAX)
                state.SkipWithError("a file without ID3v2 tag");
            characters += n;
        }
    }
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(gFiles.size()));
}

void BM_ImportTags(benchmark::State& state) { Run(state, ImportOnce); }
BENCHMARK(BM_ImportTags)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullLoad(benchmark::State& state) { Run(state, FullLoadOnce); }
BENCHMARK(BM_FullLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef SONIMAGE_HAVE_TAGLIB
void BM_TagLib(benchmark::State& state) { Run(state, TagLibOnce); }
BENCHMARK(BM_TagLib)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

long BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir, once;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            dir = argv[++i];
        else if (std::strcmp(argv[i], "--once") == 0 && i + 1 < argc)
            once = argv[++i];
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
    if (!once.empty()) {
        size_t (*reader)(const std::filesystem::path&) = nullptr;
        if (once == "import")
            reader = ImportOnce;
        else if (once == "full")
            reader = FullLoadOnce;
#ifdef SONIMAGE_HAVE_TAGLIB
        else if (once == "taglib")
            reader = TagLibOnce;
#endif
        else if (once != "none") {
            std::fprintf(stderr, "unknown reader %s\n", once.c_str());
            return 2;
        }
        const long before = BytesReadSoFar();
        size_t characters = 0;
        if (reader)
            for (const auto& file : gFiles)
                characters += reader(file);
        std::printf("files %zu bytes_read %ld characters %zu\n", gFiles.size(), BytesReadSoFar() - before, characters);
        return 0;
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

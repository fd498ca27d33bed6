// The import of a FLAC song's texts and front cover (what a new song costs before its picture
// is decoded) against TagLib's own reading of the same file, in the same run, taking turns.
//
//   bench_xiph_import FILE [ROUNDS]
// Prints each reader's median per read in microseconds and "ratio xiph_import_vs_taglib VALUE 1.0".
#include "formats/xiph/XiphTags.h"
#include "tagging/TagTransfer.h"

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/tag.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

size_t Ours(const std::filesystem::path& File)
{
    using namespace sonimage;
    const formats::TAudioContainer container = formats::SniffAudioContainer(File);
    formats::TXiphTags read;
    if (!formats::ReadXiphTags(File, container, true, read))
        std::abort();
    const formats::TXiphPicture* cover = formats::FrontPicture(read.Pictures);
    return workflow::NormalizeTagText(read.Title).size() + workflow::NormalizeTagText(read.Artist).size() +
           workflow::NormalizeTagText(read.Comment).size() + (cover ? cover->Size : 0);
}

// TagLib as an application uses it: the file with its audio properties, the three texts, the
// first front cover's bytes.
size_t TagLibRead(const std::filesystem::path& File)
{
    TagLib::FLAC::File file(File.c_str());
    if (!file.isValid())
        std::abort();
    size_t n = file.tag()->title().to8Bit(true).size() + file.tag()->artist().to8Bit(true).size() +
               file.tag()->comment().to8Bit(true).size();
    for (const TagLib::FLAC::Picture* picture : file.pictureList())
        if (picture->type() == TagLib::FLAC::Picture::FrontCover) {
            n += picture->data().size();
            break;
        }
    return n;
}

double MedianUs(std::vector<double>& Times)
{
    std::sort(Times.begin(), Times.end());
    return Times[Times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_xiph_import FILE [ROUNDS]\n");
        return 2;
    }
    const std::filesystem::path file = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    constexpr int kReadsPerTurn = 200;
    std::vector<double> ours, taglib;
    volatile size_t sink = 0;
    // Warm the page cache and both code paths first.
    sink = sink + Ours(file) + TagLibRead(file);
    for (int round = 0; round < rounds * 10; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursFirst = (round + turn) % 2 == 0;
            const auto t0 = Clock::now();
            for (int i = 0; i < kReadsPerTurn; ++i)
                sink = sink + (oursFirst ? Ours(file) : TagLibRead(file));
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kReadsPerTurn;
            (oursFirst ? ours : taglib).push_back(us);
        }
    }
    const double a = MedianUs(ours), b = MedianUs(taglib);
    std::printf("FLAC %s (%ju bytes): import of texts and cover %.1f us, TagLib %.1f us per read (medians of %zu turns of %d reads)\n",
                file.filename().c_str(), static_cast<uintmax_t>(std::filesystem::file_size(file)), a, b, ours.size(),
                kReadsPerTurn);
    std::printf("ratio xiph_import_vs_taglib %.3f 1.0\n", a / b);
    return 0;
}

/*
 * Lays tracks end to end as chapters in microseconds and renders them for their readers:
 * description lines, ffmpeg's metadata and concat lists, and frame counts per chapter.
 * ChaptersFromLengths builds the list that the other chapter functions take, each relying on its
 * order. Titles pass through OneLine first, because these texts are read line by line.
 */
#include "modes/AlbumChapters.h"

#include "base/TextCodecs.h"

#include <algorithm>
#include <cstdio>

namespace sonimage::workflow {

// Each chapter starts where the last one ended: lengths 2000000 and 3000000 give 0 to 2000000 and
// 2000000 to 5000000. A track without a title gets an empty one.
std::vector<AlbumChapter> ChaptersFromLengths(const std::vector<int64_t>& LengthsUs,
                                              const std::vector<std::u16string>& Titles)
{
    std::vector<AlbumChapter> chapters;
    int64_t at = 0;
    for (size_t i = 0; i < LengthsUs.size(); ++i) {
        chapters.push_back({at, at + LengthsUs[i], i < Titles.size() ? Titles[i] : std::u16string()});
        at += LengthsUs[i];
    }
    return chapters;
}

std::string ChapterTimestamp(int64_t Us)
{
    // Fractions are dropped, not rounded: 65.9 s reads 1:05, and 3725 s reads 1:02:05.
    const int64_t seconds = Us < 0 ? 0 : Us / 1000000;
    char text[32];
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%d:%02d", int(seconds / 60), int(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                      int(seconds / 60 % 60), int(seconds % 60));
    return text;
}

namespace {

std::u16string OneLine(std::u16string Text)
{
    for (char16_t& c : Text)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    return Text;
}

} // namespace

std::u16string DescriptionLines(const std::vector<AlbumChapter>& Chapters)
{
    std::u16string out;
    for (const AlbumChapter& chapter : Chapters) {
        if (!out.empty())
            out += u'\n';
        out += base::FromAscii(ChapterTimestamp(chapter.StartUs)) + u" " + OneLine(chapter.Title);
    }
    return out;
}

std::string ChaptersMetadataText(const std::vector<AlbumChapter>& Chapters)
{
    std::string out = ";FFMETADATA1\n";
    for (const AlbumChapter& chapter : Chapters) {
        std::string title;
        for (char c : base::EncodeUtf8(OneLine(chapter.Title))) {
            // These characters have a meaning in the metadata format, so a title holding them
            // needs a backslash before each.
            if (c == '=' || c == ';' || c == '#' || c == '\\')
                title += '\\';
            title += c;
        }
        // Both ends use the same conversion, so a chapter's END equals the next one's START with
        // no gap from rounding.
        out += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(TimelineMs(chapter.StartUs)) +
               "\nEND=" + std::to_string(TimelineMs(chapter.EndUs)) + "\ntitle=" + title + "\n";
    }
    return out;
}

std::string ConcatListText(const std::vector<ConcatEntry>& Entries)
{
    std::string out = "ffconcat version 1.0\n";
    for (const ConcatEntry& entry : Entries) {
        // Quoted, with a quote itself closed, escaped and reopened.
        std::string quoted = "'";
        for (char c : entry.File.string())
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        out += "file " + quoted + "'\n";
        // In a concat list, option and duration lines apply to the file line above them, so they
        // must follow it.
        if (entry.Picture)
            out += "option framerate 1000\n";
        if (entry.DurationUs > 0) {
            char duration[40];
            // The zero padding carries the value: 1000042 must read 1.000042, not 1.42.
            std::snprintf(duration, sizeof duration, "duration %lld.%06lld\n",
                          static_cast<long long>(entry.DurationUs / 1000000),
                          static_cast<long long>(entry.DurationUs % 1000000));
            out += duration;
        }
    }
    return out;
}

std::vector<int64_t> FramesPerChapter(const std::vector<AlbumChapter>& Chapters, int32_t Fps, int64_t TotalFrames)
{
    std::vector<int64_t> frames;
    int64_t previous = 0;
    for (size_t i = 0; i < Chapters.size(); ++i) {
        // Boundaries are rounded to the nearest frame from absolute starts, so errors do not add
        // up. At 25 fps with 125 frames, a second chapter at 2020000 falls on 50.5, becomes 51,
        // and the counts are 51 and 74.
        const int64_t next = i + 1 < Chapters.size()
                                 ? std::min(TotalFrames, (Chapters[i + 1].StartUs * Fps + 500000) / 1000000)
                                 : TotalFrames;
        frames.push_back(std::max<int64_t>(0, next - previous));
        // Never moves back, so the counts add up to TotalFrames even where a boundary was capped.
        previous = std::max(previous, next);
    }
    return frames;
}

} // namespace sonimage::workflow

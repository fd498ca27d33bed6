#pragma once
// An album's timeline: where each track starts and ends, the chapter list in the form video
// sites read from a description, and the files that hand the timeline to ffmpeg.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::workflow {

struct AlbumChapter {
    int64_t StartUs = 0; // on the album's timeline
    int64_t EndUs = 0;
    std::u16string Title;
};

// A time of the timeline in whole milliseconds, the unit of the chapters ffmpeg writes.
inline int64_t TimelineMs(int64_t Us) { return (Us + 500) / 1000; }

// The chapters of tracks of these lengths (microseconds) played one after the other: the
// first at 0, each where the previous one ends. Titles and lengths pair by index.
std::vector<AlbumChapter> ChaptersFromLengths(const std::vector<int64_t>& LengthsUs,
                                              const std::vector<std::u16string>& Titles);

// A start as video sites write it: "M:SS" below an hour, "H:MM:SS" from an hour on, the
// seconds cut, not rounded (a chapter never starts before its first line).
std::string ChapterTimestamp(int64_t Us);
// One line per chapter, "0:00 Title", joined by LF; line breaks in a title become spaces.
std::u16string DescriptionLines(const std::vector<AlbumChapter>& Chapters);

// ffmpeg's metadata file holding only the chapters (milliseconds, titles escaped).
std::string ChaptersMetadataText(const std::vector<AlbumChapter>& Chapters);

// An entry of ffmpeg's concat list: File for DurationUs (a picture also gets the time base of
// a millisecond, so its start is kept to the millisecond). DurationUs 0: no duration line.
struct ConcatEntry {
    std::filesystem::path File;
    int64_t DurationUs = 0;
    bool Picture = false;
};
std::string ConcatListText(const std::vector<ConcatEntry>& Entries);

// Where each track's pictures change on a video of Fps frames a second: the frame of each
// chapter's start, rounded to the nearest, with TotalFrames as the end. Frames per track.
std::vector<int64_t> FramesPerChapter(const std::vector<AlbumChapter>& Chapters, int32_t Fps, int64_t TotalFrames);

} // namespace sonimage::workflow

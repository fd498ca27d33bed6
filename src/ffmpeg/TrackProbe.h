#pragma once
// One ffmpeg run that opens every track of an album ("ffmpeg -i a -i b ..."): its report,
// read line by line, says per track what ffmpeg found. ffmpeg stops at the first input it
// cannot open, so the tracks after it are not reported.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sonimage::workflow {

struct TrackFacts {
    std::string Format;        // the container ("mp3", "flac", "mov,mp4,m4a,3gp,3g2,mj2")
    std::string Codec;         // of the first audio stream; empty: none
    int32_t SampleRate = 0;
    std::string ChannelLayout; // "mono", "stereo", "5.1"...
};

class TrackProbeReport {
public:
    // One whole line of the report (a line still growing would be read cut).
    void Line(std::u16string_view Text);
    // One entry per input ffmpeg opened, in the order given.
    const std::vector<TrackFacts>& Tracks() const { return FTracks; }

private:
    std::vector<TrackFacts> FTracks;
};

// "Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp": the field after the sample rate, or
// empty for any other line.
std::string ParseAudioChannelLayout(std::u16string_view Line);

} // namespace sonimage::workflow

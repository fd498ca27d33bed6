/*
 * Turns ffmpeg's report into one record per input: an input line opens a record, and the first
 * audio stream line after it fills in codec, sample rate and layout.
 */
#include "ffmpeg/TrackProbe.h"

#include "ffmpeg/FFmpegOutput.h"

namespace sonimage::workflow {

std::string ParseAudioChannelLayout(std::u16string_view Line)
{
    if (ParseAudioCodec(Line).empty())
        return {};
    const size_t hz = Line.find(u" Hz, ");
    if (hz == std::u16string_view::npos)
        return {};
    std::string layout;
    // " Hz, " is five characters long, so hz + 5 is where the layout starts.
    for (char16_t c : Line.substr(hz + 5)) {
        if (c == u',' || c == u' ' || c > 0x7F)
            break;
        layout.push_back(static_cast<char>(c));
    }
    return layout;
}

void TrackProbeReport::Line(std::u16string_view Text)
{
    if (!ParseInputFormat(Text).empty()) {
        FTracks.push_back({ParseInputFormat(Text), {}, 0, {}});
        return;
    }
    // A codec already set marks a later stream of the same input.
    if (FTracks.empty() || !FTracks.back().Codec.empty())
        return;
    TrackFacts& track = FTracks.back();
    track.Codec = ParseAudioCodec(Text);
    if (!track.Codec.empty()) {
        track.SampleRate = ParseAudioSampleRate(Text);
        track.ChannelLayout = ParseAudioChannelLayout(Text);
    }
}

} // namespace sonimage::workflow

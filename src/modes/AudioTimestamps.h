#pragma once
// Every audio encode takes its time stamps from the samples, not from the source. A Vorbis
// decoder hands on blocks of varying length whose stamps the encoders' fixed frames do not
// meet evenly: the MP4 then holds packets of 1600 and 704 samples where MP2 has 1152 (AAC
// 1472 and 576 for 1024), which Chromium plays silent. Stamps counted from the first sample
// also lay a chained Ogg's links end to end. Rounded, since N/SR/TB is a float a hair below
// the whole number it stands for. Counted on from STARTPTS: where an MP3's rate changes
// partway, ffmpeg builds the filters anew and N starts again at 0 there.

namespace sonimage::workflow {

inline constexpr char kEvenAudioTimestamps[] = "asetpts=STARTPTS+round(N/SR/TB)";

} // namespace sonimage::workflow

#pragma once
// How ffmpeg makes the video.

namespace sonimage::workflow {

// How ffmpeg makes the video. Each mode has one argument list (EncodeArguments).
enum class EncodingMode {
    Standard, // the picture looped at 29.98 fps, h264, the audio encoded to MP2
    Fast,     // a clip of the picture at 1 fps repeated to the audio's end, the audio copied where players take it
    Compatible, // H.264 at 30 fps made of one encoded clip repeated, AAC-LC, the moov in front
};

} // namespace sonimage::workflow

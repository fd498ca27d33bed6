#pragma once
// ffmpeg's progress report of a run that writes audio alone. Its lines carry no frame count
// ("size=     473kB time=00:00:20.01 bitrate= 193.7kbits/s speed=70.3x"), so the video
// runs' pattern ("frame=...time=") never matches them.
#include <cstdint>
#include <string_view>

namespace sonimage::workflow {

// A line starting "size=" with a "time=HH:MM:SS.cc" (the last one counts): the time in
// milliseconds, or -1.
int64_t ParseAudioOnlyProgressTime(std::u16string_view Line);

} // namespace sonimage::workflow

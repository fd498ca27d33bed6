#pragma once
// What ffprobe says of a media file, asked and read in one place.
#include "support/TestSupport.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sonimage::test {

// ffprobe run on File: "-v error", then Args, then the file.
ProcessResult RunFfprobe(const std::filesystem::path& File, const std::vector<std::string>& Args);
// Its standard output; a run that fails fails the test.
std::string Ffprobe(const std::filesystem::path& File, const std::vector<std::string>& Args);

// The values of Entries ("format=duration:format_tags=title", "stream=codec_name,width", ...)
// for the file, or for the streams Streams selects ("v:0", "a:0"; empty: all of them).
// ProbeValues: as key=value pairs ("TAG:title" for a tag; a later stream's value wins);
// ProbeText: the values alone, one a line, in ffprobe's order.
std::map<std::string, std::string> ProbeValues(const std::filesystem::path& File, const std::string& Entries,
                                               const std::string& Streams = "");
std::string ProbeText(const std::filesystem::path& File, const std::string& Entries, const std::string& Streams = "");
// One row a packet, frame or stream ("packet=pts_time,flags"): its values joined by commas.
std::vector<std::string> ProbeRows(const std::filesystem::path& File, const std::string& Entries,
                                   const std::string& Streams = "");

// The duration in seconds of the container (Streams empty) or of the first stream Streams
// selects; 0 when ffprobe names none.
double ProbeSeconds(const std::filesystem::path& File, const std::string& Streams = "");

// key=value lines read into a map; lines without '=' are left out, a later key wins.
std::map<std::string, std::string> KeyValues(const std::string& Text);

} // namespace sonimage::test

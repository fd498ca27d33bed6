#pragma once
// MP4 files for the metadata tests: real ones made by ffmpeg, hand-built atoms, and the
// outside tools that judge the result.
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <initializer_list>
#include <string>
#include <vector>

namespace sonimage::test {

struct Mp4Options {
    bool MoovAtFront = false; // -movflags +faststart
    bool Aac = false;         // else mp2
    bool Cover = false;       // an attached picture as a second video stream
    std::string Title;        // existing metadata, when not empty
    std::string Artist;
    double Seconds = 2.0;
};
// A short video made by ffmpeg from a colour and a sine tone.
void MakeMp4(const std::filesystem::path& file, const Mp4Options& options);

// "ffmpeg -i F -map 0 -c copy -f md5 -": a hash of the media, blind to metadata.
std::string MediaMd5(const std::filesystem::path& file);
// "ffmpeg -i F -map 0 -c copy -f streamhash -hash md5 -": one hash per stream's packets.
std::string StreamHashes(const std::filesystem::path& file);
// What "ffmpeg -v error -i F -f null -" reports while decoding every stream; empty when clean.
std::string DecodeErrors(const std::filesystem::path& file);
// Both of the above from one ffmpeg run.
struct StreamCheck {
    std::string Hashes;
    std::string DecodeErrors;
    bool operator==(const StreamCheck&) const = default;
};
StreamCheck CheckStreams(const std::filesystem::path& file);
inline std::ostream& operator<<(std::ostream& out, const StreamCheck& c)
{
    return out << c.Hashes << (c.DecodeErrors.empty() ? "decodes cleanly" : "decode errors: " + c.DecodeErrors.substr(0, 300));
}
// The format-level tags ffprobe reports; empty map when ffprobe cannot read the file.
std::map<std::string, std::string> FfprobeTags(const std::filesystem::path& file);
bool FfprobeReads(const std::filesystem::path& file);

// Hand-built atoms: a 32-bit size header and the content.
std::string Atom(const std::string& name, const std::string& content);
std::string FullAtom(const std::string& name, uint32_t versionAndFlags, const std::string& content);
std::string U32(uint32_t v);
std::string U64(uint64_t v);
// A text item of ilst: the item with one "data" atom of type 1.
std::string TextItem(const std::string& name, const std::string& utf8);
// An ftyp of brand isom, and the handler atom of an iTunes-style meta ("mdir", "appl").
std::string IsomFtyp();
std::string MdirHandler();
// A 32-bit chunk offset table, and a track whose stbl holds StblContent.
std::string Stco(std::initializer_list<uint32_t> entries);
std::string Trak(const std::string& stblContent);

// Turns every stco of a file whose moov ends the file into co64 (the media do not move).
std::string StcoToCo64(const std::string& mp4);
// Adds Delta to every stco entry, keeping the 32-bit tables.
std::string ShiftStco(const std::string& mp4, uint32_t delta);
// The chunk offsets of every stco or co64 in file order.
std::vector<uint64_t> ChunkOffsets(const std::string& mp4);

} // namespace sonimage::test

/*
 * Makes MP4 files with ffmpeg, describes media files by hashes, decoding messages and tags, and
 * builds or rewrites MP4 atoms as byte strings. MakeMp4 throws when a run fails, while the
 * describing functions show the failure in their result. The atom builders wrap finished content,
 * so a file is put together from the inside out. StcoToCo64 and ShiftStco share Convert, which
 * rebuilds the atoms on the way down to the chunk offset tables.
 */
#include "support/Mp4Fixtures.h"

#include "support/Ffprobe.h"
#include "support/TestSupport.h"

#include <stdexcept>
#include <vector>

namespace sonimage::test {

void MakeMp4(const std::filesystem::path& file, const Mp4Options& o)
{
    const std::string d = std::to_string(o.Seconds);
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                  "-f", "lavfi", "-i", "color=c=blue:s=320x240:d=" + d,
                                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d};
    const std::filesystem::path cover = file.string() + ".cover.png";
    if (o.Cover) {
        const auto r = RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "color=c=red:s=64x64:d=1", "-frames:v", "1", cover.string()});
        if (r.ExitCode != 0)
            throw std::runtime_error("ffmpeg could not make a cover: " + r.Errors);
        // Once -map is given, ffmpeg no longer picks streams itself, so the video and the tone are
        // mapped too. The cover becomes the second video stream, hence v:1 here and v:0 for
        // libx264 below.
        argv.insert(argv.end(), {"-i", cover.string(), "-map", "0:v", "-map", "1:a", "-map", "2:v",
                                 "-c:v:1", "png", "-disposition:v:1", "attached_pic"});
    }
    argv.insert(argv.end(), {"-c:v:0", "libx264", "-preset", "ultrafast", "-c:a", o.Aac ? "aac" : "mp2", "-shortest"});
    // ffmpeg writes moov after the media by default; faststart moves it to the front, which also
    // changes the chunk offsets.
    if (o.MoovAtFront)
        argv.insert(argv.end(), {"-movflags", "+faststart"});
    if (!o.Title.empty())
        argv.insert(argv.end(), {"-metadata", "title=" + o.Title});
    if (!o.Artist.empty())
        argv.insert(argv.end(), {"-metadata", "artist=" + o.Artist});
    argv.push_back(file.string());
    const auto r = RunProcess(argv);
    // The cover goes before the exit code is looked at, so a failed run leaves none behind. With
    // ec, trouble in removing it does not throw.
    std::error_code ec;
    std::filesystem::remove(cover, ec);
    if (r.ExitCode != 0)
        throw std::runtime_error("ffmpeg could not make " + file.string() + ": " + r.Errors);
}

std::string MediaMd5(const std::filesystem::path& file)
{
    // Packets are copied, not decoded, so a change to the text tags alone leaves the hash as it
    // was. A cover is a stream and does count.
    const auto r = RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", file.string(),
                               "-map", "0", "-c", "copy", "-f", "md5", "-"});
    return r.ExitCode == 0 ? r.Output : "ffmpeg failed: " + r.Errors;
}

std::string StreamHashes(const std::filesystem::path& file)
{
    // Unlike MediaMd5 this gives one line per stream, which shows the stream that differs.
    const auto r = RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", file.string(),
                               "-map", "0", "-c", "copy", "-f", "streamhash", "-hash", "md5", "-"});
    return r.ExitCode == 0 ? r.Output : "ffmpeg failed: " + r.Errors;
}

std::string DecodeErrors(const std::filesystem::path& file)
{
    // The null output decodes and throws the result away, so an empty return means that ffmpeg
    // finished without a complaint.
    const auto r = RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-i", file.string(), "-f", "null", "-"});
    return r.ExitCode == 0 ? r.Errors : "ffmpeg failed (" + std::to_string(r.ExitCode) + "): " + r.Errors;
}

StreamCheck CheckStreams(const std::filesystem::path& file)
{
    // One run has two outputs: the copied packets are hashed to standard output, and the same
    // streams are decoded into nothing.
    const auto r = RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-i", file.string(), "-map", "0",
                               "-c", "copy", "-f", "streamhash", "-hash", "md5", "-", "-map", "0", "-f", "null", "-"});
    // A file that does not decode cleanly makes ffmpeg fail after it has hashed the packets.
    return {r.Output, r.ExitCode == 0 ? r.Errors : r.Errors + "(exit code " + std::to_string(r.ExitCode) + ")"};
}

std::map<std::string, std::string> FfprobeTags(const std::filesystem::path& file)
{
    const auto r = RunFfprobe(file, {"-show_entries", "format_tags", "-of", "default=noprint_wrappers=1"});
    std::map<std::string, std::string> tags;
    // An empty map can therefore mean a failed run as well as a file without tags.
    if (r.ExitCode != 0)
        return tags;
    for (const auto& [key, value] : KeyValues(r.Output))
        if (key.starts_with("TAG:"))
            tags[key.substr(4)] = value;
    return tags;
}

bool FfprobeReads(const std::filesystem::path& file)
{
    const auto r = RunFfprobe(file, {"-show_streams"});
    // ffprobe can report damage and still exit with 0, so its error text has to be empty too.
    return r.ExitCode == 0 && r.Errors.empty() && r.Output.find("codec_type=video") != std::string::npos;
}

std::string U32(uint32_t v)
{
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

std::string U64(uint64_t v) { return U32(static_cast<uint32_t>(v >> 32)) + U32(static_cast<uint32_t>(v)); }

std::string Atom(const std::string& name, const std::string& content)
{
    // The size counts its own four bytes and the four of the name: 4 bytes of content give 12.
    return U32(static_cast<uint32_t>(content.size() + 8)) + name + content;
}

std::string FullAtom(const std::string& name, uint32_t versionAndFlags, const std::string& content)
{
    return Atom(name, U32(versionAndFlags) + content);
}

std::string TextItem(const std::string& name, const std::string& utf8)
{
    // In a data atom, type 1 marks UTF-8 text and the next word is the locale. For "abc" the data
    // atom takes 19 bytes and the item 27.
    return Atom(name, Atom("data", U32(1) + U32(0) + utf8));
}

std::string IsomFtyp() { return Atom("ftyp", "isom" + U32(512) + "isom"); }

std::string MdirHandler() { return FullAtom("hdlr", 0, U32(0) + "mdirappl" + std::string(9, '\0')); }

std::string Stco(std::initializer_list<uint32_t> entries)
{
    std::string e;
    for (uint32_t v : entries)
        e += U32(v);
    return FullAtom("stco", 0, U32(static_cast<uint32_t>(entries.size())) + e);
}

std::string Trak(const std::string& stblContent)
{
    return Atom("trak", Atom("mdia", Atom("minf", Atom("stbl", stblContent))));
}

namespace {

uint32_t GetU32(const std::string& s, size_t at)
{
    // char may be signed; without the cast to uint8_t a byte such as 0x80 would fill the higher
    // bits with ones. The caller makes sure that four bytes are there.
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) | static_cast<uint8_t>(s[at + 3]);
}

bool IsContainer(const std::string& name)
{
    // In these atoms the children start right after the 8-byte header, which the recursion relies
    // on.
    return name == "moov" || name == "trak" || name == "mdia" || name == "minf" || name == "stbl";
}

// Rebuilds a sequence of atoms, converting stco to co64 (or only shifting its entries)
// inside the containers.
std::string Convert(const std::string& s, size_t from, size_t to, bool inside, uint64_t delta, bool widen = true)
{
    std::string out;
    for (size_t at = from; at + 8 <= to;) {
        const uint32_t size = GetU32(s, at);
        const std::string name = s.substr(at + 4, 4);
        // The special sizes 0 (up to the end) and 1 (a 64-bit size follows) are below 8 and end
        // here too.
        if (size < 8 || at + size > to)
            throw std::runtime_error("StcoToCo64: unexpected atom layout");
        if (inside && IsContainer(name)) {
            // Atom computes the size anew, so the growth of a table is passed up to every atom
            // around it.
            out += Atom(name, Convert(s, at + 8, at + size, true, delta, widen));
        } else if (inside && name == "stco") {
            // Version and flags lie at 8, the count at 12, the entries from 16. Three entries take
            // 28 bytes as stco and 40 as co64, a growth of 4 each.
            const uint32_t count = GetU32(s, at + 12);
            std::string entries;
            for (uint32_t i = 0; i < count; ++i) {
                const uint64_t v = GetU32(s, at + 16 + 4 * i) + delta;
                entries += widen ? U64(v) : U32(static_cast<uint32_t>(v));
            }
            out += FullAtom(widen ? "co64" : "stco", GetU32(s, at + 8), U32(count) + entries);
        } else if (!inside && name == "moov") {
            out += Atom(name, Convert(s, at + 8, at + size, true, delta, widen));
        } else {
            // Other atoms are copied whole, so media bytes that look like an atom are not touched.
            out += s.substr(at, size);
        }
        at += size;
    }
    return out;
}

void CollectOffsets(const std::string& s, size_t from, size_t to, std::vector<uint64_t>& out)
{
    for (size_t at = from; at + 8 <= to;) {
        const uint32_t size = GetU32(s, at);
        const std::string name = s.substr(at + 4, 4);
        // Unlike Convert this stops quietly and keeps the offsets found so far.
        if (size < 8 || at + size > to)
            return;
        if (IsContainer(name)) {
            CollectOffsets(s, at + 8, at + size, out);
        } else if (name == "stco" || name == "co64") {
            const uint32_t count = GetU32(s, at + 12);
            for (uint32_t i = 0; i < count; ++i)
                out.push_back(name == "stco" ? GetU32(s, at + 16 + 4 * i)
                                             : (static_cast<uint64_t>(GetU32(s, at + 16 + 8 * i)) << 32) |
                                                   GetU32(s, at + 20 + 8 * i));
        }
        at += size;
    }
}

} // namespace

std::string StcoToCo64(const std::string& mp4)
{
    // When the moov lies in front of the media, its growth (4 bytes per entry) moves them.
    uint64_t delta = 0;
    const auto moov = mp4.find("moov"), mdat = mp4.find("mdat");
    // With 25 entries in all tracks together, media behind the moov move by 100 bytes. Media in
    // front of it stay where they are, and delta remains 0.
    if (moov < mdat)
        delta = 4 * ChunkOffsets(mp4).size();
    return Convert(mp4, 0, mp4.size(), false, delta);
}

// Without widening, the atoms keep their sizes and the media their place; just the stco entries
// change, so with a delta of 8 an entry of 48 becomes 56.
std::string ShiftStco(const std::string& mp4, uint32_t delta) { return Convert(mp4, 0, mp4.size(), false, delta, false); }

std::vector<uint64_t> ChunkOffsets(const std::string& mp4)
{
    std::vector<uint64_t> out;
    CollectOffsets(mp4, 0, mp4.size(), out);
    return out;
}

} // namespace sonimage::test

/*
 * Encodes a one-second tone with ffmpeg and then tags it with outside programs, chosen by the
 * file's extension. FLAC is finished by metaflac alone, Ogg Vorbis gets its texts from
 * vorbiscomment and a cover from mutagen, and Opus and M4A get everything from mutagen. A tool
 * that fails throws, so no later step works on a broken file.
 */
#include "support/TaggedSongs.h"

#include "support/TestSupport.h"

#include <stdexcept>

namespace sonimage::test {
namespace {

void Run(const std::vector<std::string>& Argv)
{
    const ProcessResult r = RunProcess(Argv);
    if (r.ExitCode != 0)
        throw std::runtime_error(Argv[0] + " failed: " + r.Errors + r.Output);
}

// Debian's python3 carries mutagen; another python3 earlier on the PATH may not.
const char* Python()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// The first four bytes tell PNG from JPEG, not the file name. Ogg comments are text, so the cover
// becomes a FLAC picture block in base64, with type 3 for the front cover. For "ogg" the script
// leaves the texts alone, as they are already in the file.
const char* kMutagenScript = R"(
import base64, sys
from mutagen.flac import Picture
from mutagen.oggvorbis import OggVorbis
from mutagen.oggopus import OggOpus
from mutagen.mp4 import MP4, MP4Cover
path, kind, title, artist, comment, describe, cover = sys.argv[1:8]
data = open(cover, 'rb').read() if cover else b''
png = data[:4] == b'\x89PNG'
if kind == 'm4a':
    f = MP4(path)
    f['\xa9nam'] = title; f['\xa9ART'] = artist; f['\xa9cmt'] = comment
    if data:
        f['covr'] = [MP4Cover(data, MP4Cover.FORMAT_PNG if png else MP4Cover.FORMAT_JPEG)]
    f.save()
else:
    f = (OggOpus if kind == 'opus' else OggVorbis)(path)
    if kind == 'opus':
        f['title'] = title; f['artist'] = artist
        f['description' if describe == '1' else 'comment'] = comment
    if data:
        p = Picture(); p.type = 3; p.mime = 'image/png' if png else 'image/jpeg'; p.data = data
        f['metadata_block_picture'] = [base64.b64encode(p.write()).decode()]
    f.save()
)";

} // namespace

const std::vector<std::string>& TaggedSongFormats()
{
    static const std::vector<std::string> formats = {"flac", "ogg", "opus", "m4a"};
    return formats;
}

void MakeTaggedSong(const std::filesystem::path& File, const SongTexts& Texts, const std::filesystem::path& Cover)
{
    // Drops the dot, so "a.opus" gives "opus"; a name without an extension throws here.
    const std::string kind = File.extension().string().substr(1);
    std::vector<std::string> encode = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1"};
    // FLAC needs no option, because ffmpeg picks that encoder by the extension.
    if (kind == "ogg")
        encode.insert(encode.end(), {"-c:a", "libvorbis"});
    else if (kind == "opus")
        encode.insert(encode.end(), {"-c:a", "libopus"});
    else if (kind == "m4a")
        encode.insert(encode.end(), {"-c:a", "aac"});
    encode.push_back(File.string());
    Run(encode);

    // The M4A branch does not use this choice: its comment goes into the same atom either way.
    const std::string commentKey = Texts.CommentAsDescription ? "DESCRIPTION=" : "COMMENT=";
    if (kind == "flac") {
        std::vector<std::string> metaflac = {"metaflac", "--set-tag=TITLE=" + Texts.Title,
                                             "--set-tag=ARTIST=" + Texts.Artist,
                                             "--set-tag=" + commentKey + Texts.Comment};
        if (!Cover.empty())
            metaflac.push_back("--import-picture-from=" + Cover.string());
        metaflac.push_back(File.string());
        Run(metaflac);
        return;
    }
    // -w replaces the whole comment list, so it must run before mutagen adds the picture, which it
    // would otherwise remove.
    if (kind == "ogg")
        Run({"vorbiscomment", "-w", "-t", "TITLE=" + Texts.Title, "-t", "ARTIST=" + Texts.Artist, "-t",
             commentKey + Texts.Comment, File.string()});
    if (kind == "ogg" && Cover.empty())
        return;
    Run({Python(), "-c", kMutagenScript, File.string(), kind, Texts.Title, Texts.Artist, Texts.Comment,
         Texts.CommentAsDescription ? "1" : "0", Cover.string()});
}

void MakeColourPicture(const std::filesystem::path& File, int Width, int Height, const std::string& Colour)
{
    // "xc:" fills the whole canvas with one colour; 3 by 2 becomes the size "3x2".
    Run({"convert", "-size", std::to_string(Width) + "x" + std::to_string(Height), "xc:" + Colour, File.string()});
}

} // namespace sonimage::test

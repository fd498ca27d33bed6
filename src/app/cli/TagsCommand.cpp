/*
 * Prints the tags of each file named on the command line, as text or as JSON. ReportFile opens a
 * file once to look at its first bytes and then picks one of three routes: the MP4 report, the raw
 * ID3v2 frame listing, or the title, artist and comment that ImportTags finds. RunTagsCommand
 * calls it for one file after another and merges the exit codes.
 */
#include "app/cli/Commands.h"
#include "app/cli/Json.h"
#include "app/cli/Usage.h"
#include "base/FileStream.h"
#include "base/TextCodecs.h"
#include "formats/id3v2/ID3v2Library.h"
#include "tagging/TagTransfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sonimage::app::cli {
using namespace sonimage::workflow;
namespace {

// MP4 files are recognised by their first box, not their name.
bool LooksLikeMp4(base::TStream& file)
{
    // A box starts with a four-byte size and a four-byte type, so the type sits at offset 4. The
    // size is not looked at, and a file shorter than 8 bytes is not an MP4.
    char head[8] = {};
    file.SetPosition(0);
    return file.Read(head, 8) == 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
}

void PrintText(const ImportedTags& tags, const std::string& file)
{
    std::printf("file:    %s\n", file.c_str());
    std::printf("source:  %s\n", TagSourceName(tags.Source));
    std::printf("title:   %s\n", base::EncodeUtf8(tags.Title).c_str());
    std::printf("artist:  %s\n", base::EncodeUtf8(tags.Artist).c_str());
    std::printf("comment: %s\n", base::EncodeUtf8(tags.Comment).c_str());
}

void PrintJson(const ImportedTags& tags, const std::string& file)
{
    // The format has no quotes around the values because JsonString supplies them. Its temporaries
    // live until printf returns, which keeps the c_str() pointers valid.
    std::printf("{\"file\": %s, \"source\": %s, \"title\": %s, \"artist\": %s, \"comment\": %s}\n",
                JsonString(file).c_str(), JsonString(std::string_view(TagSourceName(tags.Source))).c_str(),
                JsonString(tags.Title).c_str(), JsonString(tags.Artist).c_str(),
                JsonString(tags.Comment).c_str());
}

// Bytes the frame header announced in front of the content (group, encryption, length).
uint32_t AdditionalBytes(const formats::TID3v2Frame& frame, int majorVersion)
{
    // In ID3v2.3 a compressed frame carries a four-byte decompressed size, and encryption and
    // grouping add one byte each: a compressed and encrypted frame has 4 + 1 = 5 extra bytes.
    if (majorVersion == 3)
        return (frame.Compressed ? 4 : 0) + (frame.Encrypted ? 1 : 0) + (frame.GroupingIdentity ? 1 : 0);
    // In ID3v2.4 the four-byte length has a flag of its own, so compression by itself adds nothing
    // to the sum.
    if (majorVersion == 4)
        return (frame.GroupingIdentity ? 1 : 0) + (frame.Encrypted ? 1 : 0) + (frame.DataLengthIndicator ? 4 : 0);
    // ID3v2.2 frame headers have no flags, hence no extra bytes.
    return 0;
}

// Every ID3v2 frame as loaded: identifier, declared size, flags, and the decoded text of
// text and comment frames (after unsynchronisation and compression are undone).
int PrintFrames(const std::string& file)
{
    formats::TID3v2Tag tag;
    const int32_t result = tag.LoadFromFile(file, true);
    // Sizes are taken while the frames are still as loaded, before the two steps below undo their
    // encoding. A frame with Size 100 and 5 announced bytes is listed as 105. Entry i belongs to
    // tag.Frames[i], so nothing between here and the loop may reorder the frames.
    std::vector<uint32_t> declared;
    for (const auto& frame : tag.Frames)
        declared.push_back(frame->Size + AdditionalBytes(*frame, tag.MajorVersion));
    if (result == formats::ID3V2LIBRARY_SUCCESS) {
        tag.RemoveUnsynchronisationOnAllFrames();
        tag.DeCompressAllFrames();
    }
    // The load result is part of the object, so a file without a readable tag still gives valid
    // JSON, only without version, size and error.
    std::string out = "{\"file\": " + JsonString(file) + ", \"result\": " + std::to_string(result);
    if (result == formats::ID3V2LIBRARY_SUCCESS)
        out += ", \"version\": \"2." + std::to_string(tag.MajorVersion) + "." + std::to_string(tag.MinorVersion) +
               "\", \"size\": " + std::to_string(tag.Size) + ", \"error\": " + (tag.Error() ? "true" : "false");
    out += ", \"frames\": [";
    for (int32_t i = 0; i < tag.FrameCount; ++i) {
        const formats::TID3v2Frame& frame = *tag.Frames[static_cast<size_t>(i)];
        const std::string id = formats::FrameIDToString(frame.ID);
        out += i ? ", " : "";
        out += "{\"id\": " + JsonString(id) + ", \"size\": " + std::to_string(declared[static_cast<size_t>(i)]) +
               ", \"flags\": " + std::to_string(frame.Flags);
        // Comment frames also hold a language code and a description, which the call fills in next
        // to the text.
        if (id == "COMM") {
            formats::TLanguageID language;
            std::u16string description;
            const std::u16string text = tag.GetUnicodeComment(i, language, description);
            // The language is raw bytes from the file; going through Latin-1 gives every byte
            // value a character, so the output stays valid UTF-8.
            out += ", \"language\": " +
                   JsonString(base::EncodeUtf8(base::DecodeLatin1(std::string_view(
                       reinterpret_cast<const char*>(language.data()), language.size())))) +
                   ", \"description\": " + JsonString(description) + ", \"text\": " + JsonString(text);
        } else if (!id.empty() && id[0] == 'T') {
            out += ", \"text\": " + JsonString(tag.GetUnicodeText(i, false));
        }
        out += "}";
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

// One file's report; the exit code it alone would give.
int ReportFile(const std::string& file, bool json, bool frames)
{
    // Open once up front so a missing or unreadable file gets a clear message, not empty tags.
    bool mp4 = false;
    // The probe stream lives only inside this block and is closed before the file is opened again
    // for the report.
    try {
        base::TFileStream probe(file, base::fmOpenRead | base::fmShareDenyNone);
        mp4 = LooksLikeMp4(probe);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonimage tags: %s\n", e.what());
        return 2;
    }
    // Tested before --frames, so an MP4 gets its own report even when frames are asked for.
    if (mp4)
        return RunMp4TagsReport(file, json);
    if (frames)
        return PrintFrames(file);

    // An empty result means the file was not there, although the probe above had just opened it; a
    // file without tags is still reported.
    const auto tags = ImportTags(file);
    if (!tags) {
        std::fprintf(stderr, "sonimage tags: \"%s\": No such file or directory\n", file.c_str());
        return 2;
    }
    if (json)
        PrintJson(*tags, file);
    else
        PrintText(*tags, file);
    return 0;
}

} // namespace

int RunTagsCommand(const CommandArgs& Args)
{
    const Arguments args = ParseArguments(Args, {}, {"json", "frames"});
    if (args.Positional.empty())
        throw UsageError("expects at least one FILE; " + UsageLine("tags"));
    const bool json = args.Has("json");
    // Every file is reported, a bad one included; the worst exit code wins.
    int exitCode = 0;
    for (size_t i = 0; i < args.Positional.size(); ++i) {
        // A blank line separates text reports; with --json the objects follow each other directly.
        if (i > 0 && !json)
            std::fputs("\n", stdout);
        // Earlier reports leave the buffer before this file can write to stderr, which keeps
        // messages in file order when both streams go to one place.
        std::fflush(stdout);
        exitCode = std::max(exitCode, ReportFile(args.Positional[i], json, args.Has("frames")));
    }
    return exitCode;
}

} // namespace sonimage::app::cli

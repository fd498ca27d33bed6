// FLAC, Ogg Vorbis and Opus metadata as the import reads it: the container sniffed from the
// first bytes (an ID3v2 size in front of a FLAC stream included), then the Vorbis comment and
// every picture through TagLib. Never a crash, and no picture above the size the import keeps.
#include "formats/xiph/XiphTags.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace sonimage;
    // TagLib reads files by name: one scratch file per process, in memory where there is one.
    static const std::filesystem::path file =
        (std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path()) /
        ("fuzz_xiph_tags." + std::to_string(getpid()));
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return 0;
    std::fwrite(Data, 1, Size, out);
    std::fclose(out);
    const formats::TAudioContainer container = formats::SniffAudioContainer(file);
    formats::TXiphTags read;
    if (formats::ReadXiphTags(file, container, true, read)) {
        for (const formats::TXiphPicture& picture : read.Pictures)
            if (!picture.Data || picture.Size == 0 || picture.Size > formats::kMaxXiphPictureBytes)
                std::abort();
        const formats::TXiphPicture* front = formats::FrontPicture(read.Pictures);
        if ((front == nullptr) != read.Pictures.empty())
            std::abort();
    }
    return 0;
}

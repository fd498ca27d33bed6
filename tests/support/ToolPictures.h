#pragma once
// Pictures made and decoded by outside tools (Pillow, ImageMagick), for the suites that hold
// the program's pictures to theirs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::test {

std::string PythonExe();   // a Python 3 with Pillow
std::string ConvertExe();  // ImageMagick's convert

// Runs a Python snippet with sys.argv[1:] = Args; fails the test on a non-zero exit.
std::string RunPython(const std::string& Script, const std::vector<std::string>& Args = {});
// Runs convert with Args; fails the test on a non-zero exit.
void RunConvert(const std::vector<std::string>& Args);

// Pixels as a tool decodes them: width, height and RGBA bytes, row 0 on top.
struct RgbaPicture {
    int Width = 0;
    int Height = 0;
    std::string Rgba;
};
RgbaPicture DecodeWithPillow(const std::filesystem::path& File);
RgbaPicture DecodeWithImageMagick(const std::filesystem::path& File);
// The largest difference of one byte; -1 when the sizes differ. Alpha is left out unless WithAlpha.
int MaxDifference(const RgbaPicture& A, const RgbaPicture& B, bool WithAlpha);

// A JPEG with marker segments (marker byte such as 0xE1, then the payload) put right after
// its start-of-image marker, where cameras put their metadata.
std::string WithJpegSegments(const std::string& Jpeg, const std::vector<std::pair<uint8_t, std::string>>& Segments);
// Reads a Pillow-written file of several raw RGBA pictures: per picture "W H\n" then its bytes.
std::vector<RgbaPicture> ReadRgbaPictures(const std::filesystem::path& File);
// Python defining write_rgba(out, image): appends an image in the form ReadRgbaPictures reads.
extern const char* const kWriteRgbaPython;

// A 23x13 RGBA test picture with gradients, flat areas and every kind of alpha, saved as PNG.
void MakeSourcePicture(const std::filesystem::path& File);

} // namespace sonimage::test

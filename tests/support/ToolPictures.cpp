/*
 * Runs Python and ImageMagick's convert as child processes to make and decode pictures, and
 * compares the results byte by byte. The decoders have the tool write bare RGBA bytes to a file
 * beside the picture, learn the size from the tool's standard output, and read that file back.
 * RunPython and RunConvert report a failed tool as a test failure but still return, so callers go
 * on with whatever output there is.
 */
#include "support/ToolPictures.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sonimage::test {

std::string PythonExe()
{
    // The system's Python carries Debian's Pillow; another python3 earlier on PATH may not.
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

std::string ConvertExe()
{
    return std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
}

std::string RunPython(const std::string& Script, const std::vector<std::string>& Args)
{
    std::vector<std::string> argv = {PythonExe(), "-c", Script};
    argv.insert(argv.end(), Args.begin(), Args.end());
    const ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    return r.Output;
}

void RunConvert(const std::vector<std::string>& Args)
{
    std::vector<std::string> argv = {ConvertExe()};
    argv.insert(argv.end(), Args.begin(), Args.end());
    const ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
}

RgbaPicture DecodeWithPillow(const std::filesystem::path& File)
{
    const std::filesystem::path raw = File.string() + ".pil.rgba";
    // The pixel file has no header, so the script prints the size, as in "23 13", for sscanf to
    // read. If it prints nothing, Width and Height stay 0.
    const std::string size = RunPython(
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]); im.load()\n"
        "open(sys.argv[2], 'wb').write(im.convert('RGBA').tobytes())\nprint(im.size[0], im.size[1])",
        {File.string(), raw.string()});
    RgbaPicture p;
    std::sscanf(size.c_str(), "%d %d", &p.Width, &p.Height);
    p.Rgba = ReadFileBytes(raw);
    return p;
}

RgbaPicture DecodeWithImageMagick(const std::filesystem::path& File)
{
    const std::filesystem::path raw = File.string() + ".im.rgba";
    // Layered files hold the merged picture first.
    const std::string first = File.string() + "[0]";
    RunConvert({first, "-depth", "8", "rgba:" + raw.string()});
    const ProcessResult r = RunProcess({ConvertExe(), first, "-format", "%w %h", "info:"});
    RgbaPicture p;
    std::sscanf(r.Output.c_str(), "%d %d", &p.Width, &p.Height);
    p.Rgba = ReadFileBytes(raw);
    return p;
}

int MaxDifference(const RgbaPicture& A, const RgbaPicture& B, bool WithAlpha)
{
    // Besides equal sizes, the buffers must hold exactly four bytes a pixel: 23x13 needs 1196. A
    // truncated decode therefore gives -1 and is never indexed.
    if (A.Width != B.Width || A.Height != B.Height || A.Rgba.size() != B.Rgba.size() ||
        A.Rgba.size() != size_t(A.Width) * A.Height * 4)
        return -1;
    int worst = 0;
    for (size_t i = 0; i < A.Rgba.size(); ++i) {
        if (!WithAlpha && i % 4 == 3)
            continue;
        // The step through uint8_t matters where char is signed: 0xFF against 0x00 must count as
        // 255, not as 1.
        worst = std::max(worst, std::abs(int(uint8_t(A.Rgba[i])) - int(uint8_t(B.Rgba[i]))));
    }
    return worst;
}

std::string WithJpegSegments(const std::string& Jpeg, const std::vector<std::pair<uint8_t, std::string>>& Segments)
{
    std::string out = Jpeg.substr(0, 2);
    for (const auto& [marker, payload] : Segments) {
        // A JPEG segment's length counts its own two bytes but not the marker, so a 10-byte
        // payload is stored as 00 0C and 65533 bytes is the most that fits.
        const size_t length = payload.size() + 2;
        EXPECT_LE(length, 0xFFFFu);
        out += '\xFF';
        out += char(marker);
        out += char(length >> 8);
        out += char(length & 0xFF);
        out += payload;
    }
    return out + Jpeg.substr(2);
}

const char* const kWriteRgbaPython = "def write_rgba(out, im):\n"
                                     "    im = im.convert('RGBA')\n"
                                     "    out.write(b'%d %d\\n' % im.size)\n"
                                     "    out.write(im.tobytes())\n";

std::vector<RgbaPicture> ReadRgbaPictures(const std::filesystem::path& File)
{
    std::vector<RgbaPicture> pictures;
    const std::string bytes = ReadFileBytes(File);
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t eol = bytes.find('\n', pos);
        if (eol == std::string::npos)
            break;
        RgbaPicture p;
        std::sscanf(bytes.substr(pos, eol - pos).c_str(), "%d %d", &p.Width, &p.Height);
        const size_t size = size_t(p.Width) * p.Height * 4;
        p.Rgba = bytes.substr(eol + 1, size);
        // Jumps by the computed size, since pixel bytes may themselves equal a newline. For "2
        // 1\n" the newline is at 3 and the pixels take 8 bytes, so the next header starts at 12.
        pos = eol + 1 + size;
        pictures.push_back(std::move(p));
    }
    return pictures;
}

void MakeSourcePicture(const std::filesystem::path& File)
{
    // Rows 0 to 3 are opaque; below them columns 0 to 2 are fully transparent and the rest varies,
    // for example alpha 73 at x 3, y 4.
    RunPython("import sys\nfrom PIL import Image\nw, h = 23, 13\nim = Image.new('RGBA', (w, h))\n"
              "im.putdata([((x * 11) % 256, (y * 19) % 256, (x * y * 7) % 256,"
              " 255 if y < 4 else (0 if x < 3 else (x * 23 + y) % 256)) for y in range(h) for x in range(w)])\n"
              "im.save(sys.argv[1])",
              {File.string()});
}

} // namespace sonimage::test

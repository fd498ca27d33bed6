/*
 * Keeps the program's settings in one section of an INI file and converts them to and from a
 * TSetup. Loading starts from defaults, overlays the keys the file holds and then resets values
 * out of range, so a missing or damaged file still gives usable settings. Saving reads the file
 * again, changes only its own keys in the list of lines and writes only when the resulting bytes
 * differ. Both directions ask SetupFilePath for the path at each call, so the environment and
 * folder at that moment decide which file is used. Read failures are silent, while write failures
 * surface as ESetupWriteError.
 */
#include "settings/Settings.h"

#include "base/AtomicFile.h"
#include "base/ExecutablePath.h"
#include "base/Stream.h"
#include "base/TextCodecs.h"
#include "settings/EncodingMode.h"
#include "settings/Fonts.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace sonimage::workflow {

TSetup Setup;

namespace {

constexpr std::string_view kSection = "System";
constexpr std::string_view kScreenSizeKey = "ScreenSize";
constexpr std::string_view kFontNameKey = "FontName";
constexpr std::string_view kEncodeModeKey = "EncodeMode";
// Older files name only the fast mode; it is still written for them.
constexpr std::string_view kFastEncodeKey = "FastEncode";
// The stored number of the fast mode; loading and saving compare with it to translate between
// EncodeMode and the older FastEncode flag.
constexpr int32_t kFastNumber = static_cast<int32_t>(EncodingMode::Fast);
constexpr std::string_view kFitModeKey = "FitMode";
constexpr std::string_view kTextColourKey = "TextColour";

// The result is a view into the caller's characters, so it is valid only as long as they are.
std::string_view TrimBlanks(std::string_view Text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!Text.empty() && blank(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && blank(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

// Folds only the ASCII letters, independent of the locale; other bytes, such as those of UTF-8
// text, must match exactly.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The text of an INI file as lines, read and changed the way the system's INI facility does:
// section and key names ignore letter case, the first match wins, values are trimmed, and
// every line this program does not own is kept as it was.
class IniText {
public:
    explicit IniText(std::string Bytes)
    {
        // With the byte order mark left in place, a section header on the first line would not
        // start with '[' and would be missed. Bytes() does not put the mark back.
        if (Bytes.starts_with("\xEF\xBB\xBF"))
            Bytes.erase(0, 3);
        // One CR LF anywhere decides the line end for the whole output, so a file with mixed line
        // ends comes out uniform.
        if (Bytes.find("\r\n") != std::string::npos)
            FLineEnd = "\r\n";
        size_t start = 0;
        // A final line break adds no empty line: for "a=1\n" the first pass sets start to 4, the
        // size, and the loop ends with one line.
        while (start < Bytes.size()) {
            size_t end = Bytes.find('\n', start);
            if (end == std::string::npos)
                end = Bytes.size();
            std::string line = Bytes.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            FLines.push_back(std::move(line));
            start = end + 1;
        }
    }

    // Sections that repeat the name are searched too, in file order. A key with nothing after its
    // '=' gives an empty string, not nullopt, so callers can tell it from a missing key.
    std::optional<std::string> Read(std::string_view Section, std::string_view Key) const
    {
        bool inSection = false;
        for (const std::string& line : FLines) {
            std::string_view name;
            if (SectionName(line, name)) {
                inSection = SameName(name, Section);
                continue;
            }
            std::string_view key, value;
            if (inSection && KeyValue(line, key, value) && SameName(key, Key))
                return std::string(value);
        }
        return std::nullopt;
    }

    // Replaces the key's line in the first matching section, or adds one there, or appends a new
    // section. Later sections of the same name are left alone; an entry added to the first one
    // comes before theirs, so Read finds the new value.
    void Write(std::string_view Section, std::string_view Key, std::string_view Value)
    {
        std::string entry(Key);
        entry.append("=").append(Value);
        std::optional<size_t> sectionEnd; // after the last entry of the first matching section
        bool inSection = false;
        for (size_t i = 0; i < FLines.size(); ++i) {
            std::string_view name;
            if (SectionName(FLines[i], name)) {
                if (sectionEnd && inSection)
                    break;
                inSection = SameName(name, Section);
                // Set already at the header, so that a section without entries takes the new line
                // directly below it.
                if (inSection)
                    sectionEnd = i + 1;
                continue;
            }
            if (!inSection)
                continue;
            std::string_view key, value;
            if (KeyValue(FLines[i], key, value) && SameName(key, Key)) {
                // The whole line is replaced, so the key takes the spelling passed in and blanks
                // around the '=' go.
                FLines[i] = entry;
                return;
            }
            // Blank lines do not move the insertion point. With "[System]", "FitMode=1", "" and
            // "[Other]" it stays at 2, so a new key lands above the blank line that separates the
            // sections.
            if (!TrimBlanks(FLines[i]).empty())
                sectionEnd = i + 1;
        }
        if (sectionEnd) {
            FLines.insert(FLines.begin() + std::ptrdiff_t(*sectionEnd), entry);
            return;
        }
        // A blank line sets the new section off from earlier text; an empty file, or one that
        // already ends in a blank line, gets none.
        if (!FLines.empty() && !TrimBlanks(FLines.back()).empty())
            FLines.emplace_back();
        std::string header = "[";
        header.append(Section).push_back(']');
        FLines.push_back(std::move(header));
        FLines.push_back(entry);
    }

    // Each line gets a line end, the last one included, so a file that lacked a final line break
    // differs from its rebuilt text and SaveSetup rewrites it.
    std::string Bytes() const
    {
        std::string out;
        for (const std::string& line : FLines)
            out += line + FLineEnd;
        return out;
    }

private:
    static bool SectionName(std::string_view Line, std::string_view& Name)
    {
        Line = TrimBlanks(Line);
        if (!Line.starts_with('['))
            return false;
        const size_t close = Line.find(']');
        if (close == std::string_view::npos)
            return false;
        // In "[System]" the bracket closes at index 7, so the name is the 6 characters from index
        // 1. Text behind the bracket is ignored.
        Name = TrimBlanks(Line.substr(1, close - 1));
        return true;
    }

    static bool KeyValue(std::string_view Line, std::string_view& Key, std::string_view& Value)
    {
        const std::string_view trimmed = TrimBlanks(Line);
        if (trimmed.starts_with(';') || trimmed.starts_with('#'))
            return false;
        // Only the first '=' divides the line, so "a=b=c" gives the key "a" and the value "b=c".
        const size_t eq = Line.find('=');
        if (eq == std::string_view::npos)
            return false;
        Key = TrimBlanks(Line.substr(0, eq));
        Value = TrimBlanks(Line.substr(eq + 1));
        return true;
    }

    std::vector<std::string> FLines;
    std::string FLineEnd = "\n";
};

// A decimal integer that fits 32 bits, with an optional sign; anything else is no integer.
std::optional<int32_t> ParseInteger(std::string_view Text)
{
    // std::from_chars takes a minus sign but no plus sign.
    if (Text.starts_with('+'))
        Text.remove_prefix(1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    // The end check rejects trailing text: "12px" parses as 12 but stops at the 'p'. A number
    // beyond 32 bits comes back as an error code.
    if (error != std::errc() || end != Text.data() + Text.size() || Text.empty())
        return std::nullopt;
    return value;
}

// Nothing for a path that is no regular file: a folder opens as a stream on Linux and only
// fails, with an exception, at the first read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& FileName)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FileName, ec))
        return std::nullopt;
    try {
        std::ifstream in(FileName, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString QtFileName(const std::filesystem::path& FileName)
{
#if defined(_WIN32)
    return QString::fromStdWString(FileName.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(FileName.native()));
#endif
}

// A variable that is set but empty counts as unset. With neither variable usable, the result is
// relative to the current directory.
std::filesystem::path ConfigHome()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        const std::filesystem::path dir(xdg);
        if (dir.is_absolute()) // XDG says a relative XDG_CONFIG_HOME is invalid and must be ignored
            return dir;
    }
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config";
    return std::filesystem::path(".config");
}

[[noreturn]] void SaveFailed(const std::filesystem::path& FileName, const std::string& Reason)
{
    throw ESetupWriteError("cannot save the settings to '" + FileName.string() + "': " + Reason);
}

} // namespace

// CheckSetup falls back to these same values field by field, so a changed default must be changed
// in both.
void DefaultSetup(TSetup& ASetup)
{
    ASetup.Size = 0;
    ASetup.FontName = kDefaultFontName;
    ASetup.EncodeMode = 0;
    ASetup.FitMode = fitStretch;
    ASetup.TextColour = tcBlack;
}

// Each field is judged on its own, so one bad value does not cost the user the others. With seven
// video sizes, a stored Size of 7 becomes 0.
void CheckSetup(TSetup& ASetup)
{
    if (ASetup.Size < 0)
        ASetup.Size = 0;
    if (ASetup.Size >= kVideoSizeCount)
        ASetup.Size = 0;
    if (ASetup.EncodeMode < 0 || ASetup.EncodeMode >= kEncodingModeCount)
        ASetup.EncodeMode = 0;
    if (ASetup.FitMode < fitStretch || ASetup.FitMode > fitCover)
        ASetup.FitMode = fitStretch;
    if (ASetup.TextColour < tcBlack || ASetup.TextColour > tcAuto)
        ASetup.TextColour = tcBlack;
    if (!IsScreenFontName(ASetup.FontName))
        ASetup.FontName = kDefaultFontName;
}

void LoadSetup(TSetup& ASetup)
{
    // The defaults must be in place first: a number that does not parse falls back to what the
    // field already holds.
    DefaultSetup(ASetup);
    if (const auto bytes = ReadWholeFile(SetupFilePath())) {
        const IniText ini(*bytes);
        if (const auto size = ini.Read(kSection, kScreenSizeKey))
            ASetup.Size = ParseInteger(*size).value_or(ASetup.Size);
        if (const auto font = ini.Read(kSection, kFontNameKey))
            ASetup.FontName = base::DecodeUtf8(*font);
        // FastEncode counts only when the EncodeMode key is absent. An EncodeMode that is present
        // but not a number keeps the default 0, even beside "FastEncode=1".
        if (const auto mode = ini.Read(kSection, kEncodeModeKey))
            ASetup.EncodeMode = ParseInteger(*mode).value_or(ASetup.EncodeMode);
        else if (const auto fast = ini.Read(kSection, kFastEncodeKey))
            ASetup.EncodeMode = ParseInteger(*fast).value_or(0) == 1 ? kFastNumber : 0;
        if (const auto fit = ini.Read(kSection, kFitModeKey))
            ASetup.FitMode = ParseInteger(*fit).value_or(ASetup.FitMode);
        if (const auto colour = ini.Read(kSection, kTextColourKey))
            ASetup.TextColour = ParseInteger(*colour).value_or(ASetup.TextColour);
    }
    // Runs after the overlay because the parsed numbers and the font name are taken over
    // unchecked.
    CheckSetup(ASetup);
}

void SaveSetup(TSetup& ASetup)
{
    const std::filesystem::path fileName = SetupFilePath();
    std::error_code ec;
    // A bare file name, possible through SONIMAGE_SETTINGS_FILE, has no folder to create.
    if (fileName.has_parent_path()) {
        std::filesystem::create_directories(fileName.parent_path(), ec);
        if (ec)
            SaveFailed(fileName, ec.message());
    }

    if (std::filesystem::is_directory(fileName, ec))
        SaveFailed(fileName, "a folder has that name");

    // Other sections and keys of an existing file stay as they are.
    const std::optional<std::string> existing = ReadWholeFile(fileName);
    // Without existing text the line list is empty, and the first Write below creates the section.
    IniText ini(existing.value_or(std::string()));
    ini.Write(kSection, kScreenSizeKey, std::to_string(ASetup.Size));
    ini.Write(kSection, kFontNameKey, base::EncodeUtf8(ASetup.FontName));
    // The flag can express only fast or not, so mode 2 is stored here as "0" and in full under
    // EncodeMode.
    ini.Write(kSection, kFastEncodeKey, ASetup.EncodeMode == kFastNumber ? "1" : "0");
    ini.Write(kSection, kFitModeKey, std::to_string(ASetup.FitMode));
    ini.Write(kSection, kTextColourKey, std::to_string(ASetup.TextColour));
    ini.Write(kSection, kEncodeModeKey, std::to_string(ASetup.EncodeMode));
    const std::string bytes = ini.Bytes();
    // Settings as they stand on disk are not written again: every window closes with a save,
    // and the sync of a rewrite is most of its cost.
    if (existing && *existing == bytes)
        return;

    // Written under a temporary name in the same folder and renamed over the old file, so a
    // crash or a full disk never leaves a half-written file.
    try {
        base::WriteFileAtomically(fileName, bytes);
    } catch (const base::EWriteError& e) {
        // Rethrown as the type the header promises, so callers need to catch only that one.
        throw ESetupWriteError(std::string("cannot save the settings: ") + e.what());
    }
}

std::filesystem::path SetupFilePath()
{
    if (const char* chosen = std::getenv("SONIMAGE_SETTINGS_FILE"); chosen && *chosen)
        return std::filesystem::path(chosen);
    const std::filesystem::path exe = base::CommandFilePath();
    if (!exe.empty()) {
        std::filesystem::path beside = exe;
        // The executable's extension is replaced, or added when it has none: "sonimage.exe" and
        // "sonimage" both lead to "sonimage.ini".
        beside.replace_extension(".ini");
        std::error_code ec;
        // An existing file is chosen even when its folder is not writable; the writable test
        // matters when no file is there yet.
        if (std::filesystem::exists(beside, ec) || QFileInfo(QtFileName(exe.parent_path())).isWritable())
            return beside;
    }
    return ConfigHome() / "sonimage" / "sonimage.ini";
}

} // namespace sonimage::workflow

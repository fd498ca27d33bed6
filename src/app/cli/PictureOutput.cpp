#include "app/cli/PictureOutput.h"

#include <stdexcept>
#include <system_error>

namespace sonimage::app::cli {

std::optional<std::string> OutputFolderProblem(const std::filesystem::path& Out)
{
    std::error_code ec;
    const std::filesystem::path folder = Out.has_parent_path() ? Out.parent_path() : std::filesystem::path(".");
    if (!std::filesystem::is_directory(folder, ec))
        return "cannot write '" + Out.string() + "': the folder does not exist";
    if (std::filesystem::is_directory(Out, ec))
        return "cannot write '" + Out.string() + "': a folder has that name";
    return std::nullopt;
}

void SavePictureAtomically(imaging::TQVBitmap& Picture, const std::filesystem::path& Out)
{
    // The format is chosen by the last extension of the name, which for ".jpg" is the whole
    // name; std::filesystem would call that a stem without extension, so it is cut by hand.
    const std::string name = Out.filename().string();
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::filesystem::path partial = Out.parent_path() / ("." + name + ".partial" + extension);
    std::error_code ec;
    try {
        Picture.SaveToFile(partial);
    } catch (const std::exception& e) {
        std::filesystem::remove(partial, ec);
        throw std::runtime_error("cannot write '" + Out.string() + "': " + e.what());
    }
    std::filesystem::rename(partial, Out, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw std::runtime_error("cannot write '" + Out.string() + "': " + ec.message());
    }
}

} // namespace sonimage::app::cli

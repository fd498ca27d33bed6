#include "jobs/Mp4Output.h"

#include "base/FileStream.h"
#include "imaging/CoverJpeg.h"
#include "jobs/EncodingJob.h"
#include "settings/Settings.h"
#include "tagging/TagTransfer.h"
#include "tagging/TagWriteBack.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <system_error>
#include <vector>

namespace sonimage::workflow {
namespace fs = std::filesystem;

namespace {

QString PathText(const fs::path& Path) { return QString::fromStdString(Path.string()); }

QString RandomSuffix()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString out;
    for (int i = 0; i < 6; ++i)
        out += QChar(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))]);
    return out;
}

QString Tr(const char* Text) { return QCoreApplication::translate("EncodingJob", Text); }

} // namespace

bool CreateExclusive(const fs::path& FileName, QString& Error)
{
    QFile file(PathText(FileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        Error = file.errorString();
        return false;
    }
    return true;
}

void RemoveIfPresent(const fs::path& FileName)
{
    std::error_code ec;
    if (!FileName.empty())
        fs::remove(FileName, ec);
}

fs::path CreateNumberedFile(const fs::path& Wanted, QString& Error)
{
    std::error_code ec;
    const std::string name = Wanted.filename().string();
    const std::string extension = name.substr(std::min(name.rfind('.'), name.size()));
    const fs::path base = ReplaceExtension(Wanted, "");
    for (int n = 1; n <= 100; ++n) {
        const fs::path candidate = n == 1 ? Wanted : fs::path(base.string() + "-" + std::to_string(n) + extension);
        if (CreateExclusive(candidate, Error))
            return candidate;
        if (!fs::exists(candidate, ec))
            break;
    }
    return {};
}

fs::path CreatePartialMp4(const fs::path& Target, QString& Error)
{
    std::error_code ec;
    const std::string stem = ReplaceExtension(Target.filename(), "").string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = Target.parent_path() / (stem + ".partial-" + RandomSuffix().toStdString() + ".mp4");
        if (CreateExclusive(candidate, Error))
            return candidate;
        if (!fs::exists(candidate, ec))
            break;
    }
    return {};
}

QString FinishMp4(const fs::path& Partial, const fs::path& Target, const Mp4Texts& Texts,
                  const imaging::TQVBitmap& Cover, int32_t Size)
{
    // The title picture becomes the file's cover, in the same save as the texts, so file
    // managers and players show it rather than a frame grab.
    const TVideoSize video = VideoSizes[std::clamp<int32_t>(Size, 0, std::size(VideoSizes) - 1)];
    std::vector<uint8_t> cover;
    try {
        cover = imaging::CoverJpeg(Cover, video.Width, video.Height);
    } catch (const std::exception& e) {
        return Tr("Cannot make the cover picture: %1").arg(QString::fromUtf8(e.what()));
    }
    std::string failure;
    const Mp4AlbumTexts album{Texts.Album, Texts.AlbumArtist};
    const int32_t result = WriteMP4Tags(Partial, CrLfToSpace(Texts.Title), Texts.Artist, Texts.Comment, &failure,
                                        cover.empty() ? nullptr : &cover, &album);
    if (result != 0)
        return Tr("Cannot write the tags into the MP4: %1").arg(QString::fromStdString(failure));
    try {
        base::TFileStream(Partial, base::fmOpenRead | base::fmShareDenyNone).Sync();
    } catch (const std::exception&) {
        // Durability is a bonus here; the rename below still decides.
    }
    std::error_code ec;
    fs::rename(Partial, Target, ec);
    if (ec)
        return Tr("Cannot replace %1: %2").arg(PathText(Target), QString::fromStdString(ec.message()));
    try {
        base::SyncDirectoryOf(Target);
    } catch (const std::exception&) {
    }
    return {};
}

} // namespace sonimage::workflow

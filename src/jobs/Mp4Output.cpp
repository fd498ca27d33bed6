/*
 * Turns a finished partial MP4 into the target file. The order matters: cover and tags are written
 * into the partial file, its data is flushed, and only then is it renamed, so an error before the
 * rename leaves the target untouched. Failures come back as a value with a translated message;
 * exceptions from the cover and the syncs are caught here.
 */
#include "jobs/Mp4Output.h"

#include "base/FileStream.h"
#include "imaging/CoverJpeg.h"
#include "jobs/JobBase.h"
#include "settings/Settings.h"
#include "tagging/TagTransfer.h"
#include "tagging/TagWriteBack.h"

#include <QCoreApplication>

#include <algorithm>
#include <system_error>
#include <vector>

namespace sonimage::workflow {
namespace fs = std::filesystem;

namespace {

// The context string is part of the key for the translation lookup, so changing it would lose the
// existing translations.
QString Tr(const char* Text) { return QCoreApplication::translate("EncodingJob", Text); }

base::Failure Failed(base::FailureKind Kind, const QString& Message) { return {Kind, Message.toStdString()}; }

} // namespace

base::MaybeFailure FinishMp4(const fs::path& Partial, const fs::path& Target, const Mp4Texts& Texts,
                  const imaging::TQVBitmap& Cover, int32_t Size)
{
    // The title picture becomes the file's cover, in the same save as the texts, so file
    // managers and players show it rather than a frame grab.
    const TVideoSize video = VideoSizeAt(Size);
    std::vector<uint8_t> cover;
    try {
        cover = imaging::CoverJpeg(Cover, video.Width, video.Height);
    } catch (const std::exception& e) {
        return Failed(base::FailureKind::Program, Tr("Cannot make the cover picture: %1").arg(QString::fromUtf8(e.what())));
    }
    std::string failure;
    const Mp4AlbumTexts album{Texts.Album, Texts.AlbumArtist};
    // An empty JPEG is passed as no cover at all, not as an empty picture.
    const int32_t result = WriteMP4Tags(Partial, CrLfToSpace(Texts.Title), Texts.Artist, Texts.Comment, &failure,
                                        cover.empty() ? nullptr : &cover, &album);
    if (result != 0)
        return Failed(base::FailureKind::Output,
                      Tr("Cannot write the tags into the MP4: %1").arg(QString::fromStdString(failure)));
    try {
        base::TFileStream(Partial, base::fmOpenRead | base::fmShareDenyNone).Sync();
    } catch (const std::exception&) {
        // Durability is a bonus here; the rename below still decides.
    }
    std::error_code ec;
    // The error_code overload reports failure without throwing, in line with the returned
    // failures.
    fs::rename(Partial, Target, ec);
    if (ec)
        return Failed(base::FailureKind::Output,
                      Tr("Cannot replace %1: %2").arg(PathText(Target), QString::fromStdString(ec.message())));
    // The target is already in place, so a failed directory sync must not be reported as a failed
    // job.
    try {
        base::SyncDirectoryOf(Target);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace sonimage::workflow

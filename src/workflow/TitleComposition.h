#pragma once
// The title picture: the chosen picture fitted to the video size with the three texts drawn
// on it, and its preview.
#include "imaging/QVBitmap.h"
#include "workflow/Settings.h"

#include <QImage>

#include <filesystem>
#include <string_view>

namespace sonimage::workflow {

// Target := Source stretched to the video size of ASetup (Lanczos3, aspect not kept).
void FitToVideoSize(const imaging::TQVBitmap& Source, imaging::TQVBitmap& Target, TSetup ASetup);

// Target := Source with the artist, title and comment drawn in their bands.
void ComposeTitleImage(const imaging::TQVBitmap& Source, imaging::TQVBitmap& Target, TSetup ASetup,
                       std::u16string_view Title, std::u16string_view Artist, std::u16string_view Comment);

// The preview surface of PreviewWidth × PreviewHeight: filled with 0xEEEEEE, the title picture
// scaled to fit with rfFastLinear and centred.
QImage RenderPreview(const imaging::TQVBitmap& DstBitmap, int PreviewWidth, int PreviewHeight);

// Loads a picture file by extension (errors of the decoders reach the caller).
void LoadPictureFile(const std::filesystem::path& FileName, imaging::TQVBitmap& Picture);

} // namespace sonimage::workflow

#pragma once
// The title picture: the chosen picture fitted to the video size with the three texts drawn
// on it, and its preview.
#include "imaging/QVBitmap.h"
#include "settings/Settings.h"
#include "title/TitleFit.h"

#include <QImage>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sonimage::workflow {

// The bands of a title picture of W × H pixels (rounding to nearest, ties to even).
struct TTitleGeometry {
    int Width;       // W
    int Height;      // H
    int Margin;      // m = round(W × 0.0625)
    int FontHeight;  // f = round(W × 0.05), the character cell height of artist and comment
    int BandHeight;  // b = round(H ÷ 4)
    int TextWidth;   // a = W − 2m, the width the title is scaled to
    int CommentTop;  // c = round(H ÷ 4 × 3)
};
TTitleGeometry TitleGeometry(int Width, int Height);

// The title's lines: a line ends at CR LF, a lone LF or a lone CR; a break at the very end
// starts no further line (an empty title has none, a lone break one empty line).
std::vector<std::u16string> SplitTitleLines(std::u16string_view Title);

// Target := Source with the artist, title and comment drawn in their bands, in the face of
// ASetup.FontName (see Fonts.h), without background, each on one line clipped to its band.
// The title is scaled so that its wider line (of the first two) fills the text width, never
// taller than one band. An artist or comment too wide for its band shows its start: smaller,
// down to three fifths of the base height; else on two lines; else the second line ends
// with an ellipsis. ASetup.TextColour: black (the default), white, or for each band the
// one that stands out against the picture there, outlined in the other.
void ComposeTitleImage(const imaging::TQVBitmap& Source, imaging::TQVBitmap& Target, TSetup ASetup,
                       std::u16string_view Title, std::u16string_view Artist, std::u16string_view Comment);

// The preview surface of PreviewWidth × PreviewHeight: filled with 0xEEEEEE, the title picture
// scaled to fit with rfFastLinear (up or down) and centred; when the width and the height
// limit it equally, it is scaled by the height. A null image for an empty size.
QImage RenderPreview(const imaging::TQVBitmap& DstBitmap, int PreviewWidth, int PreviewHeight);

// Loads a picture file by extension (errors of the decoders reach the caller) into a
// temporary picture that Picture then takes; on an error Picture stays as it was. An unknown
// extension reads nothing and leaves Picture empty.
void LoadPictureFile(const std::filesystem::path& FileName, imaging::TQVBitmap& Picture);

// A QImage over the bitmap's own pixels (no copy), in the format its pixel format and alpha
// flag mean: afIgnored → RGB32, afDefined → ARGB32 (straight alpha), afPremultiplied →
// ARGB32_Premultiplied, 24-bit → BGR888. Valid while the bitmap keeps its size.
QImage WrapBitmap(imaging::TBitmap& Bitmap);
QImage WrapBitmap(const imaging::TBitmap& Bitmap); // read-only

} // namespace sonimage::workflow

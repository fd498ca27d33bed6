/*
 * Decodes a WebP file held in memory to a 32-bit bitmap, taking just the first frame of an
 * animation. The demuxer reads the container first, and its canvas size, flags and first frame
 * decide whether the picture is refused, whether it has alpha and which decoder runs. Pixels go
 * into a temporary bitmap that replaces the caller's at the very end, so a failure, reported by
 * exception, leaves the caller's picture as it was.
 */
#include "imaging/WebpCodec.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <string>

namespace sonimage::imaging {
namespace {

struct DeleteDemuxer {
    void operator()(WebPDemuxer* Demuxer) const { WebPDemuxDelete(Demuxer); }
};
struct DeleteAnimDecoder {
    void operator()(WebPAnimDecoder* Decoder) const { WebPAnimDecoderDelete(Decoder); }
};

// Copies the first chunk of that name, because the iterator points into the file data. An absent
// chunk gives an empty vector, and there is then no iterator to release.
std::vector<uint8_t> Chunk(const WebPDemuxer* Demuxer, const char* FourCC)
{
    WebPChunkIterator it;
    std::vector<uint8_t> bytes;
    if (WebPDemuxGetChunk(Demuxer, FourCC, 1, &it)) {
        bytes.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    return bytes;
}

// The canvas after the first frame: the frame composed onto a transparent canvas.
void DecodeFirstFrame(const WebPData& Data, TBitmap& Out)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        throw EWebPError("WebP: library version mismatch");
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const std::unique_ptr<WebPAnimDecoder, DeleteAnimDecoder> decoder(WebPAnimDecoderNew(&Data, &options));
    if (!decoder)
        throw EWebPError("WebP: damaged animation");
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
        throw EWebPError("WebP: damaged animation frame");
    // The canvas belongs to the decoder and goes away with it, so the pixels are copied out here.
    // Out must already have the canvas size.
    std::memcpy(Out.Bits(), canvas, size_t(Out.Width()) * Out.Height() * 4);
}

} // namespace

void WebpDecode(const uint8_t* Data, size_t Size, TBitmap& Out, TPictureExtras* Extras)
{
    const WebPData data{Data, Size};
    const std::unique_ptr<WebPDemuxer, DeleteDemuxer> demuxer(WebPDemux(&data));
    if (!demuxer)
        throw EWebPError("WebP: not a WebP file, or a damaged one");
    const uint32_t width = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT);
    const uint32_t flags = WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS);
    if (width == 0 || height == 0)
        throw EWebPError("WebP: empty picture");
    // The size comes from the container, so an oversized picture is refused before any pixel
    // memory is allocated.
    if (int64_t(width) * height > kMaxBitmapPixels)
        throw EBitmapTooLarge("Picture too large: " + std::to_string(width) + "x" + std::to_string(height) +
                              " pixels");
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame))
        throw EWebPError("WebP: no picture in the file");
    const bool animated = (flags & ANIMATION_FLAG) != 0;
    // A first frame smaller than the canvas leaves transparent borders even if it has no alpha
    // itself: a 60x60 frame on a 100x100 canvas needs alpha.
    const bool alpha = (flags & ALPHA_FLAG) != 0 || frame.has_alpha ||
                       (animated && (frame.x_offset != 0 || frame.y_offset != 0 || uint32_t(frame.width) != width ||
                                     uint32_t(frame.height) != height));
    WebPDemuxReleaseIterator(&frame);

    TBitmap decoded;
    decoded.SetPixelFormat(pf32bit);
    decoded.SetAlphaFormat(alpha ? afDefined : afIgnored); // still empty: nothing is converted
    decoded.NewImage(int(width), int(height));
    if (animated) {
        DecodeFirstFrame(data, decoded);
    } else {
        const size_t stride = size_t(width) * 4;
        if (!WebPDecodeBGRAInto(Data, Size, decoded.Bits(), stride * height, int(stride)))
            throw EWebPError("WebP: damaged picture data");
    }
    if (Extras) {
        Extras->IccProfile = Chunk(demuxer.get(), "ICCP");
        Extras->Exif = Chunk(demuxer.get(), "EXIF");
    }
    Out.TakeFrom(decoded);
}

} // namespace sonimage::imaging

/*
 * Parses the buffer with libwebp's demuxer for the canvas size, the feature flags and the first
 * frame, then decodes into a local 32-bit bitmap: a still picture from the whole buffer, an
 * animation through DecodeFirstFrame from that frame's own data. Metadata chunks are copied out
 * through the same demuxer. Out takes over the pixels as the last step, so an exception on the way
 * leaves it as it was.
 */
#include "imaging/codecs/WebpCodec.h"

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

std::vector<uint8_t> Chunk(const WebPDemuxer* Demuxer, const char* FourCC)
{
    // The iterator is filled, and so has to be released, only when the chunk exists. Its bytes
    // point into the file data, hence the copy; a missing chunk gives an empty vector.
    WebPChunkIterator it;
    std::vector<uint8_t> bytes;
    if (WebPDemuxGetChunk(Demuxer, FourCC, 1, &it)) {
        bytes.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    return bytes;
}

// The canvas after an animation's first frame: the frame on a transparent canvas (blending
// onto nothing leaves the frame as it is). Decoded straight into the canvas rows, so no
// second canvas is needed.
void DecodeFirstFrame(const WebPIterator& Frame, TBitmap& Canvas)
{
    // Checked before a pointer into the canvas is formed from the offsets.
    if (Frame.x_offset < 0 || Frame.y_offset < 0 || Frame.width <= 0 || Frame.height <= 0 ||
        Frame.x_offset + Frame.width > Canvas.Width() || Frame.y_offset + Frame.height > Canvas.Height())
        throw EWebPError("WebP: animation frame outside its canvas");
    std::memset(Canvas.Bits(), 0, size_t(Canvas.Width()) * Canvas.Height() * 4);
    const size_t stride = Canvas.BytesPerLine();
    uint8_t* start = Canvas.ScanLine(Frame.y_offset) + size_t(Frame.x_offset) * 4;
    // Bytes from the frame's first pixel to the canvas end: on a 10x10 canvas a frame at (2, 3)
    // starts at byte 128 and has 272 left.
    const size_t room = size_t(Canvas.Bits() + stride * Canvas.Height() - start);
    if (!WebPDecodeBGRAInto(Frame.fragment.bytes, Frame.fragment.size, start, room, int(stride)))
        throw EWebPError("WebP: damaged animation frame");
}

} // namespace

void WebpDecode(const uint8_t* Data, size_t Size, TBitmap& Out, TPictureExtras* Extras)
{
    const WebPData data{Data, Size};
    // The demuxer refers to Data without copying it, so Data must stay valid until the function
    // returns.
    const std::unique_ptr<WebPDemuxer, DeleteDemuxer> demuxer(WebPDemux(&data));
    if (!demuxer)
        throw EWebPError("WebP: not a WebP file, or a damaged one");
    const uint32_t width = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT);
    const uint32_t flags = WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS);
    if (width == 0 || height == 0)
        throw EWebPError("WebP: empty picture");
    // Multiplied in 64 bits and tested before the canvas is allocated.
    if (int64_t(width) * height > kMaxBitmapPixels)
        throw EBitmapTooLarge("Picture too large: " + std::to_string(width) + "x" + std::to_string(height) +
                              " pixels");
    // Declared after the demuxer so that it is destroyed first: the iterator must be released
    // while its demuxer still exists.
    struct FrameIterator : WebPIterator {
        ~FrameIterator() { WebPDemuxReleaseIterator(this); }
    } frame{};
    if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame))
        throw EWebPError("WebP: no picture in the file");
    const bool animated = (flags & ANIMATION_FLAG) != 0;
    const bool alpha = (flags & ALPHA_FLAG) != 0 || frame.has_alpha ||
                       (animated && (frame.x_offset != 0 || frame.y_offset != 0 || uint32_t(frame.width) != width ||
                                     uint32_t(frame.height) != height));

    TBitmap decoded;
    decoded.SetPixelFormat(pf32bit);
    decoded.SetAlphaFormat(alpha ? afDefined : afIgnored); // still empty: nothing is converted
    decoded.NewImage(int(width), int(height));
    // libwebp's simple decoding calls refuse an animated file as a whole, so the frame's fragment
    // is decoded instead.
    if (animated) {
        DecodeFirstFrame(frame, decoded);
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

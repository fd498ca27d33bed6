#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets under fuzz/corpus/<target without "fuzz_">/.

Pictures come from ImageMagick's convert (arithmetic-coded JPEGs from jpegtran) and MP4
files from ffmpeg, used as black-box
writers; ID3 tags, run-length BMPs and PSDs are put together byte by byte here, as are the
inputs of the harnesses that read leading option bytes. Every seed is a valid file of one
format and variant, a few KB at most, so the fuzzers start past the signatures.

The script only writes the files it names (all prefixed "seed-") and never deletes
anything: other seeds in the same folders (added by hand or by other tools) stay as they are.
Usage: fuzz/make-seeds.py            (needs convert, jpegtran and ffmpeg on the PATH)
"""
import base64
import os
import struct
import subprocess
import sys
import tempfile
import zlib

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
MAX_SEED = 8192
written = []


def put(target, name, data):
    if len(data) > MAX_SEED:
        sys.exit(f"seed {target}/{name} is {len(data)} bytes, more than {MAX_SEED}")
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)
    written.append(f"{target}/seed-{name} ({len(data)} B)")


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---- pictures through ImageMagick ----

def convert(tmp, name, *options, source="base.png"):
    out = os.path.join(tmp, name)
    # No dates or comments: the same seeds on every run.
    run("convert", os.path.join(tmp, source), *options, "-strip", "-define", "png:exclude-chunks=date,time", out)
    return read(out)


def pictures(tmp):
    run("convert", "-size", "24x16", "gradient:red-blue", "(", "-size", "24x16", "gradient:white-black", ")",
        "-alpha", "off", "-compose", "CopyOpacity", "-composite", os.path.join(tmp, "base.png"))
    run("convert", os.path.join(tmp, "base.png"), "-alpha", "off", os.path.join(tmp, "opaque.png"))

    jpeg = {
        "baseline.jpg": ["-quality", "85"],
        "progressive.jpg": ["-quality", "85", "-interlace", "Plane"],
        "grey.jpg": ["-colorspace", "Gray", "-quality", "80"],
        "grey-progressive.jpg": ["-colorspace", "Gray", "-interlace", "Plane"],
        "444.jpg": ["-sampling-factor", "1x1", "-quality", "90"],
        "422-restart.jpg": ["-sampling-factor", "2x1", "-define", "jpeg:restart-interval=1"],
        "cmyk.jpg": ["-colorspace", "CMYK", "-quality", "80"],
        "optimised.jpg": ["-define", "jpeg:optimize-coding=true", "-quality", "60"],
    }
    for name, options in jpeg.items():
        put("jpeg", name, convert(tmp, name, *options, source="opaque.png"))
    for name, options in (("arithmetic.jpg", ["-arithmetic"]), ("arithmetic-progressive.jpg", ["-arithmetic", "-progressive"])):
        out = os.path.join(tmp, name)
        run("jpegtran", *options, "-outfile", out, os.path.join(tmp, "baseline.jpg"))
        put("jpeg", name, read(out))

    png = {
        "rgba.png": [],
        "rgb.png": ["-alpha", "off"],
        "grey.png": ["-alpha", "off", "-colorspace", "Gray", "-define", "png:color-type=0"],
        "grey-alpha.png": ["-colorspace", "Gray", "-define", "png:color-type=4"],
        "palette.png": ["-alpha", "off", "-colors", "16", "PNG8:"],
        "palette-trns.png": ["-colors", "16", "PNG8:"],
        "rgb16.png": ["-alpha", "off", "-depth", "16"],
        "rgba16-interlaced.png": ["-depth", "16", "-interlace", "PNG"],
        "interlaced.png": ["-interlace", "PNG"],
        "grey1.png": ["-alpha", "off", "-monochrome", "-define", "png:bit-depth=1"],
        "grey-trns.png": ["-alpha", "off", "-colorspace", "Gray", "-transparent", "black",
                          "-define", "png:color-type=0"],
    }
    for name, options in png.items():
        prefix = ""
        if options and options[-1].endswith(":"):
            prefix, options = options[-1], options[:-1]
        out = os.path.join(tmp, name)
        run("convert", os.path.join(tmp, "base.png"), *options, "-strip", "-define", "png:exclude-chunks=date,time",
            prefix + out)
        put("png", name, read(out))
    # Text chunks the reader collects: plain, compressed and international.
    put("png", "texts.png", png_with_texts(read(os.path.join(tmp, "rgb.png"))))

    bmp = {
        "rgb24.bmp": ["-alpha", "off", "-type", "TrueColor"],
        "argb32.bmp": ["-type", "TrueColorAlpha"],
        "palette8.bmp": ["-alpha", "off", "-colors", "200", "-type", "Palette"],
        "palette4.bmp": ["-alpha", "off", "-colors", "12", "-type", "Palette", "-define", "bmp:format=bmp3"],
        "mono1.bmp": ["-alpha", "off", "-monochrome", "-type", "Bilevel"],
        "rgb565.bmp": ["-alpha", "off", "-define", "bmp:subtype=RGB565"],
        "bmp2.bmp": ["-alpha", "off", "-colors", "16", "-type", "Palette", "BMP2:"],
    }
    for name, options in bmp.items():
        prefix = ""
        if options and options[-1].endswith(":"):
            prefix, options = options[-1], options[:-1]
        out = os.path.join(tmp, name)
        run("convert", os.path.join(tmp, "base.png"), *options, "-strip", prefix + out)
        put("bmp", name, read(out))
    put("bmp", "rle8.bmp", rle_bmp(8))
    put("bmp", "rle4.bmp", rle_bmp(4))

    tga = {
        "rgb24.tga": ["-alpha", "off"],
        "rgba32.tga": [],
        "rgb24-rle.tga": ["-alpha", "off", "-compress", "RLE"],
        "rgba32-rle.tga": ["-compress", "RLE"],
        "top-down.tga": ["-alpha", "off", "-orient", "TopLeft"],
    }
    for name, options in tga.items():
        put("tga", name, convert(tmp, name, *options))
    put("tga", "footer-extension.tga", tga_with_extension())

    psd = {
        "rgb-rle.psd": ["-alpha", "off"],
        "rgb-raw.psd": ["-alpha", "off", "-compress", "None"],
        "rgba-rle.psd": [],
        "grey-rle.psd": ["-alpha", "off", "-colorspace", "Gray"],
        "grey-raw.psd": ["-alpha", "off", "-colorspace", "Gray", "-compress", "None"],
        "bitmap.psd": ["-alpha", "off", "-monochrome", "-type", "Bilevel"],
    }
    for name, options in psd.items():
        put("psd", name, convert(tmp, name, *options))
    put("psd", "bitmap-handmade.psd", bitmap_psd())


def be16(v):
    return struct.pack(">H", v)


def be32(v):
    return struct.pack(">I", v)


def png_chunk(kind, data):
    return be32(len(data)) + kind + data + be32(zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_with_texts(png):
    end = png.rfind(b"IEND") - 4
    texts = (png_chunk(b"tEXt", b"Author\0Someone") +
             png_chunk(b"zTXt", b"Title\0\0" + zlib.compress(b"A compressed title")) +
             png_chunk(b"iTXt", b"Author\0\0\0ja\0\0" + "作者".encode()) +
             png_chunk(b"iTXt", b"Comment\0\1\0en\0Note\0" + zlib.compress(b"compressed UTF-8")))
    return png[:end] + texts + png[end:]


def rle_bmp(bits):
    """A 20x6 run-length BMP with runs, absolute runs, a delta, end-of-lines and an end."""
    colours = 1 << bits
    palette = b"".join(bytes((i * 37 % 256, i * 91 % 256, i * 53 % 256, 0)) for i in range(colours))
    lines = []
    for y in range(6):
        if bits == 8:
            line = bytes((5, y + 1, 0, 4, 1, 2, 3, 4, 3, 7))
        else:
            line = bytes((5, 0x12 + y, 0, 4, 0x34, 0x56, 3, 0x77))
        lines.append(line + b"\0\0")
    data = b"".join(lines[:3]) + b"\0\x02\x03\x01" + b"".join(lines[4:]) + b"\0\x01"
    info = struct.pack("<IiiHHIIiiII", 40, 20, 6, 1, bits, 1 if bits == 8 else 2, len(data), 2835, 2835, colours, 0)
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + palette + data


def tga_with_extension():
    """A 24-bit run-length TGA of 5x3 with an image ID, extension area and footer."""
    image_id = b"seed"
    header = struct.pack("<BBBHHBHHHHBB", len(image_id), 0, 10, 0, 0, 0, 0, 0, 5, 3, 24, 0x20)
    pixels = bytes((0x84, 10, 20, 30)) + bytes((0x04,)) + bytes(range(15)) + bytes((0x84, 200, 100, 50))
    ext = bytearray(495)
    struct.pack_into("<H", ext, 0, 495)
    ext[2:2 + 7] = b"Someone"
    struct.pack_into("<HHHHHH", ext, 367, 7, 14, 2021, 10, 30, 0)
    ext[379:379 + 4] = b"Name"
    struct.pack_into("<HHHH", ext, 474, 1, 1, 22, 10)
    body = header + image_id + pixels
    footer = struct.pack("<II", len(body), 0) + b"TRUEVISION-XFILE.\0"
    return body + bytes(ext) + footer


def bitmap_psd():
    """A 1-bit bitmap-mode PSD of 16x4 with PackBits rows."""
    rows = [bytes((0xFF, 0x00 if y % 2 else 0x0F)) for y in range(4)]
    packed = [bytes((1,)) + r for r in rows]
    head = b"8BPS" + be16(1) + b"\0" * 6 + be16(1) + be32(4) + be32(16) + be16(1) + be16(0)
    return head + be32(0) + be32(0) + be32(0) + be16(1) + b"".join(be16(len(p)) for p in packed) + b"".join(packed)


# ---- ID3 tags, made here ----

def synchsafe(v):
    return bytes(((v >> 21) & 0x7F, (v >> 14) & 0x7F, (v >> 7) & 0x7F, v & 0x7F))


def unsynchronise(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] >= 0xE0):
            out.append(0)
    return bytes(out)


def text_frame(version, ident, text, encoding=1):
    body = bytes((encoding,)) + (text.encode("utf-16") if encoding == 1 else
                                 text.encode("utf-8") if encoding == 3 else text.encode("latin-1"))
    if version == 2:
        return ident[:3] + len(body).to_bytes(3, "big") + body
    size = synchsafe(len(body)) if version == 4 else be32(len(body))
    return ident + size + b"\0\0" + body


def comment_frame(version, text):
    body = b"\0eng" + b"desc\0" + text.encode("latin-1")
    if version == 2:
        return b"COM" + len(body).to_bytes(3, "big") + body
    size = synchsafe(len(body)) if version == 4 else be32(len(body))
    return b"COMM" + size + b"\0\0" + body


def compressed_frame(version, ident, text):
    plain = b"\0" + text.encode("latin-1")
    packed = zlib.compress(plain)
    if version == 3:
        content = be32(len(plain)) + packed
        return ident + be32(len(content)) + b"\x00\x80" + content
    content = synchsafe(len(plain)) + packed  # data length indicator, then the zlib data
    return ident + synchsafe(len(content)) + b"\x00\x09" + content


def id3v2(version, frames, flags=0, padding=16):
    body = frames + b"\0" * padding
    return b"ID3" + bytes((version, 0, flags)) + synchsafe(len(body)) + body


MPEG_FRAME = bytes((0xFF, 0xFB, 0x90, 0x64)) + bytes(413)


def tags(tmp):
    v22 = id3v2(2, text_frame(2, b"TT2", "Title 2.2") + text_frame(2, b"TP1", "Artist", 0) +
                comment_frame(2, "comment"))
    v23 = id3v2(3, text_frame(3, b"TIT2", "Title 2.3") + text_frame(3, b"TPE1", "Artist", 0) +
                comment_frame(3, "comment"))
    v24 = id3v2(4, text_frame(4, b"TIT2", "Title 2.4", 3) + text_frame(4, b"TPE1", "Artist", 3) +
                comment_frame(4, "comment"))
    unsync_frames = text_frame(3, b"TIT2", "\u00ff\u00e0 sync", 0) + comment_frame(3, "x\u00ff")
    v23_unsync = id3v2(3, unsynchronise(unsync_frames), flags=0x80)
    v24_frame_unsync = text_frame(4, b"TIT2", "\u00ff\u00ff", 0)
    raw = unsynchronise(v24_frame_unsync[10:])
    v24_unsync = id3v2(4, v24_frame_unsync[:4] + synchsafe(len(raw)) + b"\x00\x02" + raw)
    v23_zip = id3v2(3, compressed_frame(3, b"TIT2", "compressed 2.3") + text_frame(3, b"TPE1", "Artist"))
    v24_zip = id3v2(4, compressed_frame(4, b"TIT2", "compressed 2.4") + text_frame(4, b"TPE1", "Artist", 3))
    ext3 = be32(6) + b"\0\0" + be32(0)
    v23_ext = id3v2(3, ext3 + text_frame(3, b"TIT2", "extended"), flags=0x40)
    ext4 = synchsafe(6) + b"\x01\x00"
    v24_ext = id3v2(4, ext4 + text_frame(4, b"TIT2", "extended", 3), flags=0x40)
    frames24 = text_frame(4, b"TIT2", "with footer", 3)
    v24_footer = id3v2(4, frames24, flags=0x10, padding=0) + b"3DI" + bytes((4, 0, 0x10)) + synchsafe(len(frames24))

    # The harness reads one mode byte first (bit 0 buffered, 1 search, 2 no audio probe, 3 no trim).
    seeds = {"v22.mp3": v22, "v23.mp3": v23, "v24.mp3": v24, "v23-unsync.mp3": v23_unsync,
             "v24-frame-unsync.mp3": v24_unsync, "v23-compressed.mp3": v23_zip, "v24-compressed.mp3": v24_zip,
             "v23-extended.mp3": v23_ext, "v24-extended.mp3": v24_ext, "v24-footer.mp3": v24_footer}
    for i, (name, tag) in enumerate(seeds.items()):
        put("id3v2", name, bytes((i % 16 | 1,)) + tag + MPEG_FRAME)
    put("id3v2", "searched.mp3", bytes((3,)) + b"junk" * 8 + v23 + MPEG_FRAME)
    wav_tag = b"id3 " + struct.pack("<I", len(v23)) + v23
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16)
    data = b"data" + struct.pack("<I", 16) + bytes(16)
    riff = fmt + data + wav_tag
    put("id3v2", "tagged.wav", bytes((1,)) + b"RIFF" + struct.pack("<I", 4 + len(riff)) + b"WAVE" + riff)
    comm = b"COMM" + be32(18) + be16(2) + be32(4) + be16(16) + bytes((0x40, 0x0E, 0xAC, 0x44)) + bytes(6)
    ssnd = b"SSND" + be32(8 + 16) + bytes(8 + 16)
    aiff_tag = b"ID3 " + be32(len(v24)) + v24
    form = b"AIFF" + comm + ssnd + aiff_tag
    put("id3v2", "tagged.aiff", bytes((1,)) + b"FORM" + be32(len(form)) + form)

    def v1(title, artist, comment, track=None):
        block = bytearray(128)
        block[0:3] = b"TAG"
        block[3:3 + len(title)] = title
        block[33:33 + len(artist)] = artist
        block[97:97 + len(comment)] = comment
        if track is not None:
            block[125], block[126] = 0, track
        block[127] = 12
        return bytes(block)
    put("id3v1", "v10.mp3", MPEG_FRAME + v1(b"Title", b"Artist", b"A comment of thirty characters"))
    put("id3v1", "v11.mp3", MPEG_FRAME + v1(b"Title", b"Artist", b"Comment", track=7))
    fields = b"IND00003110" + b"ETT00005Title" + b"EAR00006Artist" + b"INF00007Comment"
    lyrics = b"LYRICSBEGIN" + fields
    put("id3v1", "lyrics3v2.mp3", MPEG_FRAME + lyrics + b"%06d" % len(lyrics) + b"LYRICS200" +
        v1(b"Title", b"Artist", b"Comment"))


# ---- MP4 through ffmpeg ----

def mp4(tmp):
    for name, extra in (("plain.mp4", []), ("faststart.mp4", ["-movflags", "+faststart"])):
        out = os.path.join(tmp, name)
        run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "0.05",
            "-c:a", "aac", "-b:a", "8k", "-metadata", "title=Seed title", "-metadata", "artist=Seed artist",
            "-metadata", "comment=Seed comment", "-fflags", "+bitexact", "-flags:a", "+bitexact", *extra, out)
        data = read(out)
        put("mp4_load", name, data)
        # The save harness reads one option byte first: bit 0 keeps padding, the rest is padding.
        put("mp4_save", name, bytes((0x21,)) + data)
        put("mp4_save", "no-padding-" + name, bytes((0x00,)) + data)
        # The cover harness: the first byte says how many bytes at the end become the cover.
        put("mp4_cover", name, bytes((16,)) + data + b"\xff\xd8\xff\xe0" + bytes(10) + b"\xff\xd9")
        put("mp4_cover", "remove-" + name, bytes((0,)) + data)
    # An M4A that already carries a cover (ffmpeg writes an attached picture as covr).
    cover = os.path.join(tmp, "cover8.png")
    run("convert", "-size", "8x8", "xc:#e02020", cover)
    out = os.path.join(tmp, "covered.m4a")
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-i", cover, "-t", "0.05",
        "-map", "0:a", "-map", "1:v", "-c:a", "aac", "-b:a", "8k", "-c:v", "png", "-disposition:v", "attached_pic",
        "-fflags", "+bitexact", "-flags:a", "+bitexact", out)
    put("mp4_cover", "covered.m4a", bytes((4,)) + read(out) + b"\x89PNG")


# ---- FLAC, Ogg Vorbis and Opus metadata ----

def flac_picture(kind, mime, data):
    return (be32(kind) + be32(len(mime)) + mime + be32(0) + be32(8) + be32(8) + be32(24) + be32(0) +
            be32(len(data)) + data)


def xiph(tmp):
    cover = os.path.join(tmp, "xiph-cover.png")
    run("convert", "-size", "4x4", "xc:#2040e0", cover)
    png = read(cover)
    block = base64.b64encode(flac_picture(3, b"image/png", png)).decode()
    texts = ["-metadata", "TITLE=\u66f2\uff08\uff11\uff09", "-metadata", "ARTIST=\u6b4c\u624b",
             "-metadata", "COMMENT=seed"]
    for name, codec in (("song.ogg", "libvorbis"), ("song.opus", "libopus")):
        out = os.path.join(tmp, name)
        run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "0.05",
            "-c:a", codec, "-fflags", "+bitexact", "-flags:a", "+bitexact", *texts,
            "-metadata", "METADATA_BLOCK_PICTURE=" + block, out)
        put("xiph_tags", name, read(out))
    out = os.path.join(tmp, "song.flac")
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "0.05",
        "-fflags", "+bitexact", "-flags:a", "+bitexact", *texts, out)
    data = read(out)
    # ffmpeg's 8 KB PADDING block is left out; a PICTURE block (type 6) goes in front of the others.
    at, blocks = 4, []
    while True:
        head, size = data[at], int.from_bytes(data[at + 1:at + 4], "big")
        if head & 0x7F != 1:
            blocks.append((head & 0x7F, data[at + 4:at + 4 + size]))
        at += 4 + size
        if head & 0x80:
            break
    picture = flac_picture(3, b"image/png", png)
    blocks.insert(1, (6, picture))
    data = b"fLaC" + b"".join(bytes(((0x80 if i == len(blocks) - 1 else 0) | kind,)) + len(body).to_bytes(3, "big") +
                              body for i, (kind, body) in enumerate(blocks)) + data[at:]
    put("xiph_tags", "song.flac", data)
    put("xiph_tags", "id3-in-front.flac", b"ID3\x04\x00\x00\x00\x00\x00\x0a" + bytes(10) + data)


# ---- MPEG audio frames ----

def mpeg_frames(tmp):
    def encode(name, *options, seconds="0.2", rate="44100"):
        out = os.path.join(tmp, name)
        run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=d={seconds}:r={rate}", *options,
            "-fflags", "+bitexact", "-flags:a", "+bitexact", out)
        return read(out)
    with_header = encode("xing.mp3", "-c:a", "libmp3lame", "-b:a", "32k")
    put("mpeg_frames", "xing.mp3", with_header)
    put("mpeg_frames", "no-header-vbr.mp3", encode("vbr.mp3", "-c:a", "libmp3lame", "-q:a", "6", "-write_xing", "0"))
    put("mpeg_frames", "joined.mp3", with_header + with_header)
    lsf = encode("lsf.mp3", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "16k", rate="22050")
    put("mpeg_frames", "mpeg2-mono.mp3", lsf)
    put("mpeg_frames", "joined-rates.mp3", with_header + lsf)
    put("mpeg_frames", "layer2.mp2", encode("l2.mp2", "-c:a", "mp2", "-b:a", "64k", seconds="0.1"))
    lyrics = b"LYRICSBEGININD0000210"
    put("mpeg_frames", "trailers.mp3", with_header + b"APETAGEX" + bytes(24) + lyrics + b"%06d" % len(lyrics) +
        b"LYRICS200" + b"TAG" + bytes(125))


# ---- resampler inputs ----

def resample():
    # Bytes: width, height, target width and height (signed), filter, threads, then pixels.
    cases = {"down-lanczos": (40, 30, 9, 7, 5, 1), "up-bicubic": (5, 4, 33, 21, 11, 2),
             "negative-sizes": (12, 9, -3, -5, 0, 1), "zero-width": (7, 7, 0, 20, 8, 3),
             "fast-linear": (31, 2, 60, 1, 9, 2), "area-bilinear": (17, 13, 5, 40, 10, 1)}
    for name, (w, h, tw, th, f, t) in cases.items():
        pixels = bytes((i * 29 + 7) % 256 for i in range(64))
        put("resample", name, bytes((w - 1, h - 1, tw & 0xFF, th & 0xFF, f, t - 1)) + pixels)


def main():
    for tool in ("convert", "jpegtran", "ffmpeg"):
        if subprocess.run(["which", tool], stdout=subprocess.DEVNULL).returncode != 0:
            sys.exit(f"{tool} is needed")
    with tempfile.TemporaryDirectory() as tmp:
        pictures(tmp)
        tags(tmp)
        mp4(tmp)
        xiph(tmp)
        mpeg_frames(tmp)
    resample()
    print("\n".join(written))


if __name__ == "__main__":
    main()

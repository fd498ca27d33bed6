#pragma once
// The files a job writes beside its target, and how a finished MP4 takes the target's place:
// every file is created exclusively (nothing of the user's is overwritten on the way), and the
// target is replaced only by a complete MP4 with its tags.
#include "imaging/QVBitmap.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <string>

namespace sonimage::workflow {

// Creates the file only if no file of that name exists; Error tells why not.
bool CreateExclusive(const std::filesystem::path& FileName, QString& Error);
void RemoveIfPresent(const std::filesystem::path& FileName);

// Wanted, or Wanted with "-2", "-3"... before its extension when that name is taken, created
// exclusively; empty (and Error) when none could be.
std::filesystem::path CreateNumberedFile(const std::filesystem::path& Wanted, QString& Error);
// "<stem>.partial-XXXXXX.mp4" beside Target, created exclusively; empty (and Error) on failure.
std::filesystem::path CreatePartialMp4(const std::filesystem::path& Target, QString& Error);

struct Mp4Texts {
    std::u16string Title; // written with CR LF as spaces
    std::u16string Artist;
    std::u16string Comment;
    std::u16string Album; // "©alb" and "aART"; empty: no such item
    std::u16string AlbumArtist;
};

// Writes the texts and the cover (Cover as a JPEG that fits the video size Size) into
// Partial in one save, makes it durable and renames it over Target. Returns an empty text,
// or why it failed (Partial is then left for the caller to remove).
QString FinishMp4(const std::filesystem::path& Partial, const std::filesystem::path& Target, const Mp4Texts& Texts,
                  const imaging::TQVBitmap& Cover, int32_t Size);

} // namespace sonimage::workflow

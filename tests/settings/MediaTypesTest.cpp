// The files taken as songs and pictures, and the lists the dialogs offer.
#include "settings/MediaTypes.h"

#include "imaging/QVBitmap.h"

#include <gtest/gtest.h>

namespace sonimage::workflow {
namespace {

TEST(MediaTypes, AFileIsTakenByItsLastExtensionInAnyCase)
{
    // Names with several dots show that the last one decides: "x.mp3.jpg" is a picture. A dot in a
    // folder name does not count, so "/m.mp3/noext" has no type, and neither has "mp3" without a
    // dot.
    const struct {
        const char* file;
        MediaKind kind;
    } cases[] = {
        {"/m/song.mp3", MediaKind::Audio},    {"/m/SONG.MP3", MediaKind::Audio},   {"/m/a.b.wav", MediaKind::Audio},
        {"/m/x.aif", MediaKind::Audio},       {"/m/x.AIFF", MediaKind::Audio},     {"/m/x.dsf", MediaKind::Audio},
        {"/m/x.dff", MediaKind::Audio},       {"/m/photo.JPG", MediaKind::Picture}, {"/m/x.jpeg", MediaKind::Picture},
        {"/m/x.tga", MediaKind::Picture},     {"/m/x.Psd", MediaKind::Picture},    {"/m/x.webp", MediaKind::Picture},
        {"/m/x.mp3.jpg", MediaKind::Picture}, {"/m/x.gif", MediaKind::None},       {"/m/x.FLAC", MediaKind::Audio},
        {"/m/x.ogg", MediaKind::Audio},       {"/m/x.oga", MediaKind::Audio},      {"/m/x.Opus", MediaKind::Audio},
        {"/m/x.m4a", MediaKind::Audio},       {"/m/x.mp4", MediaKind::None},       {"/m/x.wma", MediaKind::None},
        {"/m.mp3/noext", MediaKind::None},    {"/m/mp3", MediaKind::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaKindOf(c.file), c.kind) << c.file;
}

// The list a drop and the dialogs use must not promise a picture the loader cannot read.
TEST(MediaTypes, EveryPictureTypeIsOneTheLoaderReadsAndTheDialogLists)
{
    const std::vector<std::string> filters = DialogFilters(MediaKind::Picture);
    // One filter more than there are types, because the first entry gathers the extensions of all
    // types and the others stand for one type each.
    ASSERT_EQ(filters.size(), PictureTypes().size() + 1);
    for (const MediaType& type : PictureTypes())
        for (const char* extension : type.Extensions) {
            // The loader is asked about a made-up name, since it goes by the extension here and no
            // file has to exist.
            EXPECT_NE(imaging::PictureKindOf(std::string("x.") + extension), imaging::TPictureKind::None) << extension;
            EXPECT_NE(filters[0].find(std::string("*.") + extension), std::string::npos) << extension;
        }
    // Comparing the whole text pins the order of the extensions as well, so a new audio type has
    // to be added to both strings here.
    EXPECT_EQ(DialogFilters(MediaKind::Audio)[0],
              "All audio files (*.mp3 *.wav *.aif *.aiff *.dsf *.dff *.flac *.ogg *.oga *.opus *.m4a)");
    EXPECT_EQ(ExtensionList(MediaKind::Audio), "mp3, wav, aif, aiff, dsf, dff, flac, ogg, oga, opus, m4a");
}

} // namespace
} // namespace sonimage::workflow

// What the contact sheets hand the Photo CD information dialogs: the disc's
// record in the dialog's form, and an image's orientation, size and rights
// file from what its pack and disc say.
#include "shell/entry_info.h"

#include <gtest/gtest.h>

#include <fstream>

#include "catalog/photo_cd_disc.h"
#include "tests/support/temp_folder.h"

namespace entry_info_test {

namespace {

PcdDiscInfo Disc()
{
    PcdDiscInfo disc;
    disc.imageCount = 24;
    disc.version[0] = 1;
    disc.version[1] = 2;
    disc.created = 1000;
    disc.modified = 2000;
    disc.byte37 = 0x25;
    const std::string serial = "SERIAL000042";
    std::copy(serial.begin(), serial.end(), disc.serial.begin());
    return disc;
}

TEST(EntryInfo, TheDiscRecordNamesTheSerialTheCountTheVersionAndTheTimes)
{
    const PhotoCdImageRecord r = PhotoCdRecordOfDisc(Disc());
    EXPECT_EQ(r.imageName, "SERIAL000042");
    EXPECT_EQ(r.imageNumber, 24);
    EXPECT_EQ(r.version[0], 1);
    EXPECT_EQ(r.version[1], 2);
    EXPECT_EQ(r.numericField, 0x25);
    EXPECT_EQ(r.firstTime, 1000);
    EXPECT_EQ(r.secondTime, 2000);
}

TEST(EntryInfo, AnImagesDetailsFollowItsTurnsItsLargestSizeAndAnExistingRightsFile)
{
    TempFolder dir;
    const std::string rights = dir.path() + "/RIGHTS.USE";
    struct Case {
        std::int16_t orientation;
        std::int16_t largest;
        bool rightsThere;
        std::int16_t portrait;
    };
    const Case cases[] = {
        {0, 512, true, 0},
        {1, 256, false, 1},
        {2, 128, true, 0},
        {3, 64, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        std::filesystem::remove(rights);
        if (c.rightsThere)
            std::ofstream(rights) << "free";
        PcdImageRightsInfo info;
        info.orientation = c.orientation;
        info.largestResolution = c.largest;
        info.rightsPath = rights;
        const PhotoCdImageDetails d = PhotoCdDetailsOf(Disc(), info);
        EXPECT_EQ(d.version, 0x0102);
        EXPECT_EQ(d.portrait, c.portrait);
        EXPECT_EQ(d.resolution, c.largest);
        EXPECT_EQ(d.hasRightsFile, c.rightsThere ? 1 : 0);
        EXPECT_EQ(d.rightsPath, rights);
    }
    // A rights path that names a folder is no rights file.
    PcdImageRightsInfo folder;
    folder.rightsPath = dir.path();
    EXPECT_EQ(PhotoCdDetailsOf(Disc(), folder).hasRightsFile, 0);
}

}  // namespace

}  // namespace entry_info_test

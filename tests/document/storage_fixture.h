#pragma once
// A started image-buffer storage with a small page limit and spill files in a
// temporary folder of its own, and helpers to make image records on it.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "document/ports.h"
#include "document/undo_chain.h"
#include "tests/support/fake_sinks.h"
#include "platform/memory_block.h"
#include "platform/system_info.h"
#include "store/memory_limits.h"
#include "store/plane_access.h"
#include "store/store_versions.h"

inline std::string MakeStorageTempFolder()
{
    char pattern[] = "/tmp/vistrl-imgbuf-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

// The folder and everything in it, the folders a test made there too: a
// test leaves nothing in /tmp.
inline void RemoveStorageFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

struct StorageLimits {
    std::uint64_t minimumKB = 1024;
    std::uint64_t maximumKB = 8 * 48;  // a page limit of 8
    int spillCount = 1;
    std::uint64_t spillMinimumKB = 1024;
    std::uint64_t spillReserveKB = 0;
};

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = MakeStorageTempFolder();
        ASSERT_FALSE(folder_.empty());
        ImageRegistryResetForTests();
        ASSERT_EQ(Start(StorageLimits{}), kStatusOk);
    }
    void TearDown() override
    {
        ImgBufShutdown();
        ImgBufResetForTests();
        UndoResetForTests();
        DocumentEngine().undo = {};
        TmmMemoryLimitsReset();
        ImageRegistryResetForTests();
        ResetSystemInfoForTests();
        BlockSetLimit(std::numeric_limits<std::size_t>::max());
        BlockFailAfter(0);
        RemoveStorageFolder(folder_);
    }

    // (Re)starts the storage with these limits, every spill file in the folder.
    Status Start(const StorageLimits& l)
    {
        ImgBufShutdown();
        std::vector<std::string> folders(static_cast<std::size_t>(l.spillCount), folder_);
        TmmSetSpillDrives(folders);
        std::array<std::uint64_t, kTmmMaxSpillFiles> minimum{}, reserve{};
        for (int n = 0; n < l.spillCount; ++n) {
            minimum[n] = l.spillMinimumKB;
            reserve[n] = l.spillReserveKB;
        }
        TmmSetMemoryLimits(l.minimumKB, l.maximumKB, minimum, reserve);
        return ImgBufStartup();
    }

    // A record with an image buffer of its own, or null.
    ImageRecord* MakeImage(std::int16_t depth, std::int16_t type, std::uint16_t width, std::uint16_t height)
    {
        ImageRecord* r = CreateImageRecord();
        if (!r)
            return nullptr;
        r->imageType = type;
        r->bitsPerPixel = depth;
        r->width = width;
        r->height = height;
        r->currentPlane = kPlaneImage;
        ImageBuffer& b = r->buffers[0];
        b.depth = depth;
        b.imageType = type;
        b.width = width;
        b.height = height;
        b.bytesPerRow = static_cast<std::uint16_t>((std::uint32_t{width} * depth + 7) / 8);
        if (ImgBufAlloc(&b, false, r->imageId) <= 0) {
            FreeImageRecord(r);
            return nullptr;
        }
        return r;
    }

    void Release(ImageRecord* r)
    {
        ImgBufFree(&r->buffers[0], false, r->imageId);
        FreeImageRecord(r);
    }

    static std::uint8_t ColourBits(const ImageBuffer& b) { return b.modeCode & 0x0F; }

    // Every pixel of the buffer's colour channels, row after row.
    static std::vector<std::uint8_t> Pixels(const ImageBuffer& b)
    {
        const std::uint16_t columns = b.depth == 1 ? static_cast<std::uint16_t>((b.width + 7) / 8) : b.width;
        const int channels = std::popcount(static_cast<unsigned>(ColourBits(b)));
        std::vector<std::uint8_t> data(std::size_t{columns} * b.height * channels);
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(data.data(), 0, 0, b.height, columns, ColourBits(b)), kStatusOk);
        return data;
    }

    // Every byte of one plane slot of the buffer's image.
    static std::vector<std::uint8_t> PlaneBytes(const ImageBuffer& b, int slot)
    {
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height);
        EXPECT_GE(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + slot)), 0);
        EXPECT_EQ(TmmReadRect(data.data(), 0, 0, b.height, b.width), kStatusOk);
        return data;
    }

    // Fills a rectangle of every colour channel with a value per channel.
    static void Fill(const ImageBuffer& b, const Rect16& r, std::uint32_t value)
    {
        ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
        ASSERT_EQ(TmmFillPixel(value, static_cast<std::uint16_t>(r.top), static_cast<std::uint16_t>(r.left),
                               static_cast<std::uint16_t>(r.bottom - r.top),
                               static_cast<std::uint16_t>(r.right - r.left), ColourBits(b)),
                  kStatusOk);
    }

    bool ShownCode(Status code) const
    {
        const std::string tag = "(" + std::to_string(code) + ")";
        for (const MessageRequest& m : messages_.shown)
            if (m.text.find(tag) != std::string::npos)
                return true;
        return false;
    }

    std::string folder_;
    FakeMessageSink messages_;
};

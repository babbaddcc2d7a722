/*
 * Follows picture requests from start to hand-over, with real files in a temporary folder. A
 * request does its work in the background, and its result shows once Engine::Frame or FinishAll
 * hands it over; WaitDecoded waits for the background work alone. One test goes from file to
 * pixels, the other reads a file's bytes first and decodes them in a second request. The counts of
 * pending requests and living pictures belong to the whole process, not to one test.
 */
#include "platform/Engine.h"
#include "platform/frame/HeadlessBackend.h"
#include "platform/render/Picture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velmora
{
namespace
{

TEST(PictureRequestTest, EachOutcomeArrivesOnlyWhenAFrameHandsItOver)
{
    test::TempFolder folder;
    std::filesystem::copy_file(std::filesystem::path(VELMORA_ASSET_DIR) / "Pictures/Dot.png", folder.Path() / "Dot.png");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // request reads them. Plain text under a .png name separates NotPicture from Missing, where
    // there is no file.
    std::ofstream(folder.Path() / "Broken.png") << "not a picture at all";
    Engine engine(folder.Path(), std::make_unique<HeadlessBackend>());
    struct Case
    {
        std::string path;
        PictureRequest::Outcome outcome;
        // Zero stands for no picture; otherwise it is also the height, as the pixel count below
        // takes the picture to be square.
        int width;
    };
    const Case cases[] = {
        {"Dot", PictureRequest::Outcome::Loaded, 32},
        {"Missing", PictureRequest::Outcome::Missing, 0},
        {"Broken", PictureRequest::Outcome::NotPicture, 0},
    };
    std::vector<std::shared_ptr<PictureRequest>> requests;
    for (const Case& c : cases)
        requests.push_back(PictureRequest::Start(folder.Path(), c.path));
    PictureRequest::WaitDecoded();
    // Decoded in the background, but not handed over in the middle of a frame's work.
    for (const auto& request : requests)
        EXPECT_FALSE(request->IsDone());
    // Requests that failed count as pending too until they are handed over.
    EXPECT_EQ(PictureRequest::Pending(), 3u);
    engine.Frame();
    EXPECT_EQ(PictureRequest::Pending(), 0u);
    for (size_t i = 0; i < requests.size(); ++i)
    {
        ASSERT_TRUE(requests[i]->IsDone()) << cases[i].path;
        EXPECT_EQ(requests[i]->GetOutcome(), cases[i].outcome) << cases[i].path;
        EXPECT_EQ(requests[i]->GetPicture() != nullptr, cases[i].width > 0) << cases[i].path;
        if (cases[i].width > 0)
        {
            EXPECT_EQ(requests[i]->GetPicture()->width, cases[i].width);
            // Four bytes per pixel: 32 * 32 * 4 = 4096.
            EXPECT_EQ(requests[i]->GetPicture()->pixels.size(), size_t(cases[i].width * cases[i].width * 4));
        }
    }
}

// Kept bytes: reading checks the file is a picture without decoding it; decoding them later gives the
// pixels the file decodes to, and the count of such pictures follows who holds them.
TEST(PictureRequestTest, KeptBytesAreCheckedWhenReadAndDecodeToTheFilesPixels)
{
    test::TempFolder folder;
    std::filesystem::copy_file(std::filesystem::path(VELMORA_ASSET_DIR) / "Pictures/Dot.png", folder.Path() / "Dot.png");
    std::ofstream(folder.Path() / "Broken.png") << "not a picture at all";
    // Creates a file of zero bytes, which exists and so has to come out as NotPicture, not
    // Missing.
    std::ofstream(folder.Path() / "Empty.png");
    Engine engine(folder.Path(), std::make_unique<HeadlessBackend>());
    const std::pair<std::string, PictureRequest::Outcome> cases[] = {
        {"Dot", PictureRequest::Outcome::Loaded},
        {"Missing", PictureRequest::Outcome::Missing},
        {"Broken", PictureRequest::Outcome::NotPicture},
        {"Empty", PictureRequest::Outcome::NotPicture},
    };
    std::vector<std::shared_ptr<PictureRequest>> reads;
    for (const auto& [path, outcome] : cases)
        reads.push_back(PictureRequest::StartCompressed(folder.Path(), path));
    // Hands the results over without a frame, unlike the decode further down.
    PictureRequest::FinishAll();
    for (size_t i = 0; i < reads.size(); ++i)
    {
        ASSERT_TRUE(reads[i]->IsDone()) << cases[i].first;
        EXPECT_EQ(reads[i]->GetOutcome(), cases[i].second) << cases[i].first;
        EXPECT_EQ(reads[i]->GetCompressed() != nullptr, cases[i].second == PictureRequest::Outcome::Loaded) << cases[i].first;
        EXPECT_EQ(reads[i]->GetPicture(), nullptr) << cases[i].first;
    }
    EXPECT_EQ(reads[0]->GetCompressed()->size(), std::filesystem::file_size(folder.Path() / "Dot.png"));

    // The count is compared with a starting value, so pictures already alive do not matter.
    const size_t aliveBefore = PictureRequest::DecodedFromCompressedAlive();
    auto decode = PictureRequest::StartDecode(reads[0]->GetCompressed(), "Dot");
    // With no bytes there is nothing to decode, so the request is done at once, without waiting
    // for a frame.
    auto nothing = PictureRequest::StartDecode(nullptr, "Missing");
    EXPECT_TRUE(nothing->IsDone());
    EXPECT_EQ(nothing->GetPicture(), nullptr);
    PictureRequest::WaitDecoded();
    EXPECT_FALSE(decode->IsDone());
    engine.Frame();
    ASSERT_TRUE(decode->IsDone());
    ASSERT_NE(decode->GetPicture(), nullptr);
    PictureOutcome outcome = PictureOutcome::Missing;
    const auto direct = DecodePictureFile(folder.Path() / "Dot.png", outcome);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(decode->GetPicture()->width, direct->width);
    EXPECT_EQ(decode->GetPicture()->height, direct->height);
    EXPECT_EQ(decode->GetPicture()->pixels, direct->pixels);
    // Pictures decoded straight from files are not counted; the one from kept bytes is, until let go.
    EXPECT_EQ(PictureRequest::DecodedFromCompressedAlive(), aliveBefore + 1);
    // A second owner: the request can go while the picture lives on, so the count falls when held
    // is released as well.
    auto held = decode->GetPicture();
    decode.reset();
    EXPECT_EQ(PictureRequest::DecodedFromCompressedAlive(), aliveBefore + 1);
    held.reset();
    EXPECT_EQ(PictureRequest::DecodedFromCompressedAlive(), aliveBefore);
}

} // namespace
} // namespace velmora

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
    std::ofstream(folder.Path() / "Broken.png") << "not a picture at all";
    Engine engine(folder.Path(), std::make_unique<HeadlessBackend>());
    struct Case
    {
        std::string path;
        PictureRequest::Outcome outcome;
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
            EXPECT_EQ(requests[i]->GetPicture()->pixels.size(), size_t(cases[i].width * cases[i].width * 4));
        }
    }
}

} // namespace
} // namespace velmora

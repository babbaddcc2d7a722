#pragma once

#include "platform/render/Picture.h"
#include "platform/scene/Component.h"
#include "platform/ui/Widgets.h"

#include <memory>
#include <vector>

namespace velmora
{

// Plays a frame animation in an image, about 30 pictures a second, once all frames are loaded. The
// frames are kept as their file's bytes; the next one is decoded in the background while the current
// one is up, so at most two are held in pixels, and a frame whose decode is late keeps the previous one
// on the screen until it is in.
class SpriteAnimator : public Component
{
public:
    static const ClassInfo& StaticClass();
    static constexpr float timeout = 0.033333335f;

    // Resets the animation: not loaded, no frame changes yet.
    void Init();
    int GetLength() const { return length; }
    int GetPageNumber() const { return pageNumber; }
    // The frames' bytes in order; nullptr for a missing frame, shown as no picture.
    void SetFrames(std::vector<std::shared_ptr<const CompressedPicture>> files);
    void SetCompleteLoading(bool complete) { completeLoading = complete; }
    bool IsCompleteLoading() const { return completeLoading; }
    int GetFrameNumber() const { return frameNumber; }
    void Update() override;

    ui::Image* image = nullptr;
    int pageNumber = 0;
    int length = 1;

private:
    int NextIndex() const;
    void RequestNext();

    std::vector<std::shared_ptr<const CompressedPicture>> frames;
    std::shared_ptr<PictureRequest> next; // the decode of frame NextIndex()
    float currentTimeout = 0.0f;
    int frameNumber = 0;
    bool completeLoading = false;
};

} // namespace velmora

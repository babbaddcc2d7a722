#pragma once

#include "platform/render/Picture.h"
#include "platform/scene/Component.h"
#include "platform/ui/Widgets.h"

#include <memory>
#include <vector>

namespace velmora
{

// Plays a frame animation in an image, about 30 pictures a second, once all frames are loaded.
class SpriteAnimator : public Component
{
public:
    static const ClassInfo& StaticClass();
    static constexpr float timeout = 0.033333335f;

    // Resets the animation: not loaded, no frame changes yet.
    void Init();
    int GetLength() const { return length; }
    int GetPageNumber() const { return pageNumber; }
    void SetSprites(std::vector<std::shared_ptr<const Picture>> pictures) { sprites = std::move(pictures); }
    void SetCompleteLoading(bool complete) { completeLoading = complete; }
    bool IsCompleteLoading() const { return completeLoading; }
    int GetFrameNumber() const { return frameNumber; }
    void Update() override;

    ui::Image* image = nullptr;
    int pageNumber = 0;
    int length = 1;

private:
    std::vector<std::shared_ptr<const Picture>> sprites;
    float currentTimeout = 0.0f;
    int frameNumber = 0;
    bool completeLoading = false;
};

} // namespace velmora

/*
 * Steps an image through a looping list of frames at a fixed pace. Update does nothing until
 * loading is marked complete, and Init puts it back into that waiting state.
 */
#include "ui/SpriteAnimator.h"

#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"

namespace velmora
{

void SpriteAnimator::Init()
{
    completeLoading = false;
    currentTimeout = 0.0f;
    frameNumber = 0;
}

void SpriteAnimator::Update()
{
    // The empty check also keeps the modulo below from dividing by zero.
    if (!completeLoading || sprites.empty())
        return;
    // Time is tested before it is added: with updates 0.02 s apart, the third one changes the
    // frame. The surplus is dropped.
    if (currentTimeout > timeout)
    {
        ++frameNumber;
        // The counter rises first, so three frames show as 1, 2, 0.
        const auto& frame = sprites[static_cast<size_t>(frameNumber) % sprites.size()];
        if (image)
        {
            image->picture = frame;
            if (!frame)
                image->sprite.clear();
        }
        currentTimeout = 0.0f;
    }
    else
    {
        currentTimeout += Time::DeltaTime();
    }
}

const ClassInfo& SpriteAnimator::StaticClass()
{
    static const ClassInfo info = ClassBuilder<SpriteAnimator, Component>("SpriteAnimator")
                                      .Field("image", &SpriteAnimator::image)
                                      .Field("pageNumber", &SpriteAnimator::pageNumber)
                                      .Field("length", &SpriteAnimator::length)
                                      .Build();
    return info;
}

} // namespace velmora

#include "ui/SpriteAnimator.h"

#include "core/Logger.h"
#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"

namespace velmora
{

void SpriteAnimator::Init()
{
    completeLoading = false;
    currentTimeout = 0.0f;
    frameNumber = 0;
    frames.clear();
    next.reset();
}

void SpriteAnimator::SetFrames(std::vector<std::shared_ptr<const CompressedPicture>> files)
{
    frames = std::move(files);
    next.reset();
}

void SpriteAnimator::RequestNext()
{
    if (!next)
        next = PictureRequest::StartDecode(frames[static_cast<size_t>(NextIndex())],
                                           "page " + std::to_string(pageNumber) + " frame " + std::to_string(NextIndex()));
}

int SpriteAnimator::NextIndex() const
{
    return (frameNumber + 1) % static_cast<int>(frames.size());
}

void SpriteAnimator::Update()
{
    if (!completeLoading || frames.empty())
        return;
    RequestNext();
    if (currentTimeout > timeout)
    {
        // Late: the shown frame stays, and the next one follows in the frame its decode is delivered.
        if (!next->IsDone())
            return;
        if (frames[static_cast<size_t>(NextIndex())] && !next->GetPicture())
            Logger::Log("cannot decode " + next->GetPath(), LogLevel::ERROR);
        ++frameNumber;
        if (image)
        {
            image->picture = next->GetPicture();
            if (!image->picture)
                image->sprite.clear();
        }
        next.reset();
        RequestNext();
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

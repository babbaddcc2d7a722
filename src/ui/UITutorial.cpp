#include "ui/UITutorial.h"

#include "core/Logger.h"
#include "platform/scene/Fields.h"

namespace velmora
{

void UITutorial::Init()
{
    UIEntity::Init();
    for (SpriteAnimator* animator : spriteAnimators)
    {
        animator->Init();
        StartProcess(LoadImages(animator));
    }
    currentPage = 0;
    ShowPage();
}

Process UITutorial::LoadImages(SpriteAnimator* animator)
{
    // The panel owns its animators, so the pointer lives as long as this process may run. Only the
    // files' bytes are kept; the animator decodes each frame when its turn comes.
    const int length = std::max(animator->GetLength(), 0);
    std::vector<std::shared_ptr<PictureRequest>> requests;
    requests.reserve(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        requests.push_back(PictureRequest::StartCompressed(
            Resources::Current().GetRoot(),
            "Tutorial/Page_" + std::to_string(animator->GetPageNumber()) + "/frame " + std::to_string(i)));
    std::vector<std::shared_ptr<const CompressedPicture>> frames(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        const auto& request = requests[static_cast<size_t>(i)];
        while (!request->IsDone())
            co_await NextFrame();
        if (request->GetOutcome() == PictureRequest::Outcome::NotPicture)
        {
            Logger::Log("not a picture: " + request->GetPath(), LogLevel::ERROR);
            co_return;
        }
        frames[static_cast<size_t>(i)] = request->GetCompressed();
    }
    animator->SetFrames(std::move(frames));
    animator->SetCompleteLoading(true);
}

void UITutorial::ShowPage()
{
    for (size_t a = 0; a < pages.size(); ++a)
    {
        pageIndicator[a]->color = {1.0f, 1.0f, 1.0f, 0.2f};
        if (static_cast<int>(a) == currentPage)
        {
            pages[a]->SetActive(true);
            pageIndicator[a]->color = {1.0f, 1.0f, 1.0f, 1.0f};
        }
        else
        {
            pages[a]->SetActive(false);
        }
    }
}

void UITutorial::OnTutorialNext()
{
    currentPage = currentPage < static_cast<int>(pages.size()) - 1 ? currentPage + 1 : 0;
    ShowPage();
}

void UITutorial::OnTutorialPrevious()
{
    currentPage = currentPage <= 0 ? static_cast<int>(pages.size()) - 1 : currentPage - 1;
    ShowPage();
}

const ClassInfo& UITutorial::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UITutorial, UIEntity>("UITutorial")
                                      .Field("pages", &UITutorial::pages)
                                      .Field("pageIndicator", &UITutorial::pageIndicator)
                                      .Field("spriteAnimators", &UITutorial::spriteAnimators)
                                      .Handler<&UITutorial::OnTutorialNext>("OnTutorialNext", HandlerAccess::Private)
                                      .Handler<&UITutorial::OnTutorialPrevious>("OnTutorialPrevious",
                                                                                HandlerAccess::Private)
                                      .Build();
    return info;
}

} // namespace velmora

/*
 * Shows one tutorial page at a time while the frames of the animations load. Init starts one
 * LoadImages process per animator and opens the first page without waiting for them, so a page can
 * be visible before its pictures are there. The next and previous handlers only move currentPage
 * and leave it to ShowPage to bring pages and indicators in line.
 */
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

// Requests the frames one after another, yielding while each is pending, and hands the animator
// the full set at the end.
Process UITutorial::LoadImages(SpriteAnimator* animator)
{
    // The panel owns its animators, so the pointer lives as long as this process may run.
    std::vector<std::shared_ptr<const Picture>> frames(static_cast<size_t>(std::max(animator->GetLength(), 0)));
    for (int i = 0; i < animator->GetLength(); ++i)
    {
        const std::string path =
            "Tutorial/Page_" + std::to_string(animator->GetPageNumber()) + "/frame " + std::to_string(i);
        auto request = PictureRequest::Start(Resources::Current().GetRoot(), path);
        while (!request->IsDone())
            co_await NextFrame();
        // Ends this animator's loading early, so neither SetSprites nor SetCompleteLoading is
        // reached.
        if (request->GetOutcome() == PictureRequest::Outcome::NotPicture)
        {
            Logger::Log("not a picture: " + path, LogLevel::ERROR);
            co_return;
        }
        frames[static_cast<size_t>(i)] = request->GetPicture();
    }
    animator->SetSprites(std::move(frames));
    animator->SetCompleteLoading(true);
}

void UITutorial::ShowPage()
{
    // Indicators are indexed by page, so pageIndicator needs at least as many entries as pages.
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
    // With three pages, going back from 0 gives 2.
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

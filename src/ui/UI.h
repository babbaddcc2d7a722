#pragma once

#include "core/Entity.h"
#include "platform/process/Process.h"
#include "ui/UIEntity.h"

#include <typeinfo>
#include <vector>

namespace velmora
{

// The root of the user interface: creates, fades in, fades out and destroys the panels.
class AdditionalScore;

class UI : public Entity
{
public:
    static const ClassInfo& StaticClass();

    void Init() override;

    // Creates a new panel of class T and waits until it has faded in.
    template <typename T> Process Show(float delay)
    {
        T* panel = InstantiateEntity<T>();
        acitveUIEntities.push_back(ObjectRef<UIEntity>(panel));
        co_await StartProcess(panel->Show(delay));
    }

    // Fades out and destroys the most recently shown panel of exactly class T; ends at once if none.
    template <typename T> Process Hide(float delay)
    {
        UIEntity* match = nullptr;
        size_t matchIndex = 0;
        for (size_t i = 0; i < acitveUIEntities.size(); ++i)
        {
            UIEntity* panel = acitveUIEntities[i].Get();
            if (panel && typeid(*panel) == typeid(T))
            {
                match = panel;
                matchIndex = i;
            }
        }
        if (!match)
            co_return;
        acitveUIEntities.erase(acitveUIEntities.begin() + static_cast<std::ptrdiff_t>(matchIndex));
        co_await StartProcess(match->Hide(delay));
    }

    // The score pop-up template.
    TemplateRef additionalScorePrefab;
    // The panels shown or being shown, oldest first.
    std::vector<ObjectRef<UIEntity>> acitveUIEntities;
    // The score pop-ups still on screen, oldest first.
    std::vector<ObjectRef<AdditionalScore>> popups;

private:
    void OnShowAdditionalScore();
    // Puts a new pop-up on the stack of those still on screen, moving the stack down from the ceiling.
    void Stack(AdditionalScore& popup);
};

} // namespace velmora

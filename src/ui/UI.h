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
        const size_t matchIndex = NewestIndex<T>();
        if (matchIndex == acitveUIEntities.size())
            co_return;
        UIEntity* match = acitveUIEntities[matchIndex].Get();
        acitveUIEntities.erase(acitveUIEntities.begin() + static_cast<std::ptrdiff_t>(matchIndex));
        co_await StartProcess(match->Hide(delay));
    }

    // The most recently shown panel of exactly class T that is not being hidden, or nullptr.
    template <typename T> T* Newest() const
    {
        const size_t index = NewestIndex<T>();
        return index == acitveUIEntities.size() ? nullptr : static_cast<T*>(acitveUIEntities[index].Get());
    }

    // The score pop-up template.
    TemplateRef additionalScorePrefab;
    // The panels shown or being shown, oldest first.
    std::vector<ObjectRef<UIEntity>> acitveUIEntities;
    // The score pop-ups still on screen, oldest first.
    std::vector<ObjectRef<AdditionalScore>> popups;

private:
    void OnShowAdditionalScore();

    // The index in acitveUIEntities of the newest live panel of exactly class T, or the list's size.
    template <typename T> size_t NewestIndex() const
    {
        size_t match = acitveUIEntities.size();
        for (size_t i = 0; i < acitveUIEntities.size(); ++i)
        {
            UIEntity* panel = acitveUIEntities[i].Get();
            if (panel && typeid(*panel) == typeid(T))
                match = i;
        }
        return match;
    }
    // Puts a new pop-up on the stack of those still on screen, moving the stack down from the ceiling.
    void Stack(AdditionalScore& popup);
};

} // namespace velmora

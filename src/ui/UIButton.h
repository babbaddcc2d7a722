#pragma once

#include "core/Entity.h"
#include "platform/ui/PointerDispatch.h"
#include "platform/ui/Widgets.h"

#include <glm/vec4.hpp>
#include <string>
#include <vector>

namespace velmora
{

// A control the player presses: tints and scales its image, icon and text, plays the button sound on
// press and raises its click events on release.
class UIButton : public Entity
{
public:
    static const ClassInfo& StaticClass();

    // Makes the button live; called by its panel's Init.
    virtual void SetupButton();
    virtual void SetIsDisabled(bool disabled);
    void OnPointerEnter();
    void OnPointerExit();
    void OnPointerDown();
    virtual void OnPointerUp();
    void ChangeText(const std::string& newText);

    bool IsDisabled() const { return isDisabled; }

    std::vector<GameEvent*> clickEvents;
    ui::Image* image = nullptr;
    ui::Image* icon = nullptr;
    bool isExlcudedOnAndroid = false;
    bool isExlcudedOnWebGL = false;
    ui::Text* text = nullptr;
    glm::vec4 selectedColor{0.972f, 0.917f, 0.607f, 1.0f};
    glm::vec4 inActiveColor{0.7f, 0.7f, 0.7f, 1.0f};

protected:
    bool isDisabled = false;

    // Gives an element the red, green and blue of colour, keeping its own alpha.
    static void Tint(ui::Graphic* element, const glm::vec4& color);

private:
    // Forwards the dispatch's pointer events to the button's own (non-virtual) reactions.
    struct PointerForwarder final : ui::PointerHandler
    {
        UIButton* button = nullptr;
        void OnPointerEnter() override { button->OnPointerEnter(); }
        void OnPointerExit() override { button->OnPointerExit(); }
        void OnPointerDown() override { button->OnPointerDown(); }
        void OnPointerUp() override { button->OnPointerUp(); }
    };
    PointerForwarder forwarder;
};

// Enabled only while a saved game exists when the menu is built.
class UIButtonContinue : public UIButton
{
public:
    static const ClassInfo& StaticClass();
    void SetupButton() override;
};

// One entry of the joker menu: spends joker cards to make the next block a building of blockType.
class UIButtonJokerBuilding : public UIButton
{
public:
    static const ClassInfo& StaticClass();
    void SetupButton() override;
    void SetIsDisabled(bool disabled) override;
    void OnPointerUp() override;

    int numberJokerCards = 1;
    int blockType = 0;
    std::string enabledIcon;
    std::string diabledIcon;
    ui::Image* jokerIcon = nullptr;
    // Optional: the building's name, greyed with the rest of a disabled entry.
    ui::Text* nameText = nullptr;
};

} // namespace velmora

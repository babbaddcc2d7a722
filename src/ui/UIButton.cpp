/*
 * Turns pointer events into a button's look and its raised events, for a plain button and two
 * variants that decide for themselves when they are enabled. SetupButton comes first: it registers
 * the forwarder with the pointer dispatch, and the forwarder passes events on to the reactions
 * here. Those reactions share isDisabled, which SetIsDisabled keeps in step with the tints, and do
 * nothing while it is set. The variants run the base setup and then set their own state from the
 * saved game or the held joker cards.
 */
#include "ui/UIButton.h"

#include "platform/Engine.h"
#include "platform/frame/Platform.h"
#include "platform/scene/Fields.h"
#include "services/GameState.h"

namespace velmora
{

namespace
{
constexpr glm::vec4 WHITE{1.0f, 1.0f, 1.0f, 1.0f};

// Calls apply on those of the three elements that are present, as ui::Graphic, so one lambda
// serves images and text alike.
template <typename F> void ForEachElement(ui::Image* image, ui::Image* icon, ui::Text* text, F&& apply)
{
    if (image)
        apply(static_cast<ui::Graphic&>(*image));
    if (icon)
        apply(static_cast<ui::Graphic&>(*icon));
    if (text)
        apply(static_cast<ui::Graphic&>(*text));
}

bool IsExcludedHere(const UIButton& button)
{
    // Phones obey isExlcudedOnAndroid and the web obeys isExlcudedOnWebGL; on other platforms no
    // button is excluded.
    return Platform::Current() == PlatformKind::Phone ? button.isExlcudedOnAndroid
           : Platform::Current() == PlatformKind::Web ? button.isExlcudedOnWebGL
                                                        : false;
}
} // namespace

void UIButton::Tint(ui::Graphic* element, const glm::vec4& color)
{
    if (element)
        element->color = glm::vec4(color.r, color.g, color.b, element->color.a);
}

void UIButton::SetupButton()
{
    // An excluded button is switched off and goes no further: it is neither initialised nor
    // registered for pointer events.
    if (IsExcludedHere(*this))
    {
        GetSceneObject().SetActive(false);
        return;
    }
    Entity::Init();
    // The forwarder calls through this pointer unchecked, so it must be set before the dispatch
    // can deliver an event.
    forwarder.button = this;
    Engine::Current().GetPointerDispatch().Register(GetSceneObject(), *this, forwarder);
    // A virtual call: a UIButtonJokerBuilding runs its own version here, with its check for
    // missing elements.
    SetIsDisabled(false);
}

void UIButton::SetIsDisabled(bool disabled)
{
    isDisabled = disabled;
    if (disabled)
    {
        Tint(image, inActiveColor);
        Tint(text, inActiveColor);
    }
    else
    {
        // Hovering colours the icon too, so enabling resets it along with the rest.
        Tint(image, WHITE);
        Tint(icon, WHITE);
        Tint(text, WHITE);
    }
}

void UIButton::OnPointerEnter()
{
    if (isDisabled)
        return;
    ForEachElement(image, icon, text, [this](ui::Graphic& element) { element.color = selectedColor; });
}

void UIButton::OnPointerExit()
{
    if (isDisabled)
        return;
    ForEachElement(image, icon, text, [](ui::Graphic& element) { element.color = WHITE; });
}

void UIButton::OnPointerDown()
{
    if (isDisabled)
        return;
    // OnPointerUp restores only the scale, so the press colour stays until the pointer leaves or
    // SetIsDisabled tints the button again.
    ForEachElement(image, icon, text, [this](ui::Graphic& element) {
        element.color = selectedColor;
        element.GetSceneObject().localScale = glm::vec3(0.8f);
    });
    Raise("OnEnterButton");
}

void UIButton::OnPointerUp()
{
    if (isDisabled)
        return;
    ForEachElement(image, icon, text, [](ui::Graphic& element) { element.GetSceneObject().localScale = glm::vec3(1.0f); });
    for (GameEvent* event : clickEvents)
        if (event)
            event->Raise();
}

void UIButton::ChangeText(const std::string& newText)
{
    if (text)
        text->text = newText;
}

void UIButtonContinue::SetupButton()
{
    UIButton::SetupButton();
    SetIsDisabled(!GameState::IsGameSaved());
}

void UIButtonJokerBuilding::SetupButton()
{
    UIButton::SetupButton();
    // With a price of 3, holding 2 cards disables the entry and holding 3 enables it.
    SetIsDisabled(SharedData().joker.cards < numberJokerCards);
}

void UIButtonJokerBuilding::SetIsDisabled(bool disabled)
{
    // Replaces the base version without calling it: the icon shows the state by its sprite instead
    // of a tint, and the elements other than nameText must be present.
    isDisabled = disabled;
    if (!image || !icon || !text || !jokerIcon)
        throw FatalError("the joker-building button '" + GetSceneObject().name + "' needs an image, icon, text and joker icon");
    const glm::vec4 tint = disabled ? inActiveColor : WHITE;
    Tint(image, tint);
    Tint(text, tint);
    Tint(jokerIcon, tint);
    if (nameText)
        Tint(nameText, tint);
    icon->sprite = disabled ? diabledIcon : enabledIcon;
}

void UIButtonJokerBuilding::OnPointerUp()
{
    // A second press while the menu fades out must not buy again: a purchase needs the open menu and the
    // cards to cover the price now, not when the menu was set up. The controller takes the cards, from
    // the price of the menu's entry, for a press as for any other raise of the event.
    const SharedGameData& shared = SharedData();
    if (isDisabled || shared.GetGameAction() != GameAction::JokerMenu || shared.joker.cards < numberJokerCards)
        return;
    // The arguments are filled before the base raises the click events, so that handlers find the
    // block type there. std::any_cast matches exact types, hence the explicit int32_t.
    EventManager().eventArgs = {std::any(static_cast<int32_t>(blockType))};
    UIButton::OnPointerUp();
}

const ClassInfo& UIButton::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UIButton, Entity>("UIButton")
                                      .Field("clickEvents", &UIButton::clickEvents)
                                      .Field("image", &UIButton::image)
                                      .Field("icon", &UIButton::icon)
                                      .Field("isExlcudedOnAndroid", &UIButton::isExlcudedOnAndroid)
                                      .Field("isExlcudedOnWebGL", &UIButton::isExlcudedOnWebGL)
                                      .Field("text", &UIButton::text)
                                      .Field("selectedColor", &UIButton::selectedColor)
                                      .Field("inActiveColor", &UIButton::inActiveColor)
                                      .Build();
    return info;
}

const ClassInfo& UIButtonContinue::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UIButtonContinue, UIButton>("UIButtonContinue").Build();
    return info;
}

const ClassInfo& UIButtonJokerBuilding::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UIButtonJokerBuilding, UIButton>("UIButtonJokerBuilding")
                                      .Field("numberJokerCards", &UIButtonJokerBuilding::numberJokerCards)
                                      .Field("blockType", &UIButtonJokerBuilding::blockType)
                                      .Field("enabledIcon", &UIButtonJokerBuilding::enabledIcon)
                                      .Field("diabledIcon", &UIButtonJokerBuilding::diabledIcon)
                                      .Field("jokerIcon", &UIButtonJokerBuilding::jokerIcon)
                                      .Field("nameText", &UIButtonJokerBuilding::nameText)
                                      .Build();
    return info;
}

} // namespace velmora

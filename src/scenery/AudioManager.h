#pragma once

#include "core/Entity.h"
#include "platform/audio/AudioSource.h"

#include <string_view>

namespace velmora
{

// Plays the game's sound effects in answer to named events, respecting the player's sound setting.
class AudioManager : public Entity
{
public:
    static const ClassInfo& StaticClass();
    static constexpr std::string_view FireworkObjectName = "tmpFirework";

    // Plays source if sound is enabled (the setting is read anew each time).
    static void Play(AudioSource* source);

    AudioSource* mouseEnter = nullptr;
    AudioSource* mouseClick = nullptr;
    AudioSource* placeBuilding = nullptr;
    AudioSource* mergeBuilding = nullptr;
    AudioSource* createBuilding = nullptr;
    AudioSource* createEnvironment = nullptr;
    AudioSource* firework = nullptr;
    // Optional: the soft sound of a tap on the board that cannot place.
    AudioSource* tapRefused = nullptr;

private:
    void OnEnterButton();
    void OnClickContinue();
    void OnClickNewGame();
    void OnClickHighscores();
    void OnClickSound();
    void OnClickBackToMenu();
    void OnClickSubmitCity();
    void OnBuildingPlaced();
    void OnBuildingCreated();
    void OnBuildingMerged();
    void OnFireworkCreated();
    void OnCreateEnvironment();
    void OnTapRefused();

    static void PlayWithPitch(AudioSource* source, float minPitch, float maxPitch);
};

} // namespace velmora

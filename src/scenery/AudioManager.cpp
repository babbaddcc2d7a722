/*
 * Turns named game events into sounds. The handlers registered in StaticClass pick a source and
 * pass it to Play, which checks the sound setting, or to PlayWithPitch, which first gives it a
 * random pitch. Most sounds reuse a source held in a field, while each firework gets a temporary
 * object with a source of its own. Pitches are drawn from the shared random generator whether or
 * not sound is on.
 */
#include "scenery/AudioManager.h"

#include "platform/frame/Random.h"
#include "platform/scene/Fields.h"
#include "services/GameState.h"

namespace velmora
{

void AudioManager::Play(AudioSource* source)
{
    if (source && GameState::IsSoundEnabled())
        source->Play();
}

void AudioManager::PlayWithPitch(AudioSource* source, float minPitch, float maxPitch)
{
    // The pitch is drawn and written also when sound is off, so the random sequence does not depend on it.
    const float pitch = Random::Range(minPitch, maxPitch);
    // A missing source still uses up one draw, so an unassigned sound leaves later random numbers
    // as they were. The new pitch stays on the source until the next call replaces it.
    if (source)
        source->pitch = pitch;
    Play(source);
}

void AudioManager::OnEnterButton() { Play(mouseEnter); }
void AudioManager::OnClickContinue() { Play(mouseClick); }
void AudioManager::OnClickNewGame() { Play(mouseClick); }
void AudioManager::OnClickHighscores() { Play(mouseClick); }
void AudioManager::OnClickSound() { Play(mouseClick); }
void AudioManager::OnClickBackToMenu() { Play(mouseClick); }
void AudioManager::OnClickSubmitCity() { Play(mouseClick); }
void AudioManager::OnBuildingPlaced() { PlayWithPitch(placeBuilding, 1.2f, 1.7f); }
void AudioManager::OnBuildingCreated() { PlayWithPitch(createBuilding, 0.9f, 1.3f); }
void AudioManager::OnBuildingMerged() { PlayWithPitch(mergeBuilding, 0.9f, 1.1f); }
void AudioManager::OnCreateEnvironment() { Play(createEnvironment); }
void AudioManager::OnTapRefused() { Play(tapRefused); }

// Fireworks can burst close together, so each sound gets its own source and pitch instead of
// changing one that may still be playing. The temporary object is a child of this one and is
// removed after two seconds, whether or not sound is enabled.
void AudioManager::OnFireworkCreated()
{
    SceneObject& temporary = Scene::Current().CreateObject(std::string(FireworkObjectName), &GetSceneObject());
    auto* source = temporary.AddComponent<AudioSource>();
    // Only the clip is taken from the firework field; other settings of that source are not
    // carried over to the temporary one.
    if (firework)
        source->clip = firework->clip;
    source->pitch = Random::Range(0.8f, 1.5f);
    Play(source);
    Scene::Current().Destroy(temporary, 2.0f);
}

// The handler strings are the names that events are raised by: Environment raises
// "OnCreateEnvironment" and Firework raises "OnFireworkCreated". Renaming one side alone would
// break that link without a compile error. The table is built on the first call and shared
// afterwards.
const ClassInfo& AudioManager::StaticClass()
{
    using A = AudioManager;
    constexpr auto PRIVATE = HandlerAccess::Private;
    static const ClassInfo info = ClassBuilder<A, Entity>("AudioManager")
                                      .Field("mouseEnter", &A::mouseEnter)
                                      .Field("mouseClick", &A::mouseClick)
                                      .Field("placeBuilding", &A::placeBuilding)
                                      .Field("mergeBuilding", &A::mergeBuilding)
                                      .Field("createBuilding", &A::createBuilding)
                                      .Field("createEnvironment", &A::createEnvironment)
                                      .Field("firework", &A::firework)
                                      .Field("tapRefused", &A::tapRefused)
                                      .Handler<&A::OnEnterButton>("OnEnterButton", PRIVATE)
                                      .Handler<&A::OnClickContinue>("OnClickContinue", PRIVATE)
                                      .Handler<&A::OnClickNewGame>("OnClickNewGame", PRIVATE)
                                      .Handler<&A::OnClickHighscores>("OnClickHighscores", PRIVATE)
                                      .Handler<&A::OnClickSound>("OnClickSound", PRIVATE)
                                      .Handler<&A::OnClickBackToMenu>("OnClickBackToMenu", PRIVATE)
                                      .Handler<&A::OnClickSubmitCity>("OnClickSubmitCity", PRIVATE)
                                      .Handler<&A::OnBuildingPlaced>("OnBuildingPlaced", PRIVATE)
                                      .Handler<&A::OnBuildingCreated>("OnBuildingCreated", PRIVATE)
                                      .Handler<&A::OnBuildingMerged>("OnBuildingMerged", PRIVATE)
                                      .Handler<&A::OnFireworkCreated>("OnFireworkCreated", PRIVATE)
                                      .Handler<&A::OnCreateEnvironment>("OnCreateEnvironment", PRIVATE)
                                      .Handler<&A::OnTapRefused>("OnTapRefused", PRIVATE)
                                      .Build();
    return info;
}

} // namespace velmora

#pragma once

#include <functional>

namespace velmora
{

// Where the game's trophies are unlocked. Answers always come from Poll(), on the caller's thread, never
// from inside Unlock(), so a caller may hold locks or be mid-update when it asks.
class TrophyService
{
public:
    virtual ~TrophyService() = default;

    virtual bool IsSignedIn() const = 0;
    // done(true) once the trophy is the player's, including when it already was; done(false) otherwise.
    virtual void Unlock(int trophyId, std::function<void(bool success)> done) = 0;
    // Call once a frame; runs the callbacks of answers that arrived.
    virtual void Poll() = 0;
};

} // namespace velmora

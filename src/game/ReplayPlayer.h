#pragma once

#include "core/Entity.h"
#include "rules/SavedGame.h"

#include <string>
#include <vector>

namespace velmora
{

class Grid;

// Plays the chosen replay's inputs into the running game as a player would give them: a tap when the
// board takes one, a joker bought through the open joker menu's own button. Before each input it checks
// that the game so far is the recorded one (the same draws, the same state after every placement), and
// at the game over that it ended in the recorded final state.
class ReplayPlayer : public Entity
{
public:
    enum class Outcome
    {
        Running,
        Reached, // the game ended in the replay's final state
        Failed,  // it parted from the replay; Message says where
        Stopped, // the player left before the end
    };

    static const ClassInfo& StaticClass();

    void Init() override;
    void Update() override;

    // Seconds of game time between two inputs (the chosen speed).
    float pause = 0.6f;
    // Seconds on the game-over screen before the player goes back to the menu; negative: it stays.
    float leaveAfter = 4.0f;

    // How the last (or the running) playback went.
    static Outcome LastOutcome();
    static const std::string& LastMessage();

private:
    void Finish(Outcome outcome, std::string message);
    bool CheckSoFar();
    Grid* FindGrid() const;

    std::vector<SavedGame> expected; // the state after each input, by the rules
    size_t next = 0;
    double waitUntil = 0.0;
    bool sawGame = false;
    bool answeredHint = false;
    bool askedJokerMenu = false;
    double overSince = -1.0;
    bool finished = false;
};

} // namespace velmora

/*
 * Plays a recorded game back through the real board and joker menu, one input at a time, and holds
 * it to the rules. Init runs the whole replay through the rules first and keeps the state after
 * each input. Update then waits for the right mode, a ready board and the pause between inputs,
 * compares the session's state with the kept one, and plays the next input. Finish records the
 * first result, which outlives the entity because it is kept at file level.
 */
#include "game/ReplayPlayer.h"

#include "board/Grid.h"
#include "core/Logger.h"
#include "game/SceneSearch.h"
#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"
#include "services/GameSession.h"
#include "ui/UIButton.h"

namespace velmora
{

namespace
{
ReplayPlayer::Outcome lastOutcome = ReplayPlayer::Outcome::Running;
std::string lastMessage;

// Depth-first search below one object; the first button offering the type wins, and null means
// that this subtree has none.
UIButtonJokerBuilding* FindJokerButton(const SceneObject& object, int type)
{
    if (auto* button = object.GetComponent<UIButtonJokerBuilding>(); button && button->blockType == type)
        return button;
    for (const auto& child : object.GetChildren())
        if (UIButtonJokerBuilding* found = FindJokerButton(*child, type))
            return found;
    return nullptr;
}
} // namespace

ReplayPlayer::Outcome ReplayPlayer::LastOutcome()
{
    return lastOutcome;
}

const std::string& ReplayPlayer::LastMessage()
{
    return lastMessage;
}

void ReplayPlayer::Init()
{
    Entity::Init();
    // The results are shared by successive players, so the previous run's outcome is cleared
    // before this one can report its own.
    lastOutcome = Outcome::Running;
    lastMessage.clear();
    const rules::Replay* replay = GameSession::Playback();
    // Without a replay the first Update() reports Stopped and destroys this object.
    if (!replay)
        return;
    // What the rules say the game is after each input, to hold the game to it as it goes.
    const rules::ReplayRules gameRules = GameSession::RulesFromScene();
    rules::VerifyOptions options;
    options.afterInput = [this](const rules::ReplayInput&, const SavedGame& state) { expected.push_back(state); };
    const rules::Verification verified = rules::VerifyReplay(*replay, gameRules, options);
    // A replay that fails here is never played: finished is set, so Update() returns before it
    // reaches any input.
    if (!verified.Ok())
        Finish(Outcome::Failed, "the replay breaks the rules: " + verified.error.Describe());
}

void ReplayPlayer::Finish(Outcome outcome, std::string message)
{
    // The first result stands. The game-over branch relies on this: if CheckSoFar() fails there,
    // the Finish(Reached) that follows changes nothing.
    if (finished)
        return;
    finished = true;
    lastOutcome = outcome;
    lastMessage = std::move(message);
    if (outcome == Outcome::Failed)
        Logger::Log("Replay: " + lastMessage, LogLevel::ERROR);
}

Grid* ReplayPlayer::FindGrid() const
{
    return FindInScene<Grid>();
}

// Tests the state left by the inputs played so far, before the next one is played; on a mismatch
// it finishes the run as failed itself, so callers just return.
bool ReplayPlayer::CheckSoFar()
{
    const rules::Replay* replay = GameSession::Playback();
    const rules::ReplayMachine* machine = GameSession::Machine();
    if (!GameSession::IsRecording() || !machine)
    {
        Finish(Outcome::Failed, "the board parted from the rules' game before line " +
                                    std::to_string(next < replay->inputs.size() ? replay->inputs[next].line : replay->endLine));
        return false;
    }
    // The entry at index i is the state after input i: with three inputs played, next is 3 and the
    // game must equal expected[2]. Before the first input there is nothing to compare.
    if (next > 0 && !(machine->State() == expected[next - 1]))
    {
        Finish(Outcome::Failed, "after line " + std::to_string(replay->inputs[next - 1].line) +
                                    " the game is not in the recorded state");
        return false;
    }
    return true;
}

void ReplayPlayer::Update()
{
    const rules::Replay* replay = GameSession::Playback();
    const GameAction mode = SharedData().GetGameAction();
    // Tells the main menu before the game has loaded from the one after it, which ends the run.
    if (mode == GameAction::HighscoreGame || mode == GameAction::JokerMenu)
        sawGame = true;
    // The menu is back: the player left, or the game over was left.
    if (!replay || (sawGame && mode == GameAction::MainMenu))
    {
        Finish(Outcome::Stopped, "the replay was left before its end");
        Scene::Current().Destroy(GetSceneObject());
        return;
    }
    // After a failure in mid-game no more inputs are played. Once the game over has been seen,
    // overSince is set and Update() goes on, so that the screen can still be left.
    if (finished && overSince < 0.0)
        return;
    // The first game on a fresh store asks about the tutorial first.
    if (mode == GameAction::Tutorial && !sawGame && !answeredHint)
    {
        // Set before the event is raised, so a further frame in Tutorial mode does not answer
        // again.
        answeredHint = true;
        Raise("OnTutorialHintNo");
        return;
    }
    if (mode == GameAction::GameOver)
    {
        // The result is judged once, on the first frame of the game over. A replay without a
        // recorded end state passes if its inputs are all played and the last state matches.
        if (overSince < 0.0)
        {
            overSince = Time::GameTime();
            if (next < replay->inputs.size())
                Finish(Outcome::Failed, "the game ended before line " + std::to_string(replay->inputs[next].line));
            else if (CheckSoFar() && replay->end && !(GameSession::Machine()->State() == *replay->end))
                Finish(Outcome::Failed, "the game did not end in the state of line " + std::to_string(replay->endLine));
            else
                Finish(Outcome::Reached, "the game reached the recorded final state");
        }
        // A negative leaveAfter keeps the game-over screen up.
        if (leaveAfter >= 0.0f && Time::GameTime() - overSince >= leaveAfter)
        {
            // Moving the time far ahead makes the difference negative, so the event is not raised
            // again, while overSince stays non-negative and the result is not judged twice.
            overSince = Time::GameTime() + 1.0e9; // once
            Raise("OnHighscoreGameFinished");
        }
        return;
    }
    if (next >= replay->inputs.size() || Time::GameTime() < waitUntil)
        return;
    Grid* grid = FindGrid();
    if (!grid || (!grid->IsGridReady() && mode == GameAction::HighscoreGame))
        return;
    const rules::ReplayInput& input = replay->inputs[next];
    if (input.kind == rules::ReplayInput::Kind::Tap)
    {
        if (mode != GameAction::HighscoreGame || !CheckSoFar())
            return;
        // The number of buildings drawn must match before the tap: if the line recorded 12 and the
        // game has drawn 11, the run fails without touching the board.
        if (GameSession::Machine()->DrawCount() != input.draw)
        {
            Finish(Outcome::Failed, "line " + std::to_string(input.line) + ": the game had drawn " +
                                        std::to_string(GameSession::Machine()->DrawCount()) + " buildings, not " +
                                        std::to_string(input.draw));
            return;
        }
        // A tap the board does not take leaves next unchanged, so the same input is tried again on
        // the next frame.
        if (grid->TapTile(input.tile))
        {
            ++next;
            waitUntil = Time::GameTime() + pause;
        }
        return;
    }
    // A joker is bought in the open joker menu, with its own button.
    if (mode == GameAction::HighscoreGame && !askedJokerMenu)
    {
        if (!CheckSoFar())
            return;
        // Stays set until the purchase, so the menu is asked for once per joker even if the mode
        // has not changed by the next frame.
        askedJokerMenu = true;
        Raise("OnJokerMenu");
        return;
    }
    // Frames in Busy, while the panels change, wait here.
    if (mode != GameAction::JokerMenu)
        return;
    UIButtonJokerBuilding* button = nullptr;
    for (const auto& root : Scene::Current().GetRoots())
        if ((button = FindJokerButton(*root, input.type)))
            break;
    if (!button)
    {
        Finish(Outcome::Failed, "line " + std::to_string(input.line) + ": the joker menu has no building of type " +
                                    std::to_string(input.type));
        return;
    }
    // The press returns no result to test, so a sale is recognised by the session's record having
    // grown.
    const size_t before = GameSession::Record().inputs.size();
    button->OnPointerUp();
    if (GameSession::Record().inputs.size() == before)
    {
        Finish(Outcome::Failed, "line " + std::to_string(input.line) + ": the joker menu did not sell the building");
        return;
    }
    ++next;
    // The next joker input has to open the menu again.
    askedJokerMenu = false;
    waitUntil = Time::GameTime() + pause;
}

const ClassInfo& ReplayPlayer::StaticClass()
{
    static const ClassInfo info = ClassBuilder<ReplayPlayer, Entity>("ReplayPlayer")
                                      .Field("pause", &ReplayPlayer::pause)
                                      .Field("leaveAfter", &ReplayPlayer::leaveAfter)
                                      .Build();
    return info;
}

} // namespace velmora

/*
 * Derives the badge afresh each frame from the session and the current mode, so nothing has to
 * notify it when a game starts or ends.
 */
#include "game/ModeBadge.h"

#include "platform/scene/Fields.h"
#include "services/GameSession.h"

namespace velmora
{

std::string ModeBadge::Line()
{
    // Playback is tested first, so a watched daily city reads as a replay with its speed, for
    // example "replay of the daily city", its date and "4x".
    if (GameSession::IsPlayback())
    {
        const rules::Replay* replay = GameSession::Playback();
        std::string line = "replay";
        if (replay && replay->mode == rules::ReplayMode::Daily)
            line += " of the daily city " + replay->date;
        return line + "  ·  " + std::to_string(GameSession::PlaybackSpeed()) + "x";
    }
    if (const std::optional<std::string> date = GameSession::DailyDate())
        return "daily city  ·  " + *date;
    return {};
}

void ModeBadge::Update()
{
    if (!text || !group)
        return;
    const GameAction mode = SharedData().GetGameAction();
    // Busy is not among these modes, so the line disappears during panel changes.
    const bool inGame = mode == GameAction::HighscoreGame || mode == GameAction::JokerMenu ||
                        mode == GameAction::GameOver || mode == GameAction::Tutorial;
    text->text = inGame ? Line() : std::string();
    group->alpha = text->text.empty() ? 0.0f : 1.0f;
}

const ClassInfo& ModeBadge::StaticClass()
{
    static const ClassInfo info = ClassBuilder<ModeBadge, Entity>("ModeBadge")
                                      .Field("text", &ModeBadge::text)
                                      .Field("group", &ModeBadge::group)
                                      .Build();
    return info;
}

} // namespace velmora

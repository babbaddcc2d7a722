#include "board/Grid.h"

#include "board/Building.h"
#include "board/MathParabola.h"
#include "board/Tile.h"
#include "core/AnimationSettings.h"
#include "core/Logger.h"
#include "platform/frame/Input.h"
#include "platform/frame/Random.h"
#include "platform/frame/Time.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Camera.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Fields.h"

#include <algorithm>
#include <any>
#include <glm/common.hpp>
#include <limits>
#include <string>

namespace velmora
{

namespace
{
// The queue stands in a row beside the board's x = 0 edge, far enough out and low enough that no queued
// building, however tall, covers a tile on screen.
constexpr float QUEUE_X = -2.3f;
constexpr float QUEUE_Y = 0.1f;
// Queue objects rest on the pedestal beside the board; their shadows lie just above it.
constexpr float QUEUE_SHADOW_HEIGHT = -0.699f;

float StartingBlockPause()
{
    return Random::Range(AnimationSettings::STARTING_BLOCK_CREATION_TIMEOUT_MIN,
                         AnimationSettings::STARTING_BLOCK_CREATION_TIMEOUT_MAX);
}

int TypeOf(const SceneObject* object)
{
    const Building* building = object ? object->GetComponent<Building>() : nullptr;
    return building && !object->IsDying() ? building->type : rules::EMPTY;
}
} // namespace

// ---- Start, save and end ---------------------------------------------------------------------

void Grid::Load(const std::optional<SavedGame>& saved)
{
    if (!feed)
        throw FatalError("the board has no feed for its buildings");
    isInitialized = false;
    isNextTileReady = false;
    isMergeProcessComplete = true;
    if (nextBuildingHighlight)
        nextBuildingHighlight->color = {1.0f, 1.0f, 1.0f, 0.0f};
    for (ParticleSystem* particles : nextBuildingParticles)
        particles->GetSceneObject().SetActive(false);
    nextBlocks.clear();
    if (border)
        border->color = {1.0f, 1.0f, 1.0f, 0.0f};
    // The rules read a missing score as 0; scene data that lacks one is an error here, before any play.
    const size_t scores = SharedData().mergeScore.size();
    if (scores < blocks.size())
        throw FatalError("the shared data has " + std::to_string(scores) + " merge scores for " +
                         std::to_string(blocks.size()) + " building types");
    CreateTiles();
    SetupNeighbors();
    feed->Begin(!saved);
    if (saved)
        StartProcess(Restore(*saved));
    else
        StartProcess(OnCreateStartingBlocks());
}

void Grid::CreateTiles()
{
    if (!tilePrefab)
        throw FatalError("the grid '" + GetSceneObject().name + "' has no tile template");
    tiles.clear();
    const SharedGameData& shared = SharedData();
    for (int x = 0; x < shared.gridSizeX; ++x)
        for (int y = 0; y < shared.gridSizeZ; ++y)
        {
            SceneObject& object = InstantiateEntity(*tilePrefab);
            object.SetWorldPosition({static_cast<float>(x), 0.0f, static_cast<float>(y)});
            object.SetWorldRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
            Tile* tile = object.GetComponent<Tile>();
            if (!tile)
                throw FatalError("the tile template '" + tilePrefab->name + "' has no Tile");
            tile->Init(x, y);
            tiles.push_back(tile);
        }
}

void Grid::SetupNeighbors()
{
    // NOTE: the row length and the bounds are those of the rules' board, not of gridSizeX and gridSizeZ.
    const std::vector<Tile*> board = LiveTiles();
    if (board.size() != static_cast<size_t>(rules::TILE_COUNT))
        throw FatalError("the board needs " + std::to_string(rules::BOARD_SIDE) + " x " +
                         std::to_string(rules::BOARD_SIDE) + " tiles, not " + std::to_string(board.size()));
    for (size_t i = 0; i < board.size(); ++i)
    {
        const rules::Neighbors around = rules::NeighborsOf(static_cast<int>(i));
        std::vector<Tile*> neighbors;
        for (int k = 0; k < around.count; ++k)
            neighbors.push_back(board[static_cast<size_t>(around.tiles[static_cast<size_t>(k)])]);
        board[i]->SetNeighbors(std::move(neighbors));
    }
}

rules::Board Grid::BoardTypes() const
{
    rules::Board board;
    board.fill(rules::EMPTY);
    for (size_t i = 0; i < tiles.size() && i < board.size(); ++i)
        if (tiles[i])
            board[i] = tiles[i]->GetBlockType();
    return board;
}

int Grid::IndexOf(const Tile& tile)
{
    return rules::TileIndex(tile.x, tile.y);
}

Process Grid::OnCreateStartingBlocks()
{
    // The tiles come from the game's own stream, as its buildings do.
    std::vector<ObjectRef<Tile>> chosenTiles;
    for (const int index : feed->StartingTiles())
        chosenTiles.emplace_back(tiles.at(static_cast<size_t>(index)));

    co_await StartProcess(FadeInBorder());
    co_await WaitSeconds(StartingBlockPause());
    for (const ObjectRef<Tile>& tileRef : chosenTiles)
    {
        Tile* tile = tileRef.Get();
        if (!tile)
            co_return;
        const int blockType = DrawBlockType();
        tile->AddBlock(*blocks.at(static_cast<size_t>(blockType)));
        const int base = rules::ScoreOf(SharedData().mergeScore, blockType);
        ShowAdditionalScore(tile, base, 1);
        SetScores(base);
        Raise("OnScoreChanged");
        co_await WaitSeconds(StartingBlockPause());
    }
    co_await StartProcess(OnCreateNextBlock());
    SaveGameState();
    isInitialized = true;
}

Process Grid::Restore(SavedGame saved)
{
    co_await StartProcess(FadeInBorder());
    const std::vector<ObjectRef<Tile>> boardTiles(tiles.begin(), tiles.end());
    for (const ObjectRef<Tile>& tileRef : boardTiles)
    {
        Tile* tile = tileRef.Get();
        if (!tile)
            co_return;
        const int blockType = saved.tiles[static_cast<size_t>(IndexOf(*tile))];
        if (blockType == rules::EMPTY)
            continue;
        // A damaged store must not end the game: such a tile starts empty.
        if (!HasTemplate(blockType))
        {
            Logger::Log("Saved building type " + std::to_string(blockType) + " of " +
                            tile->GetSceneObject().name + " has no template; the tile stays empty.",
                        LogLevel::ERROR);
            continue;
        }
        tile->AddBlock(*blocks[static_cast<size_t>(blockType)]);
        co_await WaitSeconds(StartingBlockPause());
    }
    for (int i = 0; i < rules::QUEUE_LENGTH; ++i)
    {
        int blockType = saved.queue[static_cast<size_t>(i)];
        if (!HasTemplate(blockType))
        {
            Logger::Log("Saved next block " + std::to_string(i) + " has the unknown type " +
                            std::to_string(blockType) + "; a new one is drawn.",
                        LogLevel::ERROR);
            blockType = DrawBlockType();
        }
        SceneObject& nextBlock = CreateQueueObject(blockType, i);
        nextBlocks.emplace_back(&nextBlock);
        co_await StartProcess(createBlock(&nextBlock));
    }
    isMergeProcessComplete = true;
    isInitialized = true;
    // A game closed during its game over was saved with a full board: nothing can be placed on it, so it
    // ends as it would have, once the game is shown, and never takes a tap.
    if (rules::IsFull(BoardTypes()))
    {
        while (SharedData().GetGameAction() != GameAction::HighscoreGame)
            co_await NextFrame();
        EndGame();
        co_return;
    }
    isNextTileReady = true;
}

Process Grid::FadeInBorder()
{
    float t = 0.0f;
    while (t < 1.0f)
    {
        if (border)
            border->color = {1.0f, 1.0f, 1.0f, t};
        t += BORDER_FADE_SPEED * Time::DeltaTime();
        co_await NextFrame();
    }
    if (border)
        border->color = {1.0f, 1.0f, 1.0f, 1.0f};
    co_await NextFrame();
}

void Grid::SaveGameState()
{
    const SharedGameData& shared = SharedData();
    SavedGame saved;
    saved.populationScore = shared.populationScore;
    saved.joker = shared.joker;
    saved.tiles = BoardTypes();
    for (size_t i = 0; i < saved.queue.size(); ++i)
        saved.queue[i] = i < nextBlocks.size() ? TypeOf(nextBlocks[i].Get()) : rules::EMPTY;
    if (pendingJokerType != rules::EMPTY)
        saved.queue[0] = pendingJokerType;
    if (saveGame)
        saveGame(saved);
}

void Grid::LetBlocksFallDown()
{
    if (nextBuildingHighlight)
        nextBuildingHighlight->GetSceneObject().SetActive(false);
    for (Tile* tile : LiveTiles())
        tile->FallingAnimation(FALL_DOWN_DELAY);
    // The queue and its pedestal go with the board.
    for (const ObjectRef<SceneObject>& entry : nextBlocks)
        if (SceneObject* queued = entry.Get())
            if (Building* building = queued->GetComponent<Building>())
            {
                if (auto* body = queued->GetComponent<physics::RigidBody>())
                    body->SetKinematic(true);
                StartProcess(building->FallingAnimation(FALL_DOWN_DELAY));
            }
    if (SceneObject* pedestal = GetSceneObject().FindByPath("QueuePedestal"))
        StartProcess(SinkProcess(pedestal));
}

Process Grid::SinkProcess(ObjectRef<SceneObject> object)
{
    co_await WaitSeconds(FALL_DOWN_DELAY);
    while (object)
    {
        object->SetWorldPosition(object->GetWorldPosition() - glm::vec3(0.0f, Building::FALLING_SPEED * Time::DeltaTime(), 0.0f));
        co_await NextFrame();
    }
}

// ---- Readiness, taps and the highlight -------------------------------------------------------

bool Grid::IsGridReady() const
{
    // The chain and the queue end a few frames before their placement's save: a tap in between would
    // start the next placement, and that save would store its building beside the group it merges with.
    return isInitialized && isNextTileReady && isMergeProcessComplete && !isPlacing &&
           SharedData().GetGameAction() == GameAction::HighscoreGame;
}

void Grid::Update()
{
    SharedGameData& shared = SharedData();
    if (!shared.isRunning)
        return;
    for (Tile* tile : tiles)
        if (tile)
            tile->ShowBorder(false);
    const bool ready = IsGridReady();
    shared.isGridReady = ready;
    UpdateHighlight(ready);
}

void Grid::UpdateHighlight(bool ready)
{
    if (ready)
    {
        for (ParticleSystem* particles : nextBuildingParticles)
        {
            SceneObject& object = particles->GetSceneObject();
            // An emitter plays when it is switched on.
            if (!object.IsActiveSelf())
            {
                object.SetActive(true);
                particles->Play();
            }
        }
        if (nextBuildingHighlight && nextBuildingHighlight->color.a < 1.0f)
            nextBuildingHighlight->color.a += Time::DeltaTime();
        return;
    }
    if (nextBuildingHighlight)
        nextBuildingHighlight->color.a = 0.0f;
    for (ParticleSystem* particles : nextBuildingParticles)
        particles->GetSceneObject().SetActive(false);
}

void Grid::OnLeftMouseClick()
{
    // The input entity raises the click too: a tap is answered once, by its first run in the frame.
    if (lastTapFrame == Time::FrameCount())
        return;
    const bool ready = IsGridReady();
    // Outside play (menus, the joker menu, a board still filling or already over) a tap means nothing here.
    const GameAction mode = SharedData().GetGameAction();
    if (!ready && (!isInitialized || !SharedData().isRunning || (mode != GameAction::HighscoreGame && mode != GameAction::Busy)))
        return;
    Camera* camera = Camera::Main();
    physics::PhysicsWorld* world = physics::PhysicsWorld::CurrentOrNull();
    if (!camera || !world)
        throw FatalError("a tap needs a main camera and a physics world");
    const Ray ray = camera->ScreenPointToRay(Input::PointerPosition());
    const auto hit = world->Raycast(ray.origin, ray.direction, std::numeric_limits<float>::infinity(),
                                    physics::LayerBit(Tile::TILE_LAYER));
    if (!hit)
        return;
    Tile* tile = hit->object->GetComponent<Tile>();
    if (!tile)
        return;
    lastTapFrame = Time::FrameCount();
    if (ready && tile->GetBlockType() == rules::EMPTY)
    {
        StartProcess(PlaceBuildingProcess(tile));
        return;
    }
    // A tap that cannot place says so, and changes nothing: the building there shakes, and a soft sound.
    if (Building* building = tile->GetBuilding())
        building->Shake();
    Raise("OnTapRefused");
}

// ---- Placement and the joker -----------------------------------------------------------------

bool Grid::TapTile(int index)
{
    if (!IsGridReady() || index < 0 || static_cast<size_t>(index) >= tiles.size() || !tiles[static_cast<size_t>(index)])
        return false;
    StartProcess(PlaceBuildingProcess(tiles[static_cast<size_t>(index)]));
    return true;
}

Process Grid::PlaceBuildingProcess(ObjectRef<Tile> tileRef)
{
    Tile* tile = tileRef.Get();
    SceneObject* head = nextBlocks.empty() ? nullptr : nextBlocks.front().Get();
    const int type = TypeOf(head);
    if (!tile || type == rules::EMPTY || tile->GetBlockType() != rules::EMPTY)
        co_return;
    const rules::Placement placement = rules::Place(BoardTypes(), IndexOf(*tile), type, SharedData().mergeScore);
    feed->Tapped(IndexOf(*tile));
    tile->AddBlock(*head);
    isPlacing = true;
    ShowAdditionalScore(tile, placement.placementScore, 1);
    SetScores(placement.placementScore);
    Raise("OnScoreChanged");
    const ProcessHandle queue = StartProcess(OnCreateNextBlock());
    co_await StartProcess(MergeBlocks(tileRef, placement));
    // The save waits for the queue too: saved while it still moves, the queue would lack its new block
    // and a continued game would find the previous game's entry in its last slot.
    co_await queue;
    isPlacing = false;
    SaveGameState();
}

void Grid::PlaceJoker(int blockType)
{
    if (!HasTemplate(blockType))
    {
        Logger::Log("no building template of type " + std::to_string(blockType) + "; the joker is not placed",
                    LogLevel::ERROR);
        return;
    }
    // The purchase is saved at once, with the bought type as the queue's head, so that a game continued
    // before the joker building appears still has it. During a placement the placement's own save, at the
    // end of its chain, writes it: a save now would store a board in the middle of a merge.
    pendingJokerType = blockType;
    feed->JokerBought(blockType);
    if (isInitialized && !isPlacing)
        SaveGameState();
    StartProcess(OnCreateJokerBuildingProcess(blockType));
}

Process Grid::OnCreateJokerBuildingProcess(int blockType)
{
    // Waiting for the queue to rest keeps a queue shift and the joker from both changing the head.
    while (!isNextTileReady)
        co_await NextFrame();
    isNextTileReady = false;
    if (!nextBlocks.empty())
        if (SceneObject* head = nextBlocks.front().Get())
            Scene::Current().Destroy(*head);
    co_await WaitSeconds(AnimationSettings::NEXT_BLOCK_CREATION_TIMEOUT);
    SceneObject& jokerBlock = CreateQueueObject(blockType, 0);
    if (nextBlocks.empty())
        nextBlocks.emplace_back(&jokerBlock);
    else
        nextBlocks.front() = &jokerBlock;
    pendingJokerType = rules::EMPTY;
    co_await StartProcess(createBlock(&jokerBlock));
    isNextTileReady = true;
}

// ---- The next-block queue --------------------------------------------------------------------

int Grid::DrawBlockType() const
{
    return feed->DrawType();
}

std::vector<Tile*> Grid::LiveTiles() const
{
    std::vector<Tile*> live;
    live.reserve(tiles.size());
    for (Tile* tile : tiles)
        if (tile)
            live.push_back(tile);
    return live;
}

bool Grid::HasTemplate(int blockType) const
{
    return blockType >= 0 && static_cast<size_t>(blockType) < blocks.size() &&
           blocks[static_cast<size_t>(blockType)];
}

SceneObject& Grid::CreateQueueObject(int blockType, int slot)
{
    SceneObject& nextBlock = InstantiateEntity(*blocks.at(static_cast<size_t>(blockType)));
    nextBlock.SetWorldPosition(QueueSlot(slot));
    nextBlock.localScale = glm::vec3(0.0f);
    if (auto* body = nextBlock.GetComponent<physics::RigidBody>())
        body->SetKinematic(true);
    return nextBlock;
}

Process Grid::OnCreateNextBlock()
{
    isNextTileReady = false;
    if (nextBlocks.size() >= static_cast<size_t>(rules::QUEUE_LENGTH))
    {
        if (SceneObject* head = nextBlocks.front().Get())
            Scene::Current().Destroy(*head);
        nextBlocks.erase(nextBlocks.begin());
        co_await WaitSeconds(AnimationSettings::NEXT_BLOCK_CREATION_TIMEOUT);
    }
    if (nextBlocks.empty())
    {
        for (int slot = 0; slot < rules::QUEUE_LENGTH; ++slot)
        {
            SceneObject& nextBlock = CreateQueueObject(DrawBlockType(), slot);
            nextBlocks.emplace_back(&nextBlock);
            co_await StartProcess(createBlock(&nextBlock));
        }
    }
    else
    {
        // Every waiting object moves one slot towards the head, from where it stood when the shift began.
        std::vector<glm::vec3> starts;
        for (const ObjectRef<SceneObject>& entry : nextBlocks)
            starts.push_back(entry ? entry->GetWorldPosition() : glm::vec3(0.0f));
        const glm::vec3 step(0.0f, 0.0f, -1.0f);
        float t = 0.0f;
        while (t < 1.0f)
        {
            for (size_t i = 0; i < nextBlocks.size(); ++i)
                if (SceneObject* entry = nextBlocks[i].Get())
                    entry->SetWorldPosition(glm::mix(starts[i], starts[i] + step, std::clamp(t, 0.0f, 1.0f)));
            t += AnimationSettings::NEXT_BLOCK_SHIFT_SPEED * Time::DeltaTime();
            co_await NextFrame();
        }
        for (size_t i = 0; i < nextBlocks.size(); ++i)
            if (SceneObject* entry = nextBlocks[i].Get())
                entry->SetWorldPosition(
                    glm::mix(entry->GetWorldPosition(), starts[i] + step, std::clamp(t, 0.0f, 1.0f)));
        for (int slot = static_cast<int>(nextBlocks.size()); slot < rules::QUEUE_LENGTH; ++slot)
        {
            SceneObject& nextBlock = CreateQueueObject(DrawBlockType(), slot);
            nextBlocks.emplace_back(&nextBlock);
            co_await StartProcess(createBlock(&nextBlock));
        }
    }
    co_await WaitSeconds(AnimationSettings::NEXT_BLOCK_CREATED_TIMEOUT);
    isNextTileReady = true;
}

Process Grid::createBlock(ObjectRef<SceneObject> nextBlock)
{
    float t = 0.0f;
    if (!nextBlock)
        co_return;
    if (Building* building = nextBlock->GetComponent<Building>())
        building->SetShadow(QUEUE_SHADOW_HEIGHT);
    const glm::vec3 peak = AnimationSettings::BLOCK_MAX_SCALE;
    while (t < 1.0f)
    {
        if (!nextBlock)
            co_return;
        nextBlock->localScale = glm::mix(glm::vec3(0.0f), peak, std::clamp(t, 0.0f, 1.0f));
        t += AnimationSettings::BLOCK_SCALE_ANIMATION_SPEED * Time::DeltaTime();
        co_await NextFrame();
    }
    if (!nextBlock)
        co_return;
    nextBlock->localScale = peak;
    t = 0.0f;
    Raise("OnBuildingCreated");
    co_await NextFrame();
    while (t < 1.0f)
    {
        if (!nextBlock)
            co_return;
        nextBlock->localScale = glm::mix(peak, glm::vec3(1.0f), std::clamp(t, 0.0f, 1.0f));
        t += AnimationSettings::BLOCK_SCALE_ANIMATION_SPEED * Time::DeltaTime();
        co_await NextFrame();
    }
    if (!nextBlock)
        co_return;
    nextBlock->localScale = glm::vec3(1.0f);
    // Released: gravity moves it from now on.
    if (auto* body = nextBlock->GetComponent<physics::RigidBody>())
        body->SetKinematic(false);
    t = 0.0f;
    co_await NextFrame();
}

// ---- Merging and scoring ---------------------------------------------------------------------

Process Grid::MergeBlocks(ObjectRef<Tile> tileRef, rules::Placement placement)
{
    isMergeProcessComplete = false;
    mergeIterations = 1;
    for (const rules::MergeStep& step : placement.Steps())
    {
        std::vector<ObjectRef<Tile>> group;
        group.reserve(static_cast<size_t>(step.group.count));
        for (int i = 0; i < step.group.count; ++i)
            group.emplace_back(tiles.at(static_cast<size_t>(step.group.tiles[static_cast<size_t>(i)])));
        co_await WaitSeconds(AnimationSettings::BLOCK_MERGE_TIMEOUT);
        float t = 0.0f;
        Raise("OnBuildingMerged");
        while (t < 1.0f)
        {
            Tile* tile = tileRef.Get();
            if (!tile)
                co_return;
            const glm::vec3 end =
                tile->GetSceneObject().GetWorldPosition() + glm::vec3(0.0f, Tile::BUILDING_DROP_HEIGHT, 0.0f);
            for (const ObjectRef<Tile>& member : group)
                if (member && member->GetBuilding())
                    member->GetBuilding()->GetSceneObject().SetWorldPosition(MathParabola::Parabola(
                        member->GetSceneObject().GetWorldPosition(), end, MERGE_ARC_HEIGHT, t));
            t += AnimationSettings::BLOCK_MERGE_SPEED * Time::DeltaTime();
            co_await NextFrame();
        }
        Tile* tile = tileRef.Get();
        if (!tile)
            co_return;
        for (const ObjectRef<Tile>& member : group)
        {
            if (!member)
                continue;
            member->RemoveBlock();
            if (member.Get() == tile)
                tile->AddBlock(*blocks.at(static_cast<size_t>(step.newType)));
        }
        ShowAdditionalScore(tile, step.score, step.pass);
        SetScores(rules::SaturatingMultiply(step.score, step.pass));
        Raise("OnScoreChanged");
        ++mergeIterations;
    }
    // A chain of two or more passes ends with what it gained in all.
    if (placement.stepCount >= 2)
        if (Tile* tile = tileRef.Get())
        {
            EventManager().eventArgs = {std::any(ObjectRef<Tile>(tile)), std::any(int32_t{placement.TotalScore()}),
                                        std::any(int32_t{0}), std::any(true)};
            Raise("OnShowAdditionalScore");
        }
    if (placement.isGameOver)
        EndGame();
    isMergeProcessComplete = true;
    // Each pass of the chain used to end a frame after the pass it started; the frames stay, so the
    // board becomes ready when it always did. A pass on the highest type ended at once.
    const int passFrames = placement.stepCount + (placement.board[static_cast<size_t>(placement.tile)] < rules::HIGHEST_TYPE ? 1 : 0);
    for (int frame = 0; frame < passFrames; ++frame)
        co_await NextFrame();
}

void Grid::EndGame()
{
    SharedData().isRunning = false;
    SetHighestBuilding();
    Raise("OnGameOver");
}

void Grid::SetScores(int scoreToAdd)
{
    SharedGameData& shared = SharedData();
    shared.populationScore = rules::SaturatingAdd(shared.populationScore, scoreToAdd);
    if (rules::AddJokerPoints(shared.joker, scoreToAdd) > 0)
        Raise("OnGetNewJoker");
}

void Grid::ShowAdditionalScore(Tile* tile, int score, int iterations)
{
    // A reference, not the pointer: the arguments outlive the raise, and the tile may be gone by the
    // time someone raises the event again with them.
    EventManager().eventArgs = {std::any(ObjectRef<Tile>(tile)), std::any(int32_t{score}), std::any(int32_t{iterations})};
    Raise("OnShowAdditionalScore");
}

void Grid::SetHighestBuilding()
{
    SharedGameData& shared = SharedData();
    shared.highestBuilding = 0;
    for (const Tile* tile : LiveTiles())
        shared.highestBuilding = std::max(shared.highestBuilding, tile->GetBlockType());
}

glm::vec3 Grid::QueueSlot(int slot)
{
    return {QUEUE_X, QUEUE_Y, static_cast<float>(slot)};
}

const ClassInfo& Grid::StaticClass()
{
    static const ClassInfo info =
        ClassBuilder<Grid, Entity>("Grid")
            .Field("blocks", &Grid::blocks)
            .Field("tilePrefab", &Grid::tilePrefab)
            .Field("nextBuildingHighlight", &Grid::nextBuildingHighlight)
            .Field("nextBuildingParticles", &Grid::nextBuildingParticles)
            .Field("border", &Grid::border)
            .Handler<&Grid::OnLeftMouseClick>("OnLeftMouseClick", HandlerAccess::Private)
            .Build();
    return info;
}

} // namespace velmora

/*
 * These tests drive the trophy component, through a real client, against a local TLS server whose
 * recorded requests show what was asked for. Start connects the parts and waits for the sign-in to
 * be settled, Score stores a population score and raises the event the component listens to, and
 * Settle runs frames until the answers have taken effect. The has flags tell what was answered,
 * Unlocked what was sent.
 */
#include "platform/trophies/GameJoltClient.h"
#include "services/GameJoltTrophies.h"
#include "support/Gate.h"
#include "support/TestCertificate.h"
#include "support/TestEngine.h"
#include "support/TlsTestServer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

// A stand-in of the Game API on 127.0.0.1: signs in whoever it is told to, grants every trophy, and can
// hold its trophy answers until the test opens a gate.
struct TrophiesTest : ::testing::Test
{
    test::TestCertificate certificate;
    test::TlsTestServer server{certificate};
    test::TestEngine world;
    // Destroyed before world, being declared after it, so TearDown first takes its raw pointer
    // back from the engine and the component.
    std::unique_ptr<GameJoltClient> client;
    GameJoltTrophies* trophies = nullptr;
    // Null unless Start is told to hold answers.
    std::shared_ptr<test::Gate> trophyGate;

    void Start(bool userAccepted, bool holdAnswers = false)
    {
        if (holdAnswers)
            trophyGate = std::make_shared<test::Gate>();
        // The handler keeps its own reference to the gate; a null one means that nothing is held.
        auto gate = trophyGate;
        server.SetHandler([userAccepted, gate](const httplib::Request& request, httplib::Response& response) {
            // Sign-in answers never wait at the gate, since Start must see the sign-in settled
            // before a test gets to open it.
            const bool auth = request.path.find("users/auth") != std::string::npos;
            if (!auth && gate)
                gate->Wait();
            const bool success = !auth || userAccepted;
            response.set_content(std::string(R"({"response":{"success":")") + (success ? "true" : "false") + "\"}}",
                                 "application/json");
        });
        client = std::make_unique<GameJoltClient>(server.BaseUrl() + "/api/game/v1_2/", "4711", "private-key", "player",
                                                  "token", certificate.CertFile());
        world.engine->SetTrophyService(client.get());
        // One digit each, as Unlocked reads a single character: 1 is bronze, 2 silver, 3 gold and
        // 4 platinum.
        GameJoltTrophies::Configure(client.get(), {1, 2, 3, 4});
        trophies = world.Make<GameJoltTrophies>("trophies");
        trophies->listeningEvents = {world.Event("OnScoreChanged")};
        trophies->Init();
        // A refused sign-in ends the wait too, so Start(false) does not run through all its
        // frames.
        Settle([&] { return client->IsSignedIn() || !client->IsSigningIn(); });
    }
    void TearDown() override
    {
        // Lets handlers still waiting at the gate return before the members are destroyed.
        if (trophyGate)
            trophyGate->Open();
        GameJoltTrophies::Configure(nullptr, {});
        world.engine->SetTrophyService(nullptr);
    }
    template <typename Condition> void Settle(Condition condition)
    {
        // Running out of frames is no failure here; the expectations after the call have to show
        // it.
        for (int frame = 0; frame < 20000 && !condition(); ++frame)
        {
            client->WaitForActivity(5);
            world.engine->Frame();
        }
    }
    void Score(int population)
    {
        // Stored before the event is raised, so that its listeners find the new score.
        world.engine->GetResources().LoadAsset<SharedGameData>(SharedGameData::RESOURCE_PATH)->populationScore =
            population;
        world.Event("OnScoreChanged")->Raise();
    }
    std::vector<std::string> Unlocked()
    {
        std::vector<std::string> ids;
        for (const auto& request : server.Requests())
            if (request.path.find("add-achieved") != std::string::npos)
            {
                // The id follows the ten characters of the key: "trophy_id=3" gives "3".
                const size_t at = request.target.find("trophy_id=");
                ids.push_back(request.target.substr(at + 10, 1));
            }
        return ids;
    }
    size_t AnsweredUnlocks() { return Unlocked().size(); }
};

TEST_F(TrophiesTest, NothingIsSentWithoutASignedInPlayer)
{
    Start(false);
    ASSERT_FALSE(client->IsSignedIn());
    // Far above the 2000 that earns bronze below, so only the missing sign-in can explain the
    // silence.
    Score(25000);
    world.engine->Frame();
    EXPECT_TRUE(Unlocked().empty());
}

TEST_F(TrophiesTest, EachMilestoneUnlocksOnceItsAnswerHasArrived)
{
    Start(true);
    ASSERT_TRUE(client->IsSignedIn());
    Score(1999);
    EXPECT_TRUE(Unlocked().empty());
    Score(2000);
    Settle([&] { return trophies->hasBronce; });
    EXPECT_EQ(Unlocked(), (std::vector<std::string>{"1"}));
    Score(2500); // bronze has its answer: asked for no more

    // From below gold to beyond platinum: silver and gold now, platinum only after the gold answer.
    Score(21000);
    Settle([&] { return trophies->hasGold && trophies->hasSilver; });
    // Still a single "1": the step to 2500 sent nothing.
    EXPECT_EQ(Unlocked(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_FALSE(trophies->hasPlatinum);
    // Gold has its answer now, so this further event is the one that asks for platinum.
    Score(21001);
    Settle([&] { return trophies->hasPlatinum; });
    EXPECT_EQ(Unlocked(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(TrophiesTest, ScoreChangesBeforeTheAnswerRequestAgain)
{
    Start(true, true);
    ASSERT_TRUE(client->IsSignedIn());
    // With the answers held no has flag is set, so each of the three scores asks for bronze and
    // silver again: 3 times 2 is 6 requests.
    Score(6100);
    Score(6200);
    Score(6300);
    world.engine->Frame();
    trophyGate->Open();
    // The first silver answer already sets hasSilver while later requests may be on their way,
    // hence the count as well.
    Settle([&] { return trophies->hasSilver && AnsweredUnlocks() >= 6; });
    const auto ids = Unlocked();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "2"), 3);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "1"), 3);
}

} // namespace
} // namespace velmora

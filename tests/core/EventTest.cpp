/*
 * Checks how listeners bind to named events and what happens when those events are raised, with
 * two small entity classes whose handlers write into one shared list. A test makes its listeners
 * through the fixture, calls Init on them in the order it wants them registered, raises events and
 * compares the list with the expected sequence. A second group sets a log level and looks at which
 * messages come through and with what severity. The last test needs no engine: it reads the
 * program's sources as text and looks for an asset file behind each event name found there.
 */
#include "core/Entity.h"
#include "core/Logger.h"
#include "platform/scene/Fields.h"
#include "support/LogCapture.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

// Handlers append "tag:handler" here, so the order of the entries is the order in which the
// handlers ran. It outlives a single test, hence the clearing in SetUp.
std::vector<std::string> calls;

// Offers one handler that a derived class may bind and one that it may not, which the binding test
// tells apart.
class BaseListener : public Entity
{
public:
    static const ClassInfo& StaticClass()
    {
        // Built on the first call and shared afterwards. It sits in a member function because the
        // pointers name handlers that outside code has no access to.
        static const ClassInfo info =
            ClassBuilder<BaseListener, Entity>("TestBaseListener")
                .Handler<&BaseListener::OnProtected>("OnProtected", HandlerAccess::Protected)
                .Handler<&BaseListener::OnPrivate>("OnPrivate", HandlerAccess::Private)
                .Build();
        return info;
    }
    std::string tag;
    // Makes OnOwn throw before it records, so a failing listener leaves no entry in the list.
    bool failing = false;

protected:
    void OnProtected() { calls.push_back(tag + ":protected"); }

private:
    void OnPrivate() { calls.push_back(tag + ":private"); }
};

class DerivedListener : public BaseListener
{
public:
    static const ClassInfo& StaticClass()
    {
        // OnProtected is not listed here; it is found through the parent class named in the
        // builder.
        static const ClassInfo info = ClassBuilder<DerivedListener, BaseListener>("TestDerivedListener")
                                          .Handler<&DerivedListener::OnOwn>("OnOwn", HandlerAccess::Private)
                                          .Handler<&DerivedListener::OnSpawn>("OnSpawn", HandlerAccess::Private)
                                          .Build();
        return info;
    }

private:
    void OnOwn()
    {
        if (failing)
            throw std::runtime_error("handler failed");
        calls.push_back(tag + ":own");
    }
    // Creates a new listener of the same event while the event is being raised.
    void OnSpawn()
    {
        calls.push_back(tag + ":spawn");
        // The new listener joins OnOwn while OnSpawn is still being raised. Its events must be set
        // before Init, which does the binding.
        auto* spawned = Scene::Current().CreateObject("spawned").AddComponent<DerivedListener>();
        spawned->tag = tag + "+";
        spawned->listeningEvents = {Resources::Current().LoadAsset<GameEvent>("Events/OnOwn")};
        spawned->Init();
    }
};

struct EventTest : ::testing::Test
{
    // Googletest builds a new fixture for each test, so registrations do not carry over from one
    // test to the next.
    test::TestEngine world;
    void SetUp() override { calls.clear(); }

    // Leaves the listener uninitialised, so the test decides the order of registration. An empty
    // name becomes a null entry in the event list.
    DerivedListener* Listener(const std::string& tag, std::vector<std::string> events)
    {
        auto* listener = world.Make<DerivedListener>(tag);
        listener->tag = tag;
        for (const auto& name : events)
            listener->listeningEvents.push_back(name.empty() ? nullptr : world.Event(name));
        return listener;
    }
};

TEST_F(EventTest, BindingTakesOwnAndProtectedHandlersByExactNameAndCountsEmptyEntries)
{
    // OnPrivate belongs to the base class privately; OnOWN differs from OnOwn only in case.
    auto* listener = Listener("a", {"OnProtected", "OnPrivate", "OnOwn", "OnOWN", "", "OnOwn"});
    const LogLevel previous = Logger::GetLogLevel();
    // Opens the log fully just for Init, so that the registration message is captured.
    Logger::SetLogLevel(LogLevel::FINEST);
    test::LogCapture log;
    listener->Init();
    Logger::SetLogLevel(previous);

    // Of the six entries, OnProtected and the two OnOwn bind. OnPrivate, OnOWN and the null entry
    // do not, yet the logged number still includes them.
    EXPECT_EQ(listener->GetListenerCount(), 3u);
    EXPECT_NE(log.All().find("Registering 6 listening-events on object a"), std::string::npos);
    for (const char* name : {"OnProtected", "OnPrivate", "OnOwn", "OnOWN"})
        world.Event(name)->Raise();
    // An event listed twice is bound twice, so the single raise of OnOwn leaves two entries.
    EXPECT_EQ(calls, (std::vector<std::string>{"a:protected", "a:own", "a:own"}));
}

TEST_F(EventTest, TheLaterInitialisedListenerRunsFirstAndNewListenersWaitForTheNextRaise)
{
    auto* first = Listener("first", {"OnOwn", "OnSpawn"});
    auto* second = Listener("second", {"OnOwn"});
    first->Init();
    second->Init();
    world.Event("OnOwn")->Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"second:own", "first:own"}));

    calls.clear();
    world.Event("OnSpawn")->Raise(); // registers "first+" on OnOwn
    world.Event("OnOwn")->Raise();
    // The spawned listener registered last and therefore runs first, ahead of second and first.
    EXPECT_EQ(calls, (std::vector<std::string>{"first:spawn", "first+:own", "second:own", "first:own"}));

    // Raising an event nobody listens to does nothing.
    calls.clear();
    world.Event("OnPrivate")->Raise();
    EXPECT_TRUE(calls.empty());
}

TEST_F(EventTest, AFailingHandlerEndsTheRaiseAndReachesTheRaiser)
{
    auto* early = Listener("early", {"OnOwn"});
    auto* failing = Listener("failing", {"OnOwn"});
    auto* late = Listener("late", {"OnOwn"});
    failing->failing = true;
    early->Init();
    failing->Init();
    late->Init();
    EXPECT_THROW(world.Event("OnOwn")->Raise(), std::runtime_error);
    // The raise goes late, failing, early. The first has recorded, the second throws, and early is
    // never reached.
    EXPECT_EQ(calls, (std::vector<std::string>{"late:own"}));
}

TEST_F(EventTest, ListenersLeaveWithTheirEntityAndRegistrationIsIdempotent)
{
    auto* listener = Listener("gone", {"OnOwn"});
    listener->Init();
    GameEvent* event = world.Event("OnOwn");
    ASSERT_EQ(event->GetListeners().size(), 1u);
    GameEventListener* registered = event->GetListeners()[0];
    // Registering the same pointer again must leave one entry, or the handler would run twice for
    // each raise.
    event->RegisterListener(registered);
    EXPECT_EQ(event->GetListeners().size(), 1u);

    world.engine->GetScene().Destroy(listener->GetSceneObject());
    EXPECT_EQ(event->GetListeners().size(), 1u); // nothing changes before the frame's end
    world.engine->Frame();
    EXPECT_TRUE(event->GetListeners().empty());
    event->UnregisterListener(registered); // no longer registered: nothing happens
    event->Raise();
    EXPECT_TRUE(calls.empty());

    // An entity that never ran Init only logs when it goes.
    auto* unbound = Listener("unbound", {"OnOwn"});
    world.engine->GetScene().Destroy(unbound->GetSceneObject());
    world.engine->Frame();
    EXPECT_TRUE(event->GetListeners().empty());
}

TEST(LoggerTest, WritesAtOrAboveTheSetLevelWithThreeSeverities)
{
    struct Case
    {
        LogLevel set;
        LogLevel message;
        bool written;
        log::Severity severity;
    };
    // A message passes when its level is at least the set one. FINEST and INFO both arrive as
    // Information. The value 7 lies outside the named levels and is dropped even at the most open
    // setting. The severity in rows that write nothing is not looked at.
    const Case cases[] = {
        {LogLevel::ERROR, LogLevel::FINEST, false, {}},
        {LogLevel::ERROR, LogLevel::INFO, false, {}},
        {LogLevel::ERROR, LogLevel::WARNING, false, {}},
        {LogLevel::ERROR, LogLevel::ERROR, true, log::Severity::Error},
        {LogLevel::FINEST, LogLevel::FINEST, true, log::Severity::Information},
        {LogLevel::FINEST, LogLevel::INFO, true, log::Severity::Information},
        {LogLevel::FINEST, LogLevel::WARNING, true, log::Severity::Warning},
        {LogLevel::WARNING, LogLevel::WARNING, true, log::Severity::Warning},
        {LogLevel::FINEST, static_cast<LogLevel>(7), false, {}},
    };
    const LogLevel previous = Logger::GetLogLevel();
    for (const Case& c : cases)
    {
        // A new capture for each case, so the entries counted below come from this message alone.
        test::LogCapture log;
        Logger::SetLogLevel(c.set);
        Logger::Log("text unchanged", c.message);
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), c.written ? 1u : 0u) << static_cast<int>(c.set) << " " << static_cast<int>(c.message);
        if (c.written)
        {
            EXPECT_EQ(entries[0].first, c.severity);
            EXPECT_EQ(entries[0].second, "text unchanged");
        }
    }
    Logger::SetLogLevel(previous);
}

} // namespace
} // namespace velmora

namespace velmora
{
namespace
{

// The quoted names that follow each marker in a source text.
void CollectQuotedAfter(const std::string& text, std::string_view marker, std::set<std::string>& names)
{
    // With the marker ">", the text Handler<&X::On>("On") yields On, while p->Call("x") yields
    // nothing, because C and not a quote follows the marker.
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
    {
        const size_t open = text.find('"', at + marker.size());
        // Without an opening quote, close is npos as well, so the one check below covers both
        // missing quotes.
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        // Only a name right after the marker, as in Raise("OnGameOver") or Handler<&X::On>("On").
        if (close == std::string::npos || text.find_first_not_of(" \n(", at + marker.size()) != open)
            continue;
        names.insert(text.substr(open + 1, close - open - 1));
    }
}

TEST(NamedEvents, EveryEventTheCodeRaisesOrHandlesIsOneAssetFile)
{
    const std::filesystem::path assets = VELMORA_ASSET_DIR;
    std::set<std::string> named;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELMORA_TEST_DIR "/../src"))
    {
        if (entry.path().extension() != ".cpp")
            continue;
        std::ifstream file(entry.path());
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        CollectQuotedAfter(text, "Raise(", named);
        // This marker also picks up strings after other template calls, which is why the loop
        // below looks only at names beginning with On.
        CollectQuotedAfter(text, ">", named);
    }
    std::set<std::string> events;
    for (const auto& entry : std::filesystem::directory_iterator(assets / "Events"))
        events.insert(entry.path().stem().string());
    // With an empty set the loop below would pass without checking anything, for example if the
    // source folder had moved.
    ASSERT_GT(named.size(), 20u) << "the scan found too few names to mean anything";
    for (const std::string& name : named)
    {
        // True only when the name starts with On. The check runs one way: an asset that no source
        // names does not fail the test.
        if (name.rfind("On", 0) == 0)
        {
            EXPECT_TRUE(events.count(name)) << name << " is raised or handled but has no assets/Events/" << name
                                            << ".json";
        }
    }
}

} // namespace
} // namespace velmora

/*
 * Keeps the current advertising service and implements two services that need no SDK. One hands
 * out interstitials that never load; the other hands out ones that become loaded by game time
 * alone and notes what happens to them in its own lists. Such a scripted interstitial holds a
 * reference to its service and counts itself out in its destructor, so the service must outlive
 * it.
 */
#include "platform/ads/Advertising.h"

#include "platform/frame/Time.h"

namespace velmora::ads
{

namespace
{
// Not owned: a service has to stay alive for as long as it is set here.
AdService* currentService = nullptr;

class NullInterstitial final : public Interstitial
{
public:
    void LoadAd(const AdRequest&) override {}
    bool IsLoaded() const override { return false; }
    void Show() override {}
};
} // namespace

AdService& AdService::Current()
{
    static NullAdService fallback;
    return currentService ? *currentService : fallback;
}

void AdService::SetCurrent(AdService* service)
{
    currentService = service;
}

void NullAdService::Initialize(std::function<void()> onInitialized)
{
    if (onInitialized)
        onInitialized();
}

std::unique_ptr<Interstitial> NullAdService::CreateInterstitial(const std::string&)
{
    return std::make_unique<NullInterstitial>();
}

class ScriptedAdService::ScriptedInterstitial final : public Interstitial
{
public:
    ScriptedInterstitial(ScriptedAdService& owner, std::string unit) : service(owner), adUnitId(std::move(unit))
    {
        ++service.live;
    }
    ~ScriptedInterstitial() override { --service.live; }

    void LoadAd(const AdRequest&) override
    {
        loading = true;
        loadStart = Time::GameTime();
        service.loadsStarted.push_back({adUnitId, loadStart});
    }
    bool IsLoaded() const override
    {
        // Worked out on demand from the game clock: with a load time of 2 and a load started at
        // 10, it turns true at 12. Once shown it stays false, as shownOnce is not cleared by
        // another LoadAd.
        return loading && !shownOnce && service.loadTime >= 0.0 && Time::GameTime() >= loadStart + service.loadTime;
    }
    void Show() override
    {
        if (!IsLoaded())
            return;
        shownOnce = true;
        service.shown.push_back({adUnitId, Time::GameTime()});
    }

private:
    ScriptedAdService& service;
    std::string adUnitId;
    bool loading = false;
    bool shownOnce = false;
    double loadStart = 0.0;
};

void ScriptedAdService::Initialize(std::function<void()> onInitialized)
{
    initialized = true;
    if (onInitialized)
        onInitialized();
}

std::unique_ptr<Interstitial> ScriptedAdService::CreateInterstitial(const std::string& adUnitId)
{
    created.push_back({adUnitId, Time::GameTime()});
    return std::make_unique<ScriptedInterstitial>(*this, adUnitId);
}

} // namespace velmora::ads

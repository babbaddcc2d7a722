/*
 * Runs a level's load as a coroutine and leaves its end, or its exception, with the waiting
 * fixture.
 */
#include "board/BoardFixture.h"

namespace velmora::test
{

Process BoardFixture::LoadThroughLevel(Level* level, bool isNewGame, BoardFixture* self)
{
    try
    {
        co_await level->StartProcess(level->Load(isNewGame));
    }
    catch (...)
    {
        self->loadFailure = std::current_exception();
    }
    self->loadEnded = true;
}

} // namespace velmora::test

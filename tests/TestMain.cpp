#include "game/GameClasses.h"

#include <gtest/gtest.h>

// The suite's own entry: the scene-data classes are registered once, before any test loads a template.
int main(int argc, char** argv)
{
    velmora::RegisterGameClasses();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The global hot key: one activation per press however long the key is held, and a refused key
// asked for again without a second listener.
#include "platform/GlobalHotKey.h"
#include "support/FakeHotKey.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

TEST(GlobalHotKeyTest, AHeldKeyActivatesOnce) {
    struct Step {
        bool press;
        uint32_t time;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int activations;
    };
    // Repeats may come as extra presses, or as a release and a press with the same time. Both
    // count as one hold. Presses 260 apart count twice. A stray release before any press does not
    // stop the next press from activating.
    const Case cases[] = {
        {"one press", {{true, 10}, {false, 90}}, 1},
        {"repeats as presses", {{true, 10}, {true, 40}, {true, 70}, {false, 90}}, 1},
        {"repeats as release and press", {{true, 10}, {false, 40}, {true, 40}, {false, 70}, {true, 70}, {false, 95}}, 1},
        {"two presses", {{true, 10}, {false, 40}, {true, 300}, {false, 350}}, 2},
        {"release first", {{false, 5}, {true, 10}}, 1},
    };
    for (const Case& c : cases) {
        GlobalHotKey key;
        int activations = 0;
        QObject::connect(&key, &GlobalHotKey::activated, [&] { ++activations; });
        // Presses and releases are fed with their times directly, in the order of the row.
        for (const Step& step : c.steps) step.press ? key.notePress(step.time) : key.noteRelease(step.time);
        EXPECT_EQ(activations, c.activations) << c.name;
    }
}

TEST(GlobalHotKeyTest, ARefusedKeyIsAskedForAgainWithOneListener) {
    test::FakeHotKey key;
    // grant decides whether the fake accepts the request. Once granted, a further registerKey
    // sends no new request and adds no second listener, so there are two requests: one refused,
    // one granted.
    key.grant = false;
    EXPECT_FALSE(key.registerKey());
    EXPECT_FALSE(key.isRegistered());
    key.grant = true;
    EXPECT_TRUE(key.registerKey());
    EXPECT_TRUE(key.registerKey());
    EXPECT_EQ(key.listeners, 1);
    EXPECT_EQ(key.requests, 2);
}

TEST(GlobalHotKeyTest, WithoutADesktopThereIsNoKey) {
    GlobalHotKey key;
    // With no desktop to serve the key, the backend is none and registration always fails.
    EXPECT_EQ(key.backend(), GlobalHotKey::Backend::none);
    EXPECT_FALSE(key.registerKey());
    EXPECT_FALSE(key.isRegistered());
}

}  // namespace

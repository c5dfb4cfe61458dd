#pragma once

#include "platform/GlobalHotKey.h"

namespace kestrova::test {

// A hot key that grants or refuses the key as told, and counts what it was asked: how many
// listeners were installed and how many times the key was requested.
class FakeHotKey : public GlobalHotKey {
public:
    bool grant = true;
    int listeners = 0;
    int requests = 0;

protected:
    bool installListener() override {
        ++listeners;
        return true;
    }
    bool requestKey() override {
        ++requests;
        return grant;
    }
};

}  // namespace kestrova::test

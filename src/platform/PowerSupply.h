#pragma once

#include <cstdint>

namespace kestrova {

// The battery and the power source, from the kernel's power-supply class
// (SystemPaths::sysRoot()/class/power_supply).
//
// The battery is the first supply (in name order) of type "Battery" whose scope is not
// "Device" (a wireless mouse or a phone reports itself as such a battery). On AC means that a
// supply of type "Mains" or "USB" is online.
class PowerSupply {
public:
    // One reading. The defaults are the reading of a machine without a battery: on AC, nothing
    // present, every figure 0.
    struct Reading {
        double percent = 0;  // charge level, 0 to 100
        bool isCharging = false;
        bool onAC = true;
        bool isPresent = false;
        int32_t cycleCount = 0;
        double healthPercent = 0;  // full capacity now as a share of the design capacity; 0 unknown
        int32_t timeToEmptyMinutes = 0;  // whole minutes; 0 while unknown
        int32_t timeToFullChargeMinutes = 0;
    };

    // Reads the supplies now.
    static Reading read();
};

}  // namespace kestrova

#pragma once

#include <cstdint>

// One reading of the battery and the power source from the kernel's power-supply class
// (SystemPaths::sysRoot()/class/power_supply). C linkage, so that it can be called as the plain
// function it stands in for. Every output is set first to the reading of a machine without a
// battery: percent 0, not charging, on AC, not present, and every other value 0.
//
// The battery is the first supply (in name order) of type "Battery" whose scope is not
// "Device" (a wireless mouse or a phone reports itself as such a battery). On AC means that a
// supply of type "Mains" or "USB" is online. Times are whole minutes; 0 while unknown.
extern "C" void KestrovaBatterySample(double* percent, int32_t* isCharging, int32_t* onAC, int32_t* isPresent,
                                      int32_t* cycleCount, double* healthPercent, int32_t* timeToEmptyMinutes,
                                      int32_t* timeToFullChargeMinutes);

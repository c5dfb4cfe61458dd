#pragma once

#include <string>

namespace kestrova {

// The reason an errno value stands for ("No such file or directory"), in English. Safe on any
// thread at any time: unlike strerror, it neither shares a buffer between threads nor looks up
// a translation, which reads the environment (and so races any change made to it).
std::string errorText(int error);

}  // namespace kestrova

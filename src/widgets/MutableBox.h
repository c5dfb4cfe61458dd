#pragma once

namespace kestrova {

// A cell holding one value that a view and a long-lived event handler share through a
// std::shared_ptr: the view writes it, the handler reads it when an event arrives. GUI thread
// only, so reads and writes are plain.
template <typename T>
struct MutableBox {
    T value;
};

}  // namespace kestrova

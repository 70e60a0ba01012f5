#pragma once
// Failure of the coordinate-system library: a text that is not a coordinate
// system it accepts, or a code it does not know. Thrown by value.

#include <stdexcept>

class QzException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

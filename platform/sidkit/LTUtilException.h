#ifndef PLATFORM_SIDKIT_LTUTILEXCEPTION_H
#define PLATFORM_SIDKIT_LTUTILEXCEPTION_H

// The kit's one exception: a status carried out of code that cannot return
// one (constructors, list growth, deep decoding loops). The entry points that
// can return a status catch it and return its code; it never leaves the kit's
// users.

namespace Sidkit {

class LTUtilException {
public:
    explicit LTUtilException(int code) : code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

} // namespace Sidkit

#endif

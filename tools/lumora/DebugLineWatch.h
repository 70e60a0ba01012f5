#ifndef TOOLS_LUMORA_DEBUGLINEWATCH_H
#define TOOLS_LUMORA_DEBUGLINEWATCH_H

// The library's debug lines while a command runs, taken from the engine's
// debug output (which may be written from the conversion's workers): the
// last line that is no warning, which is the reason a call gives when it
// fails without an exception, and the warnings about the data, each text
// handed out once. Nothing reaches stderr on its own.

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "facade/DebugOutput.h"

class DebugLineWatch {
public:
    DebugLineWatch();
    ~DebugLineWatch();
    DebugLineWatch(const DebugLineWatch&) = delete;
    DebugLineWatch& operator=(const DebugLineWatch&) = delete;

    // Forgets the last reason, before a call whose own reason is wanted.
    void forgetReason();
    // The last line that is no warning since then; empty when there was none.
    std::string reason() const;
    // The texts of the warnings (their prefix taken off) seen since the last
    // call, each text once a command.
    std::vector<std::string> takeWarnings();

private:
    void take(const std::string& line);

    mutable std::mutex lock_;
    std::string reason_;
    std::vector<std::string> warnings_;
    std::set<std::string> seen_;
    Lumora::DebugSink previous_;
};

#endif

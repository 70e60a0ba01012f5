#ifndef FUZZ_FUZZSESSION_H
#define FUZZ_FUZZSESSION_H

// The session a fuzzing process runs its inputs in, made on the first input:
// a page file in a private folder, a tile-memory budget far below the
// fuzzer's allocation limit, every codec of both registries registered as
// the engine registers them, and the debug output kept off stderr (a
// fuzzer's log is no place for decoder warnings). Torn down at exit.

namespace LumoraFuzz {

// Budget of the fuzzing session's tiles, in kilobytes (64 MB).
constexpr int kFuzzMemoryKilobytes = 64 * 1024;

// Makes the session once; later calls do nothing.
void startFuzzSession();

} // namespace LumoraFuzz

#endif

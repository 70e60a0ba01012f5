#ifndef PLATFORM_ECWKIT_JP2DECODERSET_H
#define PLATFORM_ECWKIT_JP2DECODERSET_H

// The decoders of one JPEG 2000 view: its own, and one more for each
// further worker that decodes tiles of the view at the same time, each on a
// stream of its own. They are made on the calling thread before the workers
// start and kept for the view's life.
//
//     const int workers = decoders.prepare(wanted);     // fewer when the stream cannot be opened again
//     pool.run(tiles, [&](int tile, int worker) { decoders.forWorker(worker).decode(...); }, workers);

#include <memory>
#include <vector>

#include "platform/ecwkit/Jp2Decoder.h"

class Jp2DecoderSet {
public:
    explicit Jp2DecoderSet(std::unique_ptr<Jp2Decoder> first);

    Jp2Decoder& first() { return *decoders_.front(); }
    // Makes decoders for workers 0 .. count - 1 where they are missing, and
    // answers how many there are (at least 1).
    int prepare(int count);
    Jp2Decoder& forWorker(int worker) { return *decoders_[size_t(worker)]; }

private:
    std::vector<std::unique_ptr<Jp2Decoder>> decoders_;
};

#endif

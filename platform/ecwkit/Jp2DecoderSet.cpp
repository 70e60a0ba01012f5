/*
 * Grows a view's set of decoders on demand by reopening the first one, and settles for fewer
 * workers when a reopening fails.
 */
#include "platform/ecwkit/Jp2DecoderSet.h"

#include <algorithm>

Jp2DecoderSet::Jp2DecoderSet(std::unique_ptr<Jp2Decoder> first) { decoders_.push_back(std::move(first)); }

int Jp2DecoderSet::prepare(int count)
{
    while (int(decoders_.size()) < count) {
        std::unique_ptr<Jp2Decoder> another = decoders_.front()->reopen();
        if (!another)
            break;
        decoders_.push_back(std::move(another));
    }
    return std::max(1, std::min(count, int(decoders_.size())));
}

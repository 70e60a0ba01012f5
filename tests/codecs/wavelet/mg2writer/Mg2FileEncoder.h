#pragma once
// Lays out an MG2 file whose subbands, blocks, band tables and quantised
// coefficients are planned: header and its FF D0 / FF D2 / FF D3 sections,
// each present subband (FF AC header, block records, then per block and band
// an FF AA band table followed by its FF A3 code-blocks), then the metadata
// block (FF D1 and a classical stream) or two closing bytes. Fills in every
// offset, Huffman table and symbol list of the plan.

#include "Mg2Writer.h"

namespace mg2writer {

void encodeFile(Mg2File& file, const WriterOptions& options);

// The classical metadata stream the options ask for, or none.
std::optional<Bytes> metadataStream(const WriterOptions& options);

} // namespace mg2writer

#pragma once
// The reversible colour lifting of the first three bands, applied to wavelet
// coefficients subband by subband. The description's colour-transform code
// says which direction a decoder runs: codes 10 and 13 make it run the inverse
// lifting (so the encoder stores forward-lifted values), codes 4 and 7 the
// forward lifting (the encoder stores inverse-lifted values), 1 nothing.

#include <cstdint>

namespace mg3encoder {

struct ColourTriple {
    std::int32_t c0 = 0;
    std::int32_t c1 = 0;
    std::int32_t c2 = 0;

    bool operator==(const ColourTriple& o) const { return c0 == o.c0 && c1 == o.c1 && c2 == o.c2; }
};

ColourTriple forwardColourLifting(const ColourTriple& c);
ColourTriple inverseColourLifting(const ColourTriple& c);

// The codes an encoder can write: 1 none, 4, 7, 10, 13.
bool isColourCode(std::uint8_t code);
// What the encoder stores for a triple of coefficients under a code, and what
// a decoder makes of the stored triple; colourDecode(code, colourEncode(code, c)) == c.
ColourTriple colourEncode(std::uint8_t code, const ColourTriple& c);
ColourTriple colourDecode(std::uint8_t code, const ColourTriple& c);

} // namespace mg3encoder

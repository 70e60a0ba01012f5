#ifndef CODECS_GEO_NITF_NITFEXTENSIONS_H
#define CODECS_GEO_NITF_NITFEXTENSIONS_H

// The tagged record extensions of an image that the library decodes into
// records: the rational polynomial camera model RPC00B and the chip
// description ICHIPB. USE00A and STDIDC become name=value lists.

// RPC00B: the model that maps ground positions to image lines and samples.
struct NITFRPC00B {
    static constexpr int kBytes = 1041;

    int success = 0;
    double errorBias = 0, errorRandom = 0;
    double lineOffset = 0, sampleOffset = 0, latitudeOffset = 0, longitudeOffset = 0, heightOffset = 0;
    double lineScale = 0, sampleScale = 0, latitudeScale = 0, longitudeScale = 0, heightScale = 0;
    double lineNumerator[20] = {}, lineDenominator[20] = {};
    double sampleNumerator[20] = {}, sampleDenominator[20] = {};
};

// ICHIPB: where a chip lies in the full image it was cut from.
struct NITFICHIPB {
    static constexpr int kBytes = 224;

    int transformFlag = 0;
    double scaleFactor = 0;
    int anamorphicCorrection = 0;
    int scanBlock = 0;
    // Rows and columns of the output-product corners 11, 12, 21, 22, then of
    // the same corners in the full image.
    double corners[16] = {};
    int fullImageRows = 0;
    int fullImageColumns = 0;
};

// Inverts the model for the image point (sample, line) at height offset,
// by Newton steps from (LONG_OFF, LAT_OFF) with the given tolerance and at
// most `steps` steps. False when the model cannot be inverted there (a zero
// scale or Jacobian, or a result that is not finite).
bool invertRPC(const NITFRPC00B& model, double sample, double line, double tolerance, int steps,
               double& longitude, double& latitude);

#endif

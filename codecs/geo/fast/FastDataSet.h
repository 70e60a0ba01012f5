#ifndef CODECS_GEO_FAST_FASTDATASET_H
#define CODECS_GEO_FAST_FASTDATASET_H

// A Fast-L7A product: its header file parsed into the ADM, RAD and GEO
// records, and the band files found for the bands it lists. Only band files
// of the size the header announces count as found; the read file shows one
// frame per found band.
//
//     FASTDataSet product(codec, header, kind, resolver);
//     if (product.detectionAnswer() == ImageFormatCodec::Decodable)
//         frames = product.numberOfFoundBands();

#include <string>
#include <vector>

#include "codecs/geo/fast/FastHeader.h"
#include "imbra/core/FileSpecifier.h"

namespace Imbra {
class CompanionFileResolverInterface;
}
class FASTFormatCodec;

class FASTDataSet {
public:
    // The header kinds, told by the header file's name.
    enum HeaderKind { HPN = 0, HRF = 1, HTM = 2 };
    // Datum codes of the EPSG look-ups.
    enum DatumCode { UnknownDatum = 0, Nad27 = 1, Nad83 = 2, Wgs72 = 3, Wgs84 = 4, OldHawaiian = 5, PuertoRico = 6 };
    // Kinds of coordinate system of the EPSG look-ups.
    enum ProjectionKind { OtherKind = 0, UtmKind = 2, StatePlaneKind = 3 };

    static constexpr int kMaxHeaderBytes = 5000;
    static constexpr int kRecords = 3;

    // Reads the header file and finds the band files beside it (or through
    // the resolver, which may be null). Never throws: a header that cannot
    // be read makes a data set that is not valid.
    FASTDataSet(const FASTFormatCodec& codec, const Imbra::FileSpecifier& headerFile, int headerKind,
                Imbra::CompanionFileResolverInterface* resolver);

    bool isValid() const { return valid_; }
    // 0 readable; 1 a header without a usable band file; 2 not a FAST
    // header; 3 some of the located band files have the wrong size.
    int detectionAnswer() const { return answer_; }
    const Imbra::FileSpecifier& headerFile() const { return headerFile_; }
    int headerKind() const { return headerKind_; }
    const AdmHeader& administrative() const { return adm_; }
    const RadioHeader& radiometric() const { return radio_; }
    const GeoHeader& geometric() const { return geo_; }
    int numberOfFoundBands() const { return static_cast<int>(foundBands_.size()); }
    // The found band of frame index; null outside them.
    const FASTBand* foundBand(int frame) const;

    // Bias and gain of the frame's band; false when its code is not among
    // the bands present.
    bool biasAndGain(int frame, double& bias, double& gain) const;
    int datumCode() const;
    int projectionKind() const;

private:
    bool readRecords();
    int resolveBands(const FASTFormatCodec& codec, Imbra::CompanionFileResolverInterface* resolver);

    Imbra::FileSpecifier headerFile_;
    int headerKind_;
    AdmHeader adm_;
    RadioHeader radio_;
    GeoHeader geo_;
    std::vector<FASTBand> foundBands_;
    bool valid_;
    int answer_;
};

#endif

#ifndef CODECS_GEO_NITF_NITFCORRELATION_H
#define CODECS_GEO_NITF_NITFCORRELATION_H

// The two geo-references an NITF image carries: its corner coordinates
// (IGEOLO, the centres of the four corner pixels), which fix the outer
// lower-left corner, the pixel size and the rotation; and the ground
// position the RPC00B model gives the image point (sample 0.5, line
// NROWS - 1.5). Both are WGS 84: UTM for MGRS and UTM corners, geographic
// otherwise.

#include <memory>

#include "codecs/geo/nitf/NITFProperty.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/core/StringBuffer.h"

class NITFDataSet;

class NITFCorrelation : public NITFPropertyOf<Imbra::FormatCodecGeoCorrelation> {
public:
    // Number 40 for the corner coordinates, 41 for the RPC model.
    NITFCorrelation(int number, int nameId, int descriptionId);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFCorrelation(*this); }

    bool hasCoordinateSystemText() const override { return true; }
    void getCoordinateSystemText(Imbra::StringBuffer& out) const override { out.assign(coordinateSystemText_); }
    void setCoordinateSystemText(const Imbra::StringBuffer& text) { coordinateSystemText_.assign(text); }

private:
    Imbra::StringBuffer coordinateSystemText_;
};

// The RPC correlation and the corner one, when an image has both.
class NITFCorrelationSet : public Imbra::FormatCodecCorrelationSet {
public:
    NITFCorrelationSet();
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFCorrelationSet(*this); }
};

// The correlation of a frame's corner coordinates; null when the image has
// none or its lower-left group does not parse. When the other groups do not
// parse or fix no size, it holds the lower-left group's point and a pixel
// of 1 by 1.
std::unique_ptr<NITFCorrelation> newCornerCorrelation(const NITFDataSet& dataSet, int frame);
// The correlation of a frame's populated RPC00B model, for images whose
// corners are absent or in UTM; null otherwise.
std::unique_ptr<NITFCorrelation> newRpcCorrelation(const NITFDataSet& dataSet, int frame);

#endif

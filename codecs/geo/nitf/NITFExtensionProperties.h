#ifndef CODECS_GEO_NITF_NITFEXTENSIONPROPERTIES_H
#define CODECS_GEO_NITF_NITFEXTENSIONPROPERTIES_H

// The tagged record extensions of an image as properties: USE00A and STDIDC
// from the name=value lists the data set reads (numbers are the leading
// decimal number of a value, so an absent key reads 0), RPC00B and ICHIPB
// from their records.

#include <string>

#include "codecs/geo/nitf/NITFExtensions.h"
#include "codecs/geo/nitf/NITFProperty.h"
#include "codecs/geo/nitf/NITFStringList.h"

struct NITFUSE00A {
    int angleToNorth = 0;
    double meanGsd = 0;
    int dynamicRange = 0;
    double obliquityAngle = 0, rollAngle = 0;
    int referenceLines = 0, revolution = 0, segments = 0, maximumLinesPerSegment = 0;
    double sunElevation = 0, sunAzimuth = 0;
};

// Texts are cut to their field widths.
struct NITFSTDIDC {
    std::string acquisitionDate; // 14 characters
    std::string mission;         // 14
    std::string pass;            // 2
    int operationNumber = 0;
    std::string startSegment; // 2
    int reproductionNumber = 0;
    std::string replayRegen; // 3
    int startColumn = 0, startRow = 0;
    std::string endSegment; // 2
    int endColumn = 0, endRow = 0;
    std::string country; // 2
    int wac = 0;
    std::string location; // 11
};

class NITFUSE00AProperty : public NITFPropertyOf<Imbra::FormatCodecPropertyInterface> {
public:
    explicit NITFUSE00AProperty(const StringList& list);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFUSE00AProperty(*this); }
    const NITFUSE00A& values() const { return values_; }

private:
    NITFUSE00A values_;
};

class NITFSTDIDCProperty : public NITFPropertyOf<Imbra::FormatCodecPropertyInterface> {
public:
    explicit NITFSTDIDCProperty(const StringList& list);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFSTDIDCProperty(*this); }
    const NITFSTDIDC& values() const { return values_; }

private:
    NITFSTDIDC values_;
};

class NITFRPC00BProperty : public NITFPropertyOf<Imbra::FormatCodecPropertyInterface> {
public:
    explicit NITFRPC00BProperty(const NITFRPC00B& model);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFRPC00BProperty(*this); }
    const NITFRPC00B& values() const { return values_; }

private:
    NITFRPC00B values_;
};

class NITFICHIPBProperty : public NITFPropertyOf<Imbra::FormatCodecPropertyInterface> {
public:
    explicit NITFICHIPBProperty(const NITFICHIPB& chip);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new NITFICHIPBProperty(*this); }
    const NITFICHIPB& values() const { return values_; }

private:
    NITFICHIPB values_;
};

#endif

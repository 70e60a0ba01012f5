#ifndef CODECS_PICTURE_JFIF_JFIFPROPERTY_H
#define CODECS_PICTURE_JFIF_JFIFPROPERTY_H

// The properties that JPEG (JFIF) frames report and that the JPEG writer
// accepts: density, quality, comments and the progressive-output switch.

#include <cstdint>

#include "imbra/codec/FormatCodecProperty.h"

// Marks the properties that only the JPEG codec understands; the writer
// recognises its own settings by it.
class JfifProperty {
public:
    // The kind of every property of the JPEG codec's own.
    static constexpr int OwnKind = 1;

    virtual ~JfifProperty() = default;
    virtual int propertyKind() const;
};

class JfifDensity : public Imbra::FormatCodecDensity {
public:
    // 1 x 1 without a unit (an aspect ratio).
    JfifDensity();
    Imbra::FormatCodecPropertyInterface* clone() const override;
    int unitCapability() const override;
    // JPEG keeps densities as unsigned 16-bit integers: each value is
    // truncated toward zero and only its low 16 bits remain.
    bool setDensity(double x, double y) override;
    virtual bool setIntegerDensity(uint16_t x, uint16_t y);
};

class JfifCompression : public Imbra::FormatCodecIntProperty {
public:
    // Quality 0 to 100, 100 by default.
    JfifCompression();
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class JfifComment : public Imbra::FormatCodecStringProperty,
                    public JfifProperty {
public:
    // Readers allow 65500 bytes, writers 65530.
    enum { ReaderMaximumLength = 65500, WriterMaximumLength = 65530 };

    explicit JfifComment(int maximumLength);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class JfifProgressiveOutput : public Imbra::FormatCodecBooleanProperty,
                              public JfifProperty {
public:
    JfifProgressiveOutput();
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class JfifPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
};

#endif

#ifndef CODECS_GEO_DEM_DEMVIZROWITERATOR_H
#define CODECS_GEO_DEM_DEMVIZROWITERATOR_H

// A relief view of a DEM: elevation, slope or aspect mapped through a colour
// ramp of 4-byte entries (three colour channels and alpha), optionally lit as
// shaded relief. Rows are stored like the other DEM iterators' (one per
// profile, one 4-byte pixel per grid row). Entry 0 of the palette colours
// void cells and cells outside a profile.

#include <vector>

#include "codecs/geo/dem/DemRowIterator.h"

// What a read frame hands its relief view.
struct DemViewSettings {
    int rampMode = 1;
    // 0 elevation, 1 slope, 2 aspect; 3 is the plain elevations of frame 0.
    int visualisationMode = 0;
    float exaggeration = 5.0f;
    // 4 bytes an entry; fewer than 3 entries keep the default ramp.
    std::vector<unsigned char> palette;
    bool shading = false;
};

class DemVizRowIterator : public DemProfileRowIterator {
public:
    enum Mode { ElevationMode = 0, SlopeMode = 1, AspectMode = 2 };
    enum RampMode { SteppedRamp = 0, InterpolatedRamp = 1, ShadedBlendRamp = 2 };

    // The default ramp (transparent black, grey 50, white), interpolated,
    // elevation mode over the header's elevations, no shading, light from
    // angle 0, spacings the header's resolution.
    DemVizRowIterator(DEMDataSet* dataSet, int rows, int columns);

    // A missing or unreadable profile leaves the row as it was.
    void getRow(Imbra::DataBuffer& row) override;

    int mode() const { return mode_; }
    // 1 slope (0 to 90 degrees), 2 aspect (0 to 360); anything else the elevations.
    void setMode(int mode);
    double xSpacing() const { return xSpacing_; }
    void setXSpacing(double spacing) { xSpacing_ = spacing; }
    double ySpacing() const { return ySpacing_; }
    void setYSpacing(double spacing) { ySpacing_ = spacing; }
    // count entries of 4 bytes; fewer than 3 are ignored.
    void setPalette(int count, const unsigned char* entries);
    int paletteCount() const { return static_cast<int>(palette_.size() / 4); }
    // Copies up to count entries.
    void getPalette(int count, unsigned char* entries) const;
    int rampMode() const { return rampMode_; }
    void setRampMode(int rampMode);
    bool shading() const { return shading_; }
    void setShading(bool shading) { shading_ = shading; }
    float exaggeration() const { return exaggeration_; }
    // Stores the absolute value.
    void setExaggeration(float exaggeration);
    double lightAngle() const { return lightAngle_; }
    void setLightAngle(double radians);

    // The frame's settings, applied in the frame's order; spacings in
    // planimetric meters or feet become elevation units when those differ.
    void applySettings(const DemViewSettings& settings);

private:
    // The value the ramp maps at a cell (the elevation, slope or aspect) and
    // the light on it (1 without shading).
    float rampValue(int column, int row) const;
    double shade(int column, int row) const;
    // The elevation at a cell of a profile; fallback outside the profiles,
    // outside a profile's elevations and for void cells.
    float lookup(int column, int row, float fallback) const;
    void computeStep();
    void colour(float value, double light, unsigned char* pixel) const;

    float minimum_;
    float maximum_;
    float step_;
    double xSpacing_;
    double ySpacing_;
    std::vector<unsigned char> palette_;
    int mode_;
    int rampMode_;
    double lightAngle_;
    double light_[3];
    float exaggeration_;
    bool shading_;
};

#endif

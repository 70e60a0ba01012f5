/*
 * Turns an image, or coefficients given by the caller, into an MG2 file held in memory together
 * with the layout and integers behind it. plan checks the sizes and lays out subbands, blocks,
 * band tables and code-blocks without touching sample data. The two write functions then fill the
 * quantised planes and effective steps of that same Mg2File, one from decomposed planes and the
 * other from the given integers. encodeFile has to come last, because it is handed the filled
 * object.
 */
#include "Mg2Writer.h"

#include "Mg2FileEncoder.h"
#include "Mg2Wavelet.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace mg2writer {
namespace {

// A size of 0 in a tiling means one tile spanning the whole extent. Besides giving that meaning,
// the replacement keeps the tile loops from advancing by 0.
std::uint32_t orWhole(std::uint32_t size, std::int64_t whole)
{
    return size == 0 ? std::uint32_t(whole) : size;
}

// Blocks tile the subband in raster order and the last ones are cut at its edge: width 500 with
// blocks of 200 gives x ranges 0..199, 200..399 and 400..499. Rectangles have inclusive corners,
// hence each - 1.
std::vector<Block> planBlocks(const SubbandShape& shape, const Tiling& tiling, int bands, const WriterOptions& o)
{
    std::vector<Block> blocks;
    const std::uint32_t bw = orWhole(tiling.blockWidth, shape.width), bh = orWhole(tiling.blockHeight, shape.height);
    for (std::int64_t y = 0; y < shape.height; y += bh)
        for (std::int64_t x = 0; x < shape.width; x += bw) {
            Block block;
            block.rect = Rect{x, y, std::min<std::int64_t>(x + bw, shape.width) - 1,
                              std::min<std::int64_t>(y + bh, shape.height) - 1};
            // The index this block will have once pushed; the option callbacks receive it.
            const std::size_t k = blocks.size();
            for (int b = 0; b < bands; ++b) {
                BandTable t;
                t.band = b;
                t.present = !o.bandPresent || o.bandPresent(shape, k, b);
                t.step = o.stepFor ? o.stepFor(shape, k, b) : o.step;
                // Written as a negated comparison so that NaN is refused too. A step of 0 is
                // accepted.
                if (!(t.step >= 0) || !std::isfinite(t.step))
                    throw std::invalid_argument("band steps must be finite and not negative");
                // Taken from the block's own rectangle, so a code-block size of 0 follows a block
                // that was cut at the edge.
                t.codeBlockWidth = orWhole(tiling.codeBlockWidth, block.rect.width());
                t.codeBlockHeight = orWhole(tiling.codeBlockHeight, block.rect.height());
                // A band that is not present still gets its table, with no code-blocks, so that
                // bands stays indexable by band number.
                if (t.present)
                    for (std::int64_t cy = block.rect.y0; cy <= block.rect.y1; cy += t.codeBlockHeight)
                        for (std::int64_t cx = block.rect.x0; cx <= block.rect.x1; cx += t.codeBlockWidth) {
                            // Code-blocks start from the block's corner, not the subband's, and
                            // never cross into the next block.
                            CodeBlock c;
                            c.rect = Rect{cx, cy, std::min<std::int64_t>(cx + t.codeBlockWidth - 1, block.rect.x1),
                                          std::min<std::int64_t>(cy + t.codeBlockHeight - 1, block.rect.y1)};
                            t.codeBlocks.push_back(c);
                        }
                block.bands.push_back(std::move(t));
            }
            blocks.push_back(std::move(block));
        }
    return blocks;
}

Mg2File plan(std::uint32_t width, std::uint32_t height, int levels, ColourModel model, SampleType type,
             const WriterOptions& o)
{
    if (width == 0 || height == 0)
        throw std::invalid_argument("empty image");
    if (levels < 0 || levels > 30)
        throw std::invalid_argument("levels must be 0 .. 30");
    Mg2File f;
    f.width = width;
    f.height = height;
    f.levels = levels;
    f.model = model;
    f.type = type;
    f.version = o.version;
    f.dithered = o.dither;
    f.ditherTable = o.ditherTable;
    f.crop = o.crop;
    const int bands = bandCount(model);
    for (const SubbandShape& shape : subbandShapes(width, height, levels)) {
        Subband s;
        s.shape = shape;
        s.weight = subbandWeight(shape);
        if (o.ditherOffsets) {
            const auto d = o.ditherOffsets(shape);
            s.ditherX = d.first;
            s.ditherY = d.second;
        } else {
            // Default offsets differ between subbands and the mask keeps them in 0 .. 127: index 1
            // gives 42 and 82, index 2 gives 79 and 25.
            s.ditherX = std::uint8_t((37 * shape.index + 5) & 127);
            s.ditherY = std::uint8_t((71 * shape.index + 11) & 127);
        }
        // An absent subband and an empty one differ: both have no blocks, but the empty one keeps
        // present set. Subbands without samples, as a narrow image produces, count as absent.
        s.present = !shape.empty() && !o.absentSubbands.count(shape.index);
        if (s.present && !o.emptySubbands.count(shape.index))
            s.blocks = planBlocks(shape, o.tilingFor ? o.tilingFor(shape) : o.tiling, bands, o);
        s.coefficients.assign(std::size_t(bands), o.keepCoefficients ? Plane(shape.width, shape.height) : Plane());
        // Allocated at full size even for absent subbands, so lookups by band and position stay
        // within bounds.
        s.quantised.assign(std::size_t(bands), QuantisedPlane(shape.width, shape.height));
        f.subbands.push_back(std::move(s));
    }
    return f;
}

double ditherAt(const Mg2File& f, const Subband& s, int band, std::int64_t x, std::int64_t y)
{
    // Only band 0 is dithered. The table is addressed by row, then column, with the subband's
    // offsets added to the sample position.
    return f.dithered && band == 0 ? double(f.ditherTable.at(s.ditherY + y, s.ditherX + x)) : 0.0;
}

// Quantises one band table of analysis values into s.quantised; leaves the
// values the file then holds in `held`.
void quantiseBand(const Mg2File& f, Subband& s, const Block& block, BandTable& t, const Plane& analysed, Plane& held,
                  bool fitSteps)
{
    QuantisedPlane& q = s.quantised[std::size_t(t.band)];
    const Rect& r = block.rect;
    // Each pass quantises the whole block with the current step and ends the loop if the largest
    // magnitude fits in 16 bits.
    for (;;) {
        t.effectiveStep = effectiveStep(t.step, s.shape, 0);
        // Quantising by a zero step would throw, so such a band is stored as zeros.
        if (t.effectiveStep == 0) {
            for (std::int64_t y = r.y0; y <= r.y1; ++y)
                for (std::int64_t x = r.x0; x <= r.x1; ++x)
                    q.at(std::size_t(x), std::size_t(y)) = 0;
            return;
        }
        std::int64_t largest = 0;
        for (std::int64_t y = r.y0; y <= r.y1; ++y)
            for (std::int64_t x = r.x0; x <= r.x1; ++x) {
                // The dither is a fraction of a step, so it is scaled by the step before being
                // added. A raised step changes this sum as well, which is why a retry starts again
                // from the analysed values.
                const double v = analysed.at(std::size_t(x), std::size_t(y)) +
                                 double(t.effectiveStep) * ditherAt(f, s, t.band, x, y);
                const std::int64_t value = quantise(v, double(t.effectiveStep));
                largest = std::max(largest, value < 0 ? -value : value);
                // The clamp keeps the narrowing cast in range on a pass that will be repeated or
                // refused. largest is taken before it, so the true overshoot is known.
                q.at(std::size_t(x), std::size_t(y)) = std::int32_t(std::clamp<std::int64_t>(value, -40000, 40000));
            }
        if (largest <= 32767)
            break;
        if (!fitSteps)
            throw std::out_of_range("quantised coefficients exceed 16 bits; raise the step");
        // Aims at 32000 rather than 32767 to leave room for rounding and dither: a largest value
        // of 64000 doubles the step and lands near 32000. The step grows by at least 2.4 percent
        // each time, and the table keeps the raised value.
        t.step = float(double(t.step) * double(largest) / 32000.0);
    }
    if (held.values().empty())
        return;
    for (std::int64_t y = r.y0; y <= r.y1; ++y)
        for (std::int64_t x = r.x0; x <= r.x1; ++x)
            held.at(std::size_t(x), std::size_t(y)) = analysed.at(std::size_t(x), std::size_t(y));
}

} // namespace

int defaultLevels(std::uint32_t width, std::uint32_t height)
{
    int levels = 0;
    // Splits while both sides still have two samples to separate, at most five times: 16 x 16
    // shrinks to 8, 4, 2 and 1 and gets 4 levels, while 1 x 1 gets none.
    while (levels < 5 && lowPassSize(width, levels) >= 2 && lowPassSize(height, levels) >= 2)
        ++levels;
    return levels;
}

Rect Mg2File::presented(int level) const
{
    // Without a crop the whole image is presented, with its last column and row as inclusive
    // corners.
    return presentedRectangle(width, height, crop ? *crop : Crop{0, 0, width - 1, height - 1, 0}, level);
}

std::vector<std::int32_t> Mg2File::codeBlockCoefficients(int subband, std::size_t block, int band, std::size_t j) const
{
    const Subband& s = subbands.at(std::size_t(subband));
    // Each index goes through at(), so a bad one throws std::out_of_range, as does asking for a
    // code-block of a band that is not present.
    return s.quantised.at(std::size_t(band)).region(s.blocks.at(block).bands.at(std::size_t(band)).codeBlocks.at(j).rect);
}

void Mg2File::save(const std::string& path) const
{
    // A failed open sets the stream's fail bit, so the check after the write also catches a path
    // that cannot be opened.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Mg2File writeMg2(const SourceImage& source, const WriterOptions& options)
{
    const int levels = options.levels < 0 ? defaultLevels(source.width, source.height) : options.levels;
    // Planning comes before toPlanes, so an empty image or an unusable level count is refused
    // before any samples are converted.
    Mg2File f = plan(source.width, source.height, levels, source.model, source.type, options);
    std::vector<Plane> planes = toPlanes(source);
    for (std::size_t b = 0; b < planes.size(); ++b) {
        const std::vector<Plane> analysed = decompose(std::move(planes[b]), levels);
        for (Subband& s : f.subbands)
            for (Block& block : s.blocks) {
                // Plane b belongs to band b, which relies on toPlanes giving no more planes than
                // bandCount(model).
                BandTable& t = block.bands[b];
                if (t.present)
                    quantiseBand(f, s, block, t, analysed[std::size_t(s.shape.index)], s.coefficients[b],
                                 options.fitSteps);
            }
    }
    encodeFile(f, options);
    return f;
}

CoefficientImage CoefficientImage::zeros(std::uint32_t width, std::uint32_t height, int levels, ColourModel model)
{
    CoefficientImage c{width, height, levels, model, SampleType::U8, {}};
    for (const SubbandShape& shape : subbandShapes(width, height, levels))
        c.subbands.emplace_back(std::size_t(bandCount(model)), QuantisedPlane(shape.width, shape.height));
    return c;
}

Mg2File writeMg2Coefficients(const CoefficientImage& c, const WriterOptions& options)
{
    // The coefficients fix the number of levels; a negative option means no preference and passes.
    if (options.levels >= 0 && options.levels != c.levels)
        throw std::invalid_argument("options.levels differs from the coefficients' levels");
    Mg2File f = plan(c.width, c.height, c.levels, c.model, c.type, options);
    if (c.subbands.size() != f.subbands.size())
        throw std::invalid_argument("expected 3L+1 subbands");
    for (Subband& s : f.subbands) {
        const std::vector<QuantisedPlane>& given = c.subbands[std::size_t(s.shape.index)];
        if (given.size() != std::size_t(f.bands()))
            throw std::invalid_argument("one plane per colour band expected");
        for (const QuantisedPlane& p : given)
            if (p.width() != s.shape.width || p.height() != s.shape.height)
                throw std::invalid_argument("coefficient plane does not have its subband's size");
        for (Block& block : s.blocks)
            for (BandTable& t : block.bands) {
                if (!t.present)
                    continue;
                // The integers are taken as given and fitSteps has no part here; the step matters
                // only for what they decode to.
                t.effectiveStep = effectiveStep(t.step, s.shape, 0);
                const Rect& r = block.rect;
                for (std::int64_t y = r.y0; y <= r.y1; ++y)
                    for (std::int64_t x = r.x0; x <= r.x1; ++x) {
                        const std::size_t ux = std::size_t(x), uy = std::size_t(y);
                        const std::int32_t q = given[std::size_t(t.band)].at(ux, uy);
                        s.quantised[std::size_t(t.band)].at(ux, uy) = q;
                        // Mirrors the dither added in quantiseBand: with an effective step of 2, q
                        // = 1 and a dither of 0.25, the value is 2.12 - 0.5 = 1.62.
                        if (options.keepCoefficients)
                            s.coefficients[std::size_t(t.band)].at(ux, uy) =
                                double(dequantise(q, t.effectiveStep)) -
                                double(t.effectiveStep) * ditherAt(f, s, t.band, x, y);
                    }
            }
    }
    encodeFile(f, options);
    return f;
}

} // namespace mg2writer

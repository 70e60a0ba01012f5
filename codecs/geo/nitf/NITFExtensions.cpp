/*
 * Reads tagged records of an image into lists or structs and inverts the RPC00B camera model. Each
 * reader finds its record through the frame's image header and checks the length before touching a
 * byte, because the field positions are fixed. USE00A and STDIDC go through tables of names,
 * offsets and widths, while RPC00B and ICHIPB are converted member by member. The ground point of
 * a frame reads the model and passes it to the Newton inversion, which works in normalised
 * coordinates and scales back at the end.
 */
#include "codecs/geo/nitf/NITFExtensions.h"

#include <cmath>
#include <vector>

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFFieldText.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "imbra/core/DebugLines.h"

namespace {

// The list readers demand exactly these lengths, while RPC00B and ICHIPB also accept longer
// records. The last USE00A field ends at 102 + 5 = 107.
constexpr int kUse00ABytes = 107;
constexpr int kStdidcBytes = 89;
// Compared with residuals in normalised units, not with degrees or pixels.
constexpr double kGroundPointTolerance = 1e-9;
constexpr int kGroundPointSteps = 50;

struct ListField {
    const char* name;
    int offset;
    int width;
};

const ListField kUse00AFields[] = {
    {"NITF_USE00A_ANGLE_TO_NORTH", 0, 3}, {"NITF_USE00A_MEAN_GSD", 3, 5},   {"NITF_USE00A_DYNAMIC_RANGE", 9, 5},
    {"NITF_USE00A_OBL_ANG", 21, 5},       {"NITF_USE00A_ROLL_ANG", 26, 6},  {"NITF_USE00A_N_REF", 69, 2},
    {"NITF_USE00A_REV_NUM", 71, 5},       {"NITF_USE00A_N_SEG", 76, 3},     {"NITF_USE00A_MAX_LP_SEG", 79, 6},
    {"NITF_USE00A_SUN_EL", 97, 5},        {"NITF_USE00A_SUN_AZ", 102, 5},
};

const ListField kStdidcFields[] = {
    {"NITF_STDIDC_ACQUISITION_DATE", 0, 14}, {"NITF_STDIDC_MISSION", 14, 14},      {"NITF_STDIDC_PASS", 28, 2},
    {"NITF_STDIDC_OP_NUM", 30, 3},           {"NITF_STDIDC_START_SEGMENT", 33, 2}, {"NITF_STDIDC_REPRO_NUM", 35, 2},
    {"NITF_STDIDC_REPLAY_REGEN", 37, 3},     {"NITF_STDIDC_START_COLUMN", 41, 3},  {"NITF_STDIDC_START_ROW", 44, 5},
    {"NITF_STDIDC_END_SEGMENT", 49, 2},      {"NITF_STDIDC_END_COLUMN", 51, 3},    {"NITF_STDIDC_END_ROW", 54, 5},
    {"NITF_STDIDC_COUNTRY", 59, 2},          {"NITF_STDIDC_WAC", 61, 4},           {"NITF_STDIDC_LOCATION", 65, 11},
};

// The caller must have checked the record length, since the offsets are used here without a bound.
template <size_t N>
StringList listOf(const unsigned char* data, const ListField (&fields)[N])
{
    StringList list;
    for (const ListField& field : fields)
        listSetFieldValue(list, data, field.offset, field.width, field.name);
    return list;
}

// The 20 terms of the RPC00B model with normalised height 0, and their
// derivatives by longitude L and latitude P.
void rpcTerms(double l, double p, double terms[20], double byL[20], double byP[20])
{
    // The zeros hold the places of the terms that contain height, so that index k still matches
    // coefficient k of the record.
    const double values[20] = {1, l, p, 0, l * p, 0, 0, l * l, p * p, 0, 0, l * l * l, l * p * p, 0, l * l * p,
                               p * p * p, 0, 0, 0, 0};
    const double dl[20] = {0, 1, 0, 0, p, 0, 0, 2 * l, 0, 0, 0, 3 * l * l, p * p, 0, 2 * l * p, 0, 0, 0, 0, 0};
    const double dp[20] = {0, 0, 1, 0, l, 0, 0, 0, 2 * p, 0, 0, 0, 2 * l * p, 0, l * l, 3 * p * p, 0, 0, 0, 0};
    for (int k = 0; k < 20; ++k) {
        terms[k] = values[k];
        byL[k] = dl[k];
        byP[k] = dp[k];
    }
}

// value = sum (numerator k - target denominator k) term k, with its derivatives.
void rpcResidual(const double numerator[20], const double denominator[20], double target, const double terms[20],
                 const double byL[20], const double byP[20], double& value, double& dL, double& dP)
{
    value = dL = dP = 0;
    for (int k = 0; k < 20; ++k) {
        // Setting numerator / denominator equal to the target and multiplying by the denominator
        // gives this form, which needs no division.
        const double c = numerator[k] - target * denominator[k];
        value += c * terms[k];
        dL += c * byL[k];
        dP += c * byP[k];
    }
}

} // namespace

bool invertRPC(const NITFRPC00B& model, double sample, double line, double tolerance, int steps, double& longitude,
               double& latitude)
{
    if (model.longitudeScale == 0 || model.latitudeScale == 0 || model.sampleScale == 0 || model.lineScale == 0)
        return false;
    // The start is the model's own offsets: normalised longitude and latitude 0.
    double l = 0, p = 0;
    const double x = (sample - model.sampleOffset) / model.sampleScale;
    const double y = (line - model.lineOffset) / model.lineScale;
    double terms[20], byL[20], byP[20];
    double f = 0, fl = 0, fp = 0, g = 0, gl = 0, gp = 0;
    // Must run after each change of l and p, since the next step uses the residuals and
    // derivatives it stores.
    auto evaluate = [&] {
        rpcTerms(l, p, terms, byL, byP);
        rpcResidual(model.sampleNumerator, model.sampleDenominator, x, terms, byL, byP, f, fl, fp);
        rpcResidual(model.lineNumerator, model.lineDenominator, y, terms, byL, byP, g, gl, gp);
    };
    evaluate();
    // Using up the steps is no failure: the last estimate is returned.
    for (int step = 0; step < steps && (std::fabs(f) > tolerance || std::fabs(g) > tolerance); ++step) {
        const double determinant = fl * gp - fp * gl;
        if (determinant == 0)
            return false;
        // Cramer's rule for the 2 by 2 Newton system. Both corrections use the last evaluation, so
        // changing l first does not disturb p.
        l -= (f * gp - fp * g) / determinant;
        p -= (fl * g - f * gl) / determinant;
        evaluate();
    }
    longitude = model.longitudeOffset + model.longitudeScale * l;
    latitude = model.latitudeOffset + model.latitudeScale * p;
    return std::isfinite(longitude) && std::isfinite(latitude);
}

// --- the data set's extension readers

std::optional<StringList> NITFDataSet::getUSE00A(int frame) const
{
    const NITFImageHeader* header = imageHeader(frame);
    int length = 0;
    const unsigned char* data = header && header->valid ? findExtension(*header, "USE00A", length) : nullptr;
    if (!data || length != kUse00ABytes)
        return std::nullopt;
    return listOf(data, kUse00AFields);
}

std::optional<StringList> NITFDataSet::getSTDIDC(int frame) const
{
    const NITFImageHeader* header = imageHeader(frame);
    int length = 0;
    const unsigned char* data = header && header->valid ? findExtension(*header, "STDIDC", length) : nullptr;
    if (!data || length != kStdidcBytes)
        return std::nullopt;
    return listOf(data, kStdidcFields);
}

// RPC00B is read at fixed places up to its 1041st byte: a shorter record is refused.
bool NITFDataSet::getRPC00B(int frame, NITFRPC00B& out) const
{
    // Cleared before any check, so success is 0 after a refusal even in a reused struct; the other
    // members then keep their old values.
    out.success = 0;
    const NITFImageHeader* header = imageHeader(frame);
    int length = 0;
    const unsigned char* data = header && header->valid ? findExtension(*header, "RPC00B", length) : nullptr;
    if (!data || length < NITFRPC00B::kBytes)
        return false;
    const NITFFieldReader fields(data, length);
    out.success = static_cast<int>(fields.number(0, 1));
    if (out.success == 0)
        Imbra::writeDebugLine("RPC Extension not Populated!");
    // In record order, paired by index with the widths below. The widths add up to 80, so fields
    // starting at byte 1 end at 81, where the coefficients start.
    double* const values[] = {&out.errorBias,      &out.errorRandom,    &out.lineOffset,    &out.sampleOffset,
                              &out.latitudeOffset, &out.longitudeOffset, &out.heightOffset, &out.lineScale,
                              &out.sampleScale,    &out.latitudeScale,  &out.longitudeScale, &out.heightScale};
    const int widths[] = {7, 7, 6, 5, 8, 9, 5, 6, 5, 8, 9, 5};
    int at = 1;
    for (int i = 0; i < 12; ++i) {
        *values[i] = fields.real(at, widths[i]);
        at += widths[i];
    }
    double* const arrays[] = {out.lineNumerator, out.lineDenominator, out.sampleNumerator, out.sampleDenominator};
    // Each group takes 20 * 12 = 240 bytes. The last coefficient starts at 81 + 720 + 228 = 1029
    // and ends at 1041, the length checked above.
    for (int a = 0; a < 4; ++a)
        for (int k = 0; k < 20; ++k)
            arrays[a][k] = fields.real(81 + 240 * a + 12 * k, 12);
    return true;
}

bool NITFDataSet::rpcGroundPoint(int frame, double& longitude, double& latitude, double& height) const
{
    NITFRPC00B model;
    const NITFImageHeader* header = imageHeader(frame);
    // getRPC00B also returns true when the success digit is 0, so the digit is tested separately.
    if (!header || !getRPC00B(frame, model) || model.success != 1)
        return false;
    double lon = 0, lat = 0;
    if (!invertRPC(model, 0.5, header->rows - 1.5, kGroundPointTolerance, kGroundPointSteps, lon, lat))
        return false;
    longitude = lon;
    latitude = lat;
    // The inversion fixes normalised height at 0, which is the height offset itself.
    height = model.heightOffset;
    return true;
}

// ICHIPB is read at fixed places up to its 224th byte: a shorter record is refused.
bool NITFDataSet::getICHIPB(int frame, NITFICHIPB& out) const
{
    const NITFImageHeader* header = imageHeader(frame);
    int length = 0;
    const unsigned char* data = header && header->valid ? findExtension(*header, "ICHIPB", length) : nullptr;
    if (!data || length < NITFICHIPB::kBytes)
        return false;
    const NITFFieldReader fields(data, length);
    out.transformFlag = static_cast<int>(fields.number(0, 2));
    // With a nonzero flag the call succeeds but sets nothing else, so callers must test
    // transformFlag before using the other members.
    if (out.transformFlag != 0) {
        Imbra::writeDebugLine("Chip is already de-warpped?");
        return true;
    }
    out.scaleFactor = fields.real(2, 10);
    out.anamorphicCorrection = static_cast<int>(fields.number(12, 2));
    out.scanBlock = static_cast<int>(fields.number(14, 2));
    for (int k = 0; k < 16; ++k)
        out.corners[k] = fields.real(16 + 12 * k, 12);
    out.fullImageRows = static_cast<int>(fields.number(208, 8));
    out.fullImageColumns = static_cast<int>(fields.number(216, 8));
    return true;
}

// The tagged record extensions an image carries: USE00A and STDIDC as name
// lists, the RPC00B model with its ground point, and ICHIPB.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFExtensions.h"
#include "tests/codecs/geo/nitf/NitfTestSupport.h"

using namespace nitf_test;

namespace {

// Wraps tagged records in small one-image NITF files, opens each as a data set and compares the
// decoded fields with the text that went in. The record readers accept a record only at its exact
// length, so the tests assert the length they built and then try sizes one byte off. dataSetWith
// rewrites the same file and replaces dataSet_, so a reference it returned dangles after the next
// call.
class NitfExtensionTest : public NitfTest {
protected:
    // The pixel data must grow with rows: it is rows * 8 bytes, so 160 for 20 rows. A record can
    // travel in either of two header fields, udid or ixshd.
    NITFDataSet& dataSetWith(const std::string& udid, const std::string& ixshd = "", int rows = 8)
    {
        NitfImage image;
        image.rows = rows;
        image.data = Bytes(size_t(rows) * 8, 1);
        image.udid = udid;
        image.ixshd = ixshd;
        NitfFile file;
        file.images.push_back(image);
        dataSet_ = std::make_unique<NITFDataSet>(fileSpec(fixture("tre.ntf", file)));
        return *dataSet_;
    }
    std::unique_ptr<NITFDataSet> dataSet_;
};

TEST_F(NitfExtensionTest, Use00AAndStdidcListsNeedTheirExactLength)
{
    // The first three fields take 3 + 6 + 5 = 14 characters, padding runs up to 97, and two
    // five-character fields end the record at 107.
    std::string use00a = padded("270", 3) + padded("0.5", 6) + padded("255", 5);
    use00a = padded(use00a, 97) + "045.5" + "123.4";
    ASSERT_EQ(use00a.size(), 107u);
    std::optional<StringList> list = dataSetWith(tre("USE00A", use00a)).getUSE00A(0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 11u);
    EXPECT_EQ(listFetchValue(*list, "NITF_USE00A_ANGLE_TO_NORTH"), "270");
    EXPECT_EQ(listFetchValue(*list, "NITF_USE00A_MEAN_GSD"), "0.5");
    EXPECT_EQ(listFetchValue(*list, "NITF_USE00A_SUN_AZ"), "123.4");
    // The text already has 107 characters, so padded has to cut for 106 and fill for 108.
    for (size_t length : {106u, 108u})
        EXPECT_FALSE(dataSetWith(tre("USE00A", padded(use00a, length))).getUSE00A(0)) << length;
    // An image without the record and an image index past the only image both give an empty
    // result, not an error.
    EXPECT_FALSE(dataSetWith("").getUSE00A(0));
    EXPECT_FALSE(dataSetWith(tre("USE00A", use00a)).getUSE00A(1));

    // The location starts at offset 65 and is 11 wide; 13 more characters complete the 89. The
    // expected value has its trailing blanks removed.
    const std::string stdidc = padded("20240102030405MISSION", 65) + "LOCATION   " + padded("", 13);
    ASSERT_EQ(stdidc.size(), 89u);
    list = dataSetWith(tre("STDIDC", stdidc)).getSTDIDC(0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 15u);
    EXPECT_EQ(listFetchValue(*list, "NITF_STDIDC_ACQUISITION_DATE"), "20240102030405");
    EXPECT_EQ(listFetchValue(*list, "NITF_STDIDC_MISSION"), "MISSION");
    EXPECT_EQ(listFetchValue(*list, "NITF_STDIDC_LOCATION"), "LOCATION");
    EXPECT_FALSE(dataSetWith(tre("STDIDC", stdidc + " ")).getSTDIDC(0));
}

TEST_F(NitfExtensionTest, RpcModelsAndTheirGroundPoint)
{
    // Samples follow longitude and lines latitude one to one.
    const std::string identity = rpc00b('1', {0, 0, 1}, {1}, {0, 1}, {1}, kUnitOffsets);
    ASSERT_EQ(identity.size(), 1041u);
    // This record goes in through ixshd, the later ones through udid. With 20 rows the expected
    // latitude is 18.5, which is rows - 1.5, so the row count matters here.
    NITFDataSet& found = dataSetWith("", tre("RPC00B", identity), 20);
    NITFRPC00B model;
    ASSERT_TRUE(found.getRPC00B(0, model));
    EXPECT_EQ(model.success, 1);
    EXPECT_DOUBLE_EQ(model.heightOffset, 12);
    EXPECT_DOUBLE_EQ(model.lineNumerator[2], 1);
    EXPECT_DOUBLE_EQ(model.sampleNumerator[1], 1);
    double longitude = 0, latitude = 0, height = 0;
    ASSERT_TRUE(found.rpcGroundPoint(0, longitude, latitude, height));
    EXPECT_NEAR(longitude, 0.5, 1e-9);
    EXPECT_NEAR(latitude, 18.5, 1e-9);
    EXPECT_DOUBLE_EQ(height, 12);

    // A model that is not populated is still read, but gives no point.
    {
        // The collector must exist before the data set is opened and read, or the message would be
        // missed.
        DebugLines debug;
        NITFDataSet& empty = dataSetWith(tre("RPC00B", rpc00b('0', {0, 0, 1}, {1}, {0, 1}, {1}, kUnitOffsets)));
        ASSERT_TRUE(empty.getRPC00B(0, model));
        EXPECT_EQ(model.success, 0);
        EXPECT_DOUBLE_EQ(model.lineNumerator[2], 1);
        EXPECT_EQ(debug.lines, std::vector<std::string>{"RPC Extension not Populated!"});
        EXPECT_FALSE(empty.rpcGroundPoint(0, longitude, latitude, height));
    }

    // A model whose Jacobian is zero has no point; a short record is refused.
    EXPECT_FALSE(dataSetWith(tre("RPC00B", rpc00b('1', {1}, {1}, {1}, {1}, kUnitOffsets)))
                     .rpcGroundPoint(0, longitude, latitude, height));
    EXPECT_FALSE(dataSetWith(tre("RPC00B", identity.substr(0, 1040))).getRPC00B(0, model));
    EXPECT_EQ(model.success, 0);

    // A quadratic model converges in a few Newton steps.
    const std::string curved = rpc00b('1', {0.01, 0.02, 0.9, 0, 0.05, 0, 0, 0.01, 0.03}, {1, 0.01},
                                      {0.02, 0.95, 0.01, 0, 0.04, 0, 0, 0.02}, {1, 0, 0.02}, kUnitOffsets);
    NITFRPC00B curvedModel;
    ASSERT_TRUE(dataSetWith(tre("RPC00B", curved)).getRPC00B(0, curvedModel));
    ASSERT_TRUE(invertRPC(curvedModel, 0.5, 0.25, 1e-12, 50, longitude, latitude));
    auto evaluate = [&](const double* numerator, const double* denominator) {
        const double l = longitude, p = latitude;
        // Terms with height stay 0 because the model is solved at its own height offset. Longitude
        // and latitude go in unscaled, which needs zero offsets and unit scales. The sample
        // numerator thus reads 0.02 + 0.95l + 0.01p + 0.04lp + 0.02l².
        const double terms[20] = {1, l, p, 0, l * p, 0, 0, l * l, p * p, 0, 0, l * l * l, l * p * p, 0, l * l * p, p * p * p};
        double n = 0, d = 0;
        for (int k = 0; k < 20; ++k) {
            n += numerator[k] * terms[k];
            d += denominator[k] * terms[k];
        }
        return n / d;
    };
    EXPECT_NEAR(evaluate(curvedModel.sampleNumerator, curvedModel.sampleDenominator), 0.5, 1e-9);
    EXPECT_NEAR(evaluate(curvedModel.lineNumerator, curvedModel.lineDenominator), 0.25, 1e-9);
}

TEST_F(NitfExtensionTest, ChipRecords)
{
    // The length adds up as 2 + 10 + 2 + 2 = 16, then 16 corners of 12 make 208, and two sizes of
    // 8 make 224.
    std::string ichipb = "00" + padded("1.25", 10) + "01" + "03";
    for (int k = 0; k < 16; ++k)
        ichipb += padded(std::to_string(k * 10) + ".5", 12);
    ichipb += "00001000" "00002000";
    ASSERT_EQ(ichipb.size(), 224u);
    NITFICHIPB chip;
    ASSERT_TRUE(dataSetWith(tre("ICHIPB", ichipb)).getICHIPB(0, chip));
    EXPECT_EQ(chip.transformFlag, 0);
    EXPECT_DOUBLE_EQ(chip.scaleFactor, 1.25);
    EXPECT_EQ(chip.anamorphicCorrection, 1);
    EXPECT_EQ(chip.scanBlock, 3);
    EXPECT_DOUBLE_EQ(chip.corners[15], 150.5);
    EXPECT_EQ(chip.fullImageRows, 1000);
    EXPECT_EQ(chip.fullImageColumns, 2000);

    EXPECT_FALSE(dataSetWith(tre("ICHIPB", ichipb.substr(0, 223))).getICHIPB(0, chip));
    DebugLines debug;
    NITFICHIPB warped;
    // Only the flag changes, so the length stays valid. A separate NITFICHIPB keeps the 1.25 read
    // earlier from hiding that the scale is reported as 0.
    ASSERT_TRUE(dataSetWith(tre("ICHIPB", "01" + ichipb.substr(2))).getICHIPB(0, warped));
    EXPECT_EQ(warped.transformFlag, 1);
    EXPECT_DOUBLE_EQ(warped.scaleFactor, 0);
    EXPECT_EQ(debug.lines, std::vector<std::string>{"Chip is already de-warpped?"});
}

} // namespace

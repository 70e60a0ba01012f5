/*
 * Checks the CALS header as a block of 16 fixed records of 128 bytes, and the property objects
 * that expose part of it. Typed setters format a record and getters parse it back, while the tests
 * also write raw records to see how the parser treats odd spacing, missing parts and huge numbers.
 * Properties are created from the header as separate objects, and changes reach it only when a
 * property is handed to setCalsHeaderProperty. A refused change must leave the header as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "codecs/tiff/CalsHeader.h"
#include "codecs/tiff/CalsProperty.h"
#include "imbra/core/TextConversion.h"

using namespace Imbra;

namespace {

// Returns all 128 bytes including the padding, so a comparison also catches leftovers behind a
// shorter value.
std::string record(const CalsHeader& header, int index)
{
    return std::string(reinterpret_cast<const char*>(header.data()) + index * CalsHeader::RecordBytes,
                       CalsHeader::RecordBytes);
}

std::string padded(const std::string& text) { return text + std::string(128 - text.size(), ' '); }

// Goes around the setters to place text they would not produce. Padding to the full record wipes
// whatever stood there before.
void putRecord(CalsHeader& header, int index, const std::string& text)
{
    const std::string bytes = padded(text);
    std::memcpy(header.data() + index * CalsHeader::RecordBytes, bytes.data(), 128);
}

// The marker text makes a null pointer or a property of another type fail as an ordinary
// comparison, not as a crash.
std::string propertyText(const FormatCodecPropertyInterface* p)
{
    const CalsStringProperty* text = dynamic_cast<const CalsStringProperty*>(p);
    return text ? text->text() : std::string("<not text>");
}

} // namespace

TEST(CalsHeaderTest, FreshHeaderHoldsTheConstructionValuesRecordByRecord)
{
    const CalsHeader header;
    const char* const expected[11] = {
        "srcdocid: NONE", "dstdocid: NONE", "txtfilid: NONE", "figid: NONE", "srcgph: NONE", "doccls: NONE",
        "rtype: 1", "rorient: 000, 270", "rpelcnt: 000001, 000001", "rdensty: 0300", "notes: NONE"};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(record(header, i), padded(expected[i])) << "record " << i;
    // The last five records have no field and must be blank, not zero.
    for (int i = 11; i < 16; ++i)
        EXPECT_EQ(record(header, i), std::string(128, ' ')) << "record " << i;
}

// Accepted values must appear in their exact record format with leading zeros, and refused ones
// must not change a single byte of the header.
TEST(CalsHeaderTest, SettersFormatTheirRecordsAndRefuseWhatDoesNotFit)
{
    CalsHeader header;
    EXPECT_TRUE(header.setText(CalsHeader::Notes, "x"));
    EXPECT_EQ(record(header, CalsHeader::Notes), padded("notes: x"));
    EXPECT_TRUE(header.setPelCount(1728, 2200));
    EXPECT_EQ(record(header, CalsHeader::PelCount), padded("rpelcnt: 001728, 002200"));
    EXPECT_TRUE(header.setDensity(200));
    EXPECT_EQ(record(header, CalsHeader::Density), padded("rdensty: 0200"));
    EXPECT_TRUE(header.setOrientation(90, 270));
    EXPECT_EQ(record(header, CalsHeader::RasterOrientation), padded("rorient: 090, 270"));

    // "srcdocid: " leaves 117 characters for the value before byte 127.
    EXPECT_TRUE(header.setText(CalsHeader::SourceDocumentId, std::string(117, 'a')));
    EXPECT_EQ(header.text(CalsHeader::SourceDocumentId), std::string(117, 'a'));
    // A snapshot of all 2048 bytes, so that a refused setter spilling into a neighbouring record
    // is noticed too.
    const std::string before = std::string(reinterpret_cast<const char*>(header.data()), CalsHeader::HeaderBytes);
    EXPECT_FALSE(header.setText(CalsHeader::SourceDocumentId, std::string(118, 'b')));
    EXPECT_FALSE(header.setText(CalsHeader::DestinationDocumentId, std::string(400, 'c')));
    // The raster type is not open to setText, whatever the value.
    EXPECT_FALSE(header.setText(CalsHeader::RasterType, "2"));
    // 1000000 needs seven digits where the record has six, and the density 10000 below needs five
    // where it has four.
    EXPECT_FALSE(header.setPelCount(1000000, 5));
    EXPECT_FALSE(header.setPelCount(5, -1));
    EXPECT_FALSE(header.setDensity(10000));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data()), CalsHeader::HeaderBytes), before);
}

// Parsing tolerates missing or extra blanks and never fails: a number that is absent or unreadable
// is 0, and a missing value is an empty text.
TEST(CalsHeaderTest, ValuesAndNumbersAreReadInsideTheirRecord)
{
    CalsHeader header;
    putRecord(header, CalsHeader::PelCount, "rpelcnt:   1728,2200");
    int columns = 0, rows = 0;
    header.pelCount(columns, rows);
    EXPECT_EQ(columns, 1728);
    EXPECT_EQ(rows, 2200);

    putRecord(header, CalsHeader::Notes, "notes:");
    EXPECT_EQ(header.text(CalsHeader::Notes), "");
    putRecord(header, CalsHeader::FigureId, "figid:   two words  ");
    EXPECT_EQ(header.text(CalsHeader::FigureId), "two words");

    // No comma in "rpelcnt:": the comma of the next record is not looked at.
    putRecord(header, CalsHeader::PelCount, "rpelcnt: -12");
    // Puts a comma and a number directly behind the pel count record. A parser running on would
    // report 7 rows instead of 0.
    putRecord(header, CalsHeader::Density, "rdensty: 5, 7");
    header.pelCount(columns, rows);
    EXPECT_EQ(columns, -12);
    EXPECT_EQ(rows, 0);

    putRecord(header, CalsHeader::RasterOrientation, "rorient: 99999999999999999999, x");
    int pelPath = 0, progression = 0;
    header.orientation(pelPath, progression);
    // A number too large for an int stops at the largest int and does not wrap around.
    EXPECT_EQ(pelPath, 2147483647);
    EXPECT_EQ(progression, 0);

    // A record without a colon has no value.
    putRecord(header, CalsHeader::Density, "garbage");
    EXPECT_EQ(header.density(), 0);
}

// The order of the set is fixed: seven text records as they stand in the header, then the density,
// although its record comes before the notes.
TEST(CalsHeaderTest, PropertySetNamesTheTextRecordsAndTheDensity)
{
    CalsHeader header;
    header.setText(CalsHeader::FigureId, "fig 7");
    header.setDensity(400);
    std::unique_ptr<CalsPropertySetIterator> set(new CalsPropertySetIterator(header, 8));
    ASSERT_EQ(set->count(), 8);
    const char* names[] = {"srcdocid:", "dstdocid:", "txtfilid:", "figid:", "srcgph:", "doccls:", "notes:", "rdensty:"};
    int i = 0;
    for (set->start(); !set->isDone(); set->next(), ++i) {
        const FormatCodecPropertyInterface* p = set->current();
        EXPECT_EQ(utf8Text(*p->name()), names[i]);
        // The flag is set for the density alone, which is the last entry at index 7.
        EXPECT_EQ(p->firstFlag(), i == 7);
        EXPECT_EQ(p->firstAttribute(), 2);
        if (i < 7) {
            EXPECT_EQ(propertyText(p), i == 3 ? "fig 7" : "NONE");
        }
    }
    // The loop above left the iterator at its end, so it is restarted and moved seven steps to the
    // density.
    set->start();
    for (int k = 0; k < 7; ++k)
        set->next();
    const CalsDensityProperty* density = dynamic_cast<const CalsDensityProperty*>(set->current());
    ASSERT_NE(density, nullptr);
    double x = 0, y = 0;
    density->getDensity(x, y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 400);
    // The default stays 200 when the header holds 400.
    density->getDefaultDensity(x, y);
    EXPECT_EQ(x, 200);
}

// Lookups return new objects that the caller owns, or null for records that cannot be set as
// properties, such as the raster type and the pel count.
TEST(CalsHeaderTest, LookupsAndTheSetterCoverOnlyTheSettableRecords)
{
    CalsHeader header;
    EXPECT_EQ(newCalsPropertyByName(header, AsciiStringBuffer("rtype:")), nullptr);
    EXPECT_EQ(newCalsPropertyByName(header, AsciiStringBuffer("rpelcnt:")), nullptr);
    std::unique_ptr<FormatCodecPropertyInterface> byUtf16(newCalsPropertyByName(header, utf16Buffer("doccls:")));
    EXPECT_EQ(propertyText(byUtf16.get()), "NONE");
    std::unique_ptr<FormatCodecPropertyInterface> density(newCalsPropertyByName(header, AsciiStringBuffer("rdensty:")));
    ASSERT_NE(dynamic_cast<CalsDensityProperty*>(density.get()), nullptr);
    // Unlike the density in the property set, one looked up by name does not have the flag set.
    EXPECT_FALSE(density->firstFlag());
    EXPECT_EQ(newCalsPropertyById(header, FormatCodecPropertyInterface::CorrelationProperty), nullptr);
    std::unique_ptr<FormatCodecPropertyInterface> byId(
        newCalsPropertyById(header, FormatCodecPropertyInterface::DensityProperty));
    ASSERT_NE(byId, nullptr);

    // The property object itself can be built, but the header refuses it and keeps its type 1.
    CalsStringProperty type("rtype:", 1108, "2");
    EXPECT_FALSE(setCalsHeaderProperty(header, &type));
    EXPECT_EQ(header.rasterType(), 1);

    CalsStringProperty source("srcdocid:", 1108, "");
    EXPECT_TRUE(source.setValue(AsciiStringBuffer("drawing 12")));
    // An empty value, a wide string and 200 characters are each refused, and "drawing 12" from the
    // accepted call is what reaches the header below.
    EXPECT_FALSE(source.setValue(AsciiStringBuffer("")));
    EXPECT_FALSE(source.setValue(utf16Buffer("wide text")));
    EXPECT_FALSE(source.setValue(AsciiStringBuffer(std::string(200, 'z').c_str())));
    EXPECT_TRUE(setCalsHeaderProperty(header, &source));
    EXPECT_EQ(header.text(CalsHeader::SourceDocumentId), "drawing 12");

    // A value the property holds but the record cannot: refused, record kept.
    CalsStringProperty longSource("srcdocid:", 1108, "");
    // The property accepts 120 characters, but the record has room for 117, so the second limit is
    // found only when the header is set.
    EXPECT_TRUE(longSource.setValue(AsciiStringBuffer(std::string(120, 'q').c_str())));
    EXPECT_FALSE(setCalsHeaderProperty(header, &longSource));
    EXPECT_EQ(header.text(CalsHeader::SourceDocumentId), "drawing 12");

    CalsDensityProperty dpi(200, 200, CalsDensityProperty::MessageName, false);
    // The record holds one whole number for both axes, so unequal or fractional densities are
    // refused, and so is a change of unit.
    EXPECT_FALSE(dpi.setDensity(200, 300));
    EXPECT_FALSE(dpi.setDensity(150.5, 150.5));
    EXPECT_FALSE(dpi.setUnit(1));
    EXPECT_TRUE(dpi.setDensity(600, 600));
    EXPECT_TRUE(setCalsHeaderProperty(header, &dpi));
    EXPECT_EQ(header.density(), 600);

    header.reset();
    EXPECT_EQ(header.text(CalsHeader::SourceDocumentId), "NONE");
    EXPECT_EQ(header.density(), 200);
}

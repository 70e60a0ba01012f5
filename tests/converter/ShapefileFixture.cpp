/*
 * Writes the .shp geometry first and closes it, then, if fields were given, a .dbf whose rows
 * follow the order of the records. A failed create is a fatal gtest failure, which returns from
 * this helper alone, so the calling test runs on.
 */
#include "ShapefileFixture.h"

#include <gtest/gtest.h>

void WriteShapefile(const std::string& base, int type, const std::vector<TestShape>& shapes,
                    const std::vector<TestField>& fields, const std::vector<TestRecord>& records,
                    const char* languageDriver)
{
    SHPHandle shp = SHPCreate((base + ".shp").c_str(), type);
    ASSERT_NE(shp, nullptr);
    for (const TestShape& s : shapes) {
        const int n = static_cast<int>(s.xy.size() / 2);
        std::vector<double> x(n), y(n), z(n, 0.0);
        for (int i = 0; i < n; ++i) {
            x[i] = s.xy[2 * i];
            y[i] = s.xy[2 * i + 1];
            // A non-empty z needs one value per point, since it is indexed up to n.
            if (!s.z.empty())
                z[i] = s.z[i];
        }
        std::vector<int> starts = s.partStarts;
        SHPObject* o =
            SHPCreateObject(s.type, -1, static_cast<int>(starts.size()), starts.empty() ? nullptr : starts.data(),
                            nullptr, n, x.data(), y.data(), z.data(), nullptr);
        // Index -1 appends, so the shapes keep the order of the vector.
        SHPWriteObject(shp, -1, o);
        SHPDestroyObject(o);
    }
    SHPClose(shp);
    if (fields.empty())
        return;
    DBFHandle dbf =
        languageDriver ? DBFCreateEx((base + ".dbf").c_str(), languageDriver) : DBFCreate((base + ".dbf").c_str());
    ASSERT_NE(dbf, nullptr);
    // Dates take the native type D with a fixed width of 8; the field's own width and decimals are
    // not used for them.
    for (const TestField& f : fields)
        if (f.type == FTDate)
            DBFAddNativeFieldType(dbf, f.name, 'D', 8, 0);
        else
            DBFAddField(dbf, f.name, f.type, f.width, f.decimals);
    for (size_t r = 0; r < records.size(); ++r)
        for (size_t f = 0; f < fields.size(); ++f) {
            const int row = static_cast<int>(r), col = static_cast<int>(f);
            // Indexed by column without a check, so a record needs an entry for each field.
            const std::optional<std::string>& v = records[r][f];
            if (!v)
                DBFWriteNULLAttribute(dbf, row, col);
            else if (fields[f].type == FTLogical)
                DBFWriteLogicalAttribute(dbf, row, col, (*v)[0]);
            else
                DBFWriteAttributeDirectly(dbf, row, col, const_cast<char*>(v->c_str()));
        }
    DBFClose(dbf);
}

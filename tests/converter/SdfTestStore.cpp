/*
 * Turns well-known text into FGF geometry and back, and creates, fills and reads SDF stores
 * through FDO commands. On the way in, WktParser builds a geometry that FgfFromText encodes and
 * InsertSdfFeature stores; on the way out, ReadFeatures passes the stored bytes through
 * DescribeFgf to DescribeGeometry. Both directions share one notation, so a test can compare
 * geometries as strings. Functions that return a raw FDO pointer hand their reference to the
 * caller, who puts it in an FdoPtr.
 */
#include "SdfTestStore.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "platform/fdo/FdoFgfGeometryFactory.h"
#include "platform/fdo/FdoStringUtility.h"

namespace {

std::string Number(double v)
{
    // Seventeen significant digits tell any two doubles apart, so equal text means equal values.
    // Whole numbers stay short (2.0 gives 2), but 0.1 gives 0.10000000000000001, so expected
    // strings are easiest with values that are exact in binary, such as 8.5.
    std::ostringstream out;
    out.precision(17);
    out << v;
    return out.str();
}

std::string Positions(FdoPositionSequence* sequence)
{
    std::string out = "(";
    // The ordinates are one flat list taken two at a time, so the sequence must hold x and y
    // alone: 0, 0, 1, 1 becomes (0 0,1 1).
    const auto& o = sequence->Ordinates();
    for (std::size_t i = 0; i < o.size(); i += 2)
        out += (i ? "," : "") + Number(o[i]) + " " + Number(o[i + 1]);
    return out + ")";
}

// Writes the rings without the keyword, exterior first, so that POLYGON and MULTIPOLYGON can share
// it.
std::string PolygonBody(FdoIPolygon* polygon)
{
    FdoPtr<FdoILinearRing> exterior = polygon->GetExteriorRing();
    std::string out = "(" + Positions(exterior);
    for (FdoInt32 i = 0; i < polygon->GetInteriorRingCount(); ++i) {
        FdoPtr<FdoILinearRing> ring = polygon->GetInteriorRing(i);
        out += "," + Positions(ring);
    }
    return out + ")";
}

// A small parser of well-known text for the geometries the tests use.
class WktParser {
public:
    explicit WktParser(const std::string& text) : m_text(text) {}

    // Reads the keyword, then follows the grammar from left to right, with m_pos as the one piece
    // of state that moves. Keywords match in upper case only, and an unknown or absent one throws.
    // The caller owns the returned reference.
    FdoIGeometry* Geometry()
    {
        const std::string word = Word();
        FdoPtr<FdoFgfGeometryFactory> f = FdoFgfGeometryFactory::GetInstance();
        if (word == "POINT") {
            Expect('(');
            auto o = Pair();
            Expect(')');
            return f->CreatePoint(o.first, o.second);
        }
        if (word == "LINESTRING")
            return f->CreateLineString(Sequence());
        if (word == "POLYGON")
            return Polygon();
        if (word == "MULTIPOINT") {
            FdoPtr<FdoPointCollection> points = FdoPointCollection::Create();
            Expect('(');
            // Points carry their own parentheses here, as in ((1 2),(3 4)); the shorter form (1
            // 2,3 4) fails at the inner Expect. The do loop also means that an empty list is
            // refused.
            do {
                Expect('(');
                auto o = Pair();
                Expect(')');
                FdoPtr<FdoIPoint> p = f->CreatePoint(o.first, o.second);
                points->Add(p);
            } while (Accept(','));
            Expect(')');
            return f->CreateMultiPoint(points);
        }
        if (word == "MULTILINESTRING") {
            FdoPtr<FdoLineStringCollection> lines = FdoLineStringCollection::Create();
            Expect('(');
            do {
                FdoPtr<FdoILineString> line = f->CreateLineString(Sequence());
                lines->Add(line);
            } while (Accept(','));
            Expect(')');
            return f->CreateMultiLineString(lines);
        }
        if (word == "MULTIPOLYGON") {
            FdoPtr<FdoPolygonCollection> polygons = FdoPolygonCollection::Create();
            Expect('(');
            do {
                // Polygon starts at the opening parenthesis of the ring list, which is why it
                // serves here as well as after the POLYGON keyword.
                FdoPtr<FdoIPolygon> p = Polygon();
                polygons->Add(p);
            } while (Accept(','));
            Expect(')');
            return f->CreateMultiPolygon(polygons);
        }
        throw std::runtime_error("unknown geometry " + word);
    }

private:
    void Skip()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == ' ')
            ++m_pos;
    }
    std::string Word()
    {
        Skip();
        std::string word;
        // The cast matters because isalpha is undefined for negative values, which a plain char
        // above 127 can have.
        while (m_pos < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[m_pos])))
            word += m_text[m_pos++];
        return word;
    }
    // Moves past the character only when it matches. The list loops depend on this: a comma is
    // consumed and the loop goes on, while a closing parenthesis stays in place for the Expect
    // that follows.
    bool Accept(char c)
    {
        Skip();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    void Expect(char c)
    {
        if (!Accept(c))
            throw std::runtime_error(std::string("expected ") + c + " in " + m_text);
    }
    double Value()
    {
        Skip();
        std::size_t used = 0;
        // stod reports how many characters it used, and m_pos moves by that number, so "10 -2"
        // read from its start leaves the position at the space. Text that does not begin with a
        // number makes stod throw.
        const double v = std::stod(m_text.substr(m_pos), &used);
        m_pos += used;
        return v;
    }
    std::pair<double, double> Pair()
    {
        // The order of the two reads matters, since each Value call moves the position: x has to
        // be taken first.
        const double x = Value();
        return {x, Value()};
    }
    // Returns the positions flattened, the form that the factory's line and ring calls take: (10
    // -2,12 8.5) becomes 10, -2, 12, 8.5.
    std::vector<double> Sequence()
    {
        std::vector<double> o;
        Expect('(');
        do {
            auto p = Pair();
            o.push_back(p.first);
            o.push_back(p.second);
        } while (Accept(','));
        Expect(')');
        return o;
    }
    FdoIPolygon* Polygon()
    {
        FdoPtr<FdoFgfGeometryFactory> f = FdoFgfGeometryFactory::GetInstance();
        Expect('(');
        // The first ring is taken as the exterior and those after a comma as interiors, by
        // position alone; the direction of the vertices is not looked at.
        FdoPtr<FdoILinearRing> exterior = f->CreateLinearRing(Sequence());
        FdoPtr<FdoLinearRingCollection> interiors = FdoLinearRingCollection::Create();
        while (Accept(',')) {
            FdoPtr<FdoILinearRing> ring = f->CreateLinearRing(Sequence());
            interiors->Add(ring);
        }
        Expect(')');
        return f->CreatePolygon(exterior, interiors);
    }

    // A copy, so the parser does not depend on how long the caller's string lives.
    std::string m_text;
    std::size_t m_pos = 0;
};

}  // namespace

std::string DescribeGeometry(FdoIGeometry* g)
{
    // The derived type decides which cast is valid, so the two must agree in each case. The text
    // has the form that WktParser reads, with no space after commas, and expected strings in tests
    // have to follow it exactly.
    switch (g->GetDerivedType()) {
    case FdoGeometryType_Point: {
        auto* p = static_cast<FdoIPoint*>(g);
        return "POINT (" + Number(p->GetX()) + " " + Number(p->GetY()) + ")";
    }
    case FdoGeometryType_LineString:
        return "LINESTRING " + Positions(static_cast<FdoILineString*>(g));
    case FdoGeometryType_Polygon:
        return "POLYGON " + PolygonBody(static_cast<FdoIPolygon*>(g));
    case FdoGeometryType_MultiPoint: {
        auto* m = static_cast<FdoIMultiPoint*>(g);
        std::string out = "MULTIPOINT (";
        for (FdoInt32 i = 0; i < m->GetCount(); ++i) {
            FdoPtr<FdoIPoint> p = m->GetItem(i);
            out += (i ? ",(" : "(") + Number(p->GetX()) + " " + Number(p->GetY()) + ")";
        }
        return out + ")";
    }
    case FdoGeometryType_MultiLineString: {
        auto* m = static_cast<FdoIMultiLineString*>(g);
        std::string out = "MULTILINESTRING (";
        for (FdoInt32 i = 0; i < m->GetCount(); ++i) {
            FdoPtr<FdoILineString> line = m->GetItem(i);
            out += (i ? "," : "") + Positions(line);
        }
        return out + ")";
    }
    case FdoGeometryType_MultiPolygon: {
        auto* m = static_cast<FdoIMultiPolygon*>(g);
        std::string out = "MULTIPOLYGON (";
        for (FdoInt32 i = 0; i < m->GetCount(); ++i) {
            FdoPtr<FdoIPolygon> p = m->GetItem(i);
            out += (i ? "," : "") + PolygonBody(p);
        }
        return out + ")";
    }
    default:
        // A kind not listed above gives a question mark instead of an exception, so it shows up as
        // a mismatch in the comparing test.
        return "?";
    }
}

std::string DescribeFgf(FdoByteArray* fgf)
{
    FdoPtr<FdoFgfGeometryFactory> f = FdoFgfGeometryFactory::GetInstance();
    FdoPtr<FdoIGeometry> g = f->CreateGeometryFromFgf(fgf);
    return DescribeGeometry(g);
}

FdoByteArray* FgfFromText(const std::string& wkt)
{
    // The geometry is a step on the way and is released on return; the byte array is what the
    // caller receives and owns.
    FdoPtr<FdoIGeometry> g = WktParser(wkt).Geometry();
    FdoPtr<FdoFgfGeometryFactory> f = FdoFgfGeometryFactory::GetInstance();
    return f->GetFgf(g);
}

FdoIConnection* OpenTestStore(const std::string& path)
{
    FdoPtr<FdoIConnectionManager> manager = FdoFeatureAccessManager::GetConnectionManager();
    FdoPtr<FdoIConnection> connection = manager->CreateConnection(u"OSGeo.SDF");
    connection->SetConnectionString((u"File=" + FdoStringUtility::Utf8ToUtf16(path)).c_str());
    connection->Open();
    // Detach gives up the holder's reference without releasing it, so the connection outlives this
    // function. If Open throws, the holder still releases the connection.
    return connection.Detach();
}

FdoIConnection* CreateTestStore(const std::string& path, FdoFeatureSchema* schema)
{
    {
        // This first connection is never opened. It serves to issue the command that creates the
        // file, and the block releases it before OpenTestStore opens the same path.
        FdoPtr<FdoIConnectionManager> manager = FdoFeatureAccessManager::GetConnectionManager();
        FdoPtr<FdoIConnection> connection = manager->CreateConnection(u"OSGeo.SDF");
        FdoPtr<FdoICreateDataStore> create =
            static_cast<FdoICreateDataStore*>(connection->CreateCommand(FdoCommandType_CreateDataStore));
        FdoPtr<FdoIDataStorePropertyDictionary> properties = create->GetDataStoreProperties();
        properties->SetProperty(u"File", FdoStringUtility::Utf8ToUtf16(path).c_str());
        create->Execute();
    }
    FdoPtr<FdoIConnection> connection = OpenTestStore(path);
    // The store gets its spatial context, named test, before the schema is applied, so a store
    // from this function has a context even while it holds no features.
    FdoPtr<FdoICreateSpatialContext> context =
        static_cast<FdoICreateSpatialContext*>(connection->CreateCommand(FdoCommandType_CreateSpatialContext));
    context->SetName(u"test");
    context->Execute();
    FdoPtr<FdoIApplySchema> apply = static_cast<FdoIApplySchema*>(connection->CreateCommand(FdoCommandType_ApplySchema));
    apply->SetFeatureSchema(schema);
    apply->Execute();
    return connection.Detach();
}

// The property names are fixed, so the class must have Name, Key, Url and Data. An empty string
// argument is passed on as an empty string value, not left out, and bad well-known text throws
// before the insert runs.
void InsertSdfFeature(FdoIConnection* connection, const std::u16string& className, const std::string& name,
                      const std::string& key, const std::string& url, const std::string& wkt)
{
    FdoPtr<FdoIInsert> insert = static_cast<FdoIInsert*>(connection->CreateCommand(FdoCommandType_Insert));
    insert->SetFeatureClassName(className.c_str());
    FdoPtr<FdoPropertyValueCollection> values = insert->GetPropertyValues();
    // The table holds pointers to the arguments, which stay valid for the whole call, so no text
    // is copied to build it.
    const std::pair<const FdoString*, const std::string*> texts[] = {{u"Name", &name}, {u"Key", &key}, {u"Url", &url}};
    for (const auto& t : texts) {
        FdoPtr<FdoStringValue> v = FdoStringValue::Create(FdoStringUtility::Utf8ToUtf16(*t.second).c_str());
        FdoPtr<FdoPropertyValue> pv = FdoPropertyValue::Create(t.first, v);
        values->Add(pv);
    }
    FdoPtr<FdoByteArray> fgf = FgfFromText(wkt);
    FdoPtr<FdoGeometryValue> g = FdoGeometryValue::Create(fgf);
    FdoPtr<FdoPropertyValue> pv = FdoPropertyValue::Create(u"Data", g);
    values->Add(pv);
    // Execute returns a reader even for an insert; nothing is read from it, but it is closed
    // before the function returns.
    FdoPtr<FdoIFeatureReader> reader = insert->Execute();
    reader->Close();
}

std::vector<StoredFeature> ReadFeatures(FdoIConnection* connection, const std::u16string& className,
                                        const std::vector<std::u16string>& stringProperties,
                                        const std::u16string& geometryProperty)
{
    FdoPtr<FdoISelect> select = static_cast<FdoISelect*>(connection->CreateCommand(FdoCommandType_Select));
    select->SetFeatureClassName(className.c_str());
    FdoPtr<FdoIFeatureReader> reader = select->Execute();
    std::vector<StoredFeature> features;
    while (reader->ReadNext()) {
        StoredFeature feature;
        for (const auto& name : stringProperties) {
            // Indexing the map creates the entry before the null test, so a null property is
            // present without a value, and a test can tell it from a property that was not asked
            // for.
            auto& slot = feature.strings[FdoStringUtility::Utf16ToUtf8(name)];
            if (!reader->IsNull(name.c_str()))
                slot = FdoStringUtility::Utf16ToUtf8(reader->GetString(name.c_str()));
        }
        // A null geometry leaves the string empty, which differs from any text that
        // DescribeGeometry returns.
        if (!reader->IsNull(geometryProperty.c_str())) {
            FdoPtr<FdoByteArray> fgf = reader->GetGeometry(geometryProperty.c_str());
            feature.geometry = DescribeFgf(fgf);
        }
        features.push_back(feature);
    }
    reader->Close();
    return features;
}

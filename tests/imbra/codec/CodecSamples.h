// What the codec contract feeds the codecs: the data models a writer may
// accept, rows of each with a known pattern, and each codec's small valid
// sample file.
//
// A codec's sample is the committed fixture tests/data/codec-samples/
// <registry>-<key>.<extension> (for example internal-13.dds) when there is
// one; otherwise a codec that writes files writes its own, of the first
// model of samplePreference it accepts. A read-only codec without a fixture
// has no sample. Writers that need a geo-reference get one (see
// geoReferenceWhenRequired). A format made of several files has a folder
// <registry>-<key> of them, only the files the format needs, so that each
// cut to nothing leaves no image of the format that decodes. The first of
// them in name order is the file the codec is given.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "imbra/codec/FileWriteDescriptor.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel10.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/RgbModel16i.h"
#include "imbra/image/RgbModel32f.h"
#include "imbra/image/RgbModel5b.h"
#include "imbra/image/RgbPaletteModel.h"
#include "imbra/image/WideGrayModels.h"
#include "tests/imbra/codec/RegisteredCodecs.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryRows.h"
#include "tests/support/RowReaders.h"

namespace lumora_test {

// One data model a writer may accept. Every byte of a pixel carries the bits
// of its mask (cycled over the pixel's bytes), so that samples stay below
// the bits used, palette indices inside the palette and floating-point
// samples finite.
struct ModelCase {
    const char* name;
    std::unique_ptr<Imbra::DataModel> (*make)();
    std::vector<unsigned char> mask;   // empty for one-bit rows
};

inline std::vector<Imbra::RgbColor> sixteenColours()
{
    std::vector<Imbra::RgbColor> colours;
    for (int i = 0; i < 16; ++i)
        colours.emplace_back(i * 16, 255 - i * 16, (i * 40) % 256);
    return colours;
}

template <class Model, class... Arguments>
std::unique_ptr<Imbra::DataModel> modelOf(Arguments... arguments)
{
    return std::unique_ptr<Imbra::DataModel>(new Model(arguments...));
}

inline std::unique_ptr<Imbra::DataModel> paletteOf(int bits)
{
    const std::vector<Imbra::RgbColor> colours = sixteenColours();
    return modelOf<Imbra::RgbPaletteModel>(bits, std::min(16, 1 << bits), colours.data());
}

// Gray levels of fewer than 8 bits in bytes.
inline std::unique_ptr<Imbra::DataModel> grayOf(int bits)
{
    using Imbra::DataModel;
    return modelOf<DataModel>(DataModel::KindGray, DataModel::UnsignedInteger, DataModel::EightBit, bits);
}

inline const std::vector<ModelCase>& modelCases()
{
    using Imbra::DataModel;
    static const std::vector<ModelCase> cases = {
        {"rgb24", [] { return modelOf<Imbra::RgbModel>(24); }, {0xFF, 0xFF, 0xFF, 0x00}},
        {"rgba32", [] { return modelOf<Imbra::RgbModel>(32); }, {0xFF}},
        {"bgr24", [] { return modelOf<Imbra::RgbModel>(false, int(DataModel::BlueFirst)); }, {0xFF, 0xFF, 0xFF, 0x00}},
        {"gray8", [] { return modelOf<Imbra::RgbGrayModel>(); }, {0xFF}},
        {"gray4", [] { return grayOf(4); }, {0x0F}},
        {"gray2", [] { return grayOf(2); }, {0x03}},
        {"palette8", [] { return paletteOf(8); }, {0x0F}},
        {"palette4", [] { return paletteOf(4); }, {0x0F}},
        {"palette2", [] { return paletteOf(2); }, {0x03}},
        {"palette1", [] { return paletteOf(1); }, {0x01}},
        {"bitonal", [] { return modelOf<Imbra::BitonalModel>(); }, {}},
        {"rgb5", [] { return modelOf<Imbra::RgbModel5b>(); }, {0xFF, 0x7F}},
        {"rgb10", [] { return modelOf<Imbra::RgbModel10>(); }, {0xFF, 0xFF, 0xFF, 0x3F}},
        {"rgb16i", [] { return modelOf<Imbra::RgbModel16i>(); }, {0xFF}},
        {"rgb16f", [] { return modelOf<Imbra::RgbModel16f>(); }, {0xFF, 0x3B}},
        {"rgb32f", [] { return modelOf<Imbra::RgbModel32f>(); }, {0xFF, 0xFF, 0x7F, 0x3F}},
        {"gray16i", [] { return modelOf<Imbra::RgbGrayModel16i>(); }, {0xFF}},
        {"gray16f", [] { return modelOf<Imbra::RgbGrayModel16f>(); }, {0xFF, 0x3B}},
        {"gray32f", [] { return modelOf<Imbra::RgbGrayModel32f>(); }, {0xFF, 0xFF, 0x7F, 0x3F}},
        {"data16", [] { return modelOf<DataModel>(DataModel::UnsignedInteger, DataModel::SixteenBit, 16); }, {0xFF}},
        {"data16s", [] { return modelOf<DataModel>(DataModel::SignedInteger, DataModel::SixteenBit, 16); }, {0xFF}},
        {"data32s", [] { return modelOf<DataModel>(DataModel::SignedInteger, DataModel::ThirtyTwoBit, 32); }, {0xFF}},
        {"data32f", [] { return modelOf<DataModel>(DataModel::Float, DataModel::ThirtyTwoBit, 32); },
         {0xFF, 0xFF, 0x7F, 0x3F}},
    };
    return cases;
}

// The models a writer's own sample is made of, most wanted first.
inline std::vector<std::string> samplePreference() { return {"rgb24", "gray8", "palette8", "bitonal", "data16"}; }

inline const ModelCase* modelCaseNamed(const std::string& name)
{
    for (const ModelCase& c : modelCases())
        if (name == c.name)
            return &c;
    return nullptr;
}

// The size of every written image: an odd width that fills no whole byte of
// one-bit pixels and no whole block of the block coders.
constexpr int kWrittenWidth = 13;
constexpr int kWrittenHeight = 6;

inline int pixelBytesOf(const Imbra::DataModel& model) { return Imbra::bitsPerPixelOf(model.dataType()) / 8; }

// Rows of the case's pattern: smooth gradients, so that a lossy coder keeps
// them close, with each byte cut to its mask; one-bit rows in stripes.
inline Rows patternRows(const ModelCase& c, const Imbra::DataModel& model, int width, int height)
{
    Rows rows;
    const int bytes = Imbra::rowBytes(width, model.dataType());
    const int pixelBytes = pixelBytesOf(model);
    for (int y = 0; y < height; ++y) {
        std::vector<unsigned char> row(static_cast<size_t>(bytes), 0);
        if (pixelBytes == 0) {
            for (int x = 0; x < width; ++x)
                if ((x + y) % 3 == 0 || x == width - 1)
                    row[x / 8] = static_cast<unsigned char>(row[x / 8] | (0x80 >> (x % 8)));
        } else {
            for (int x = 0; x < width; ++x)
                for (int b = 0; b < pixelBytes; ++b) {
                    const int value = x * 9 + y * 12 + (b % 4) * 40 + b / 4;
                    row[static_cast<size_t>(x * pixelBytes + b)] =
                        static_cast<unsigned char>(value & c.mask[static_cast<size_t>(b) % c.mask.size()]);
                }
        }
        rows.push_back(row);
    }
    return rows;
}

// A writer whose frame cannot write without a geo-reference (an elevation
// format) is given the one the frame offers, filled in: one-metre pixels
// from (500000, 0) in UTM zone 31 of WGS 84, with a citation.
inline void geoReferenceWhenRequired(Imbra::FileWriteDescriptor& writer)
{
    if (writer.requiredPropertiesSet())
        return;
    std::unique_ptr<Imbra::FormatCodecPropertyInterface> offered(
        writer.getProperty(Imbra::FormatCodecPropertyInterface::CorrelationProperty));
    auto* correlation = dynamic_cast<Imbra::FormatCodecCorrelation*>(offered.get());
    if (!correlation)
        return;
    correlation->setPosition(Imbra::Point3d(500000.0, 0.0, 0.0));
    correlation->setPixelSize(Imbra::Vector2d(1.0, 1.0));
    if (auto* geo = dynamic_cast<Imbra::FormatCodecGeoCorrelation*>(correlation)) {
        geo->setHorizontalCoordinateSystem(32631);
        geo->setCitation(Imbra::AsciiStringBuffer("CODEC CONTRACT"));
    }
    writer.setProperty(correlation);
}

// Writes the rows through the write descriptor, as the facade does; false
// when the codec refuses the model or the writing fails.
inline bool writeThroughDescriptor(const Imbra::ImageFormatCodec& codec, const std::string& path,
                                   const Imbra::DataModel& model, const Rows& rows, int width)
{
    Imbra::FileWriteDescriptor writer(&codec);
    if (!writer.setFileSpecifier(fileSpec(path)))
        return false;
    const Imbra::Size size(width, static_cast<int>(rows.size()));
    writer.createImageFrame(model, size);
    geoReferenceWhenRequired(writer);
    return writer.writeImageFrame(new MemoryRowProvider(model, width, rows)) != 0;
}

// The codec's first extension, "img" when it names none.
inline std::string firstExtension(const Imbra::ImageFormatCodec& codec)
{
    Imbra::StringBuffer text;
    if (codec.numberOfExtensions() > 0)
        codec.extension(0, text);
    std::string extension = Imbra::utf8Text(text);
    while (!extension.empty() && (extension[0] == '.' || extension[0] == '*'))
        extension.erase(0, 1);
    return extension.empty() ? "img" : extension;
}

struct CodecSample {
    std::string file;   // a copy in the test's folder
    Bytes bytes;
    std::string origin; // where it came from, for messages
    // A sample of several files: copies of each in the test's folder, in
    // name order, file the first of them. Empty for a sample of one file.
    std::vector<std::string> members;
};

// The committed fixture of the codec (a file or a folder of files), empty
// when there is none.
inline std::string committedSample(const RegisteredCodec& entry)
{
    const std::filesystem::path folder = std::filesystem::path(LUMORA_TEST_DATA) / "codec-samples";
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if ((it->is_regular_file() && it->path().stem() == entry.label()) ||
            (it->is_directory() && it->path().filename() == entry.label()))
            return it->path().string();
    return std::string();
}

// The files of a folder sample copied into folder; false when it holds none.
inline bool copyFolderSample(const std::string& committed, const std::string& folder, CodecSample& sample)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(committed, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file())
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        sample.members.push_back(folder + "/" + name);
        writeBytes(sample.members.back(), readBytes(committed + "/" + name));
    }
    if (names.empty())
        return false;
    sample.file = sample.members.front();
    sample.bytes = readBytes(sample.file);
    sample.origin = committed;
    return true;
}

// The codec's sample copied or written into folder; false when it has none.
inline bool findSample(const RegisteredCodec& entry, const std::string& folder, CodecSample& sample)
{
    const Imbra::ImageFormatCodec* codec = entry.codec();
    const std::string committed = committedSample(entry);
    if (!committed.empty() && std::filesystem::is_directory(committed))
        return copyFolderSample(committed, folder, sample);
    if (!committed.empty()) {
        sample.bytes = readBytes(committed);
        sample.file = folder + "/sample" + std::filesystem::path(committed).extension().string();
        sample.origin = committed;
        writeBytes(sample.file, sample.bytes);
        return !sample.bytes.empty();
    }
    if (!(codec->capabilities() & Imbra::ImageFormatCodec::WritesFiles))
        return false;
    for (const std::string& name : samplePreference()) {
        const ModelCase* c = modelCaseNamed(name);
        std::unique_ptr<Imbra::DataModel> model = c->make();
        if (!codec->isCompatibleDataModel(*model, Imbra::Size(kWrittenWidth, kWrittenHeight)))
            continue;
        sample.file = folder + "/sample." + firstExtension(*codec);
        sample.origin = std::string("written by the codec itself (") + name + ")";
        if (!writeThroughDescriptor(*codec, sample.file, *model, patternRows(*c, *model, kWrittenWidth, kWrittenHeight),
                                    kWrittenWidth))
            return false;
        sample.bytes = readBytes(sample.file);
        return !sample.bytes.empty();
    }
    return false;
}

} // namespace lumora_test

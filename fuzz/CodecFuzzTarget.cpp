// Fuzz entry point over every registered codec. The input (a bundle, see
// FuzzInput.h) becomes files in a private folder; then, as a caller would:
// every codec's probe looks at the first file, and each codec that claims it
// opens it, reads every frame with its model, palette and properties and
// every row, and, where the codec writes and the image is small, writes what
// it read to a new file of its own format. A codec that is registered is
// fuzzed; none is named here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzSession.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FileWriteDescriptor.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

namespace {

// Enough to reach every kind of frame, few enough for a fast input.
constexpr int kMaximumFrames = 4;
constexpr int kMaximumClaims = 3;
// Images up to this many pixels are written back.
constexpr int64_t kMaximumWrittenPixels = 1 << 20;

FileSpecifier specifierOf(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

// The library's refusals are the expected end of most inputs; anything
// else thrown escapes and is reported by the fuzzer.
template <class Call>
void refusing(Call call)
{
    try {
        call();
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
    }
}

void readRows(RowProviderInterface* created)
{
    std::unique_ptr<RowProviderInterface> rows(created);
    if (!rows)
        return;
    DataBuffer row(rows->rowBytes());
    while (rows->rowsRemaining() > 0)
        rows->getNextRow(row);
}

void readProperties(FileReadDescriptor& image)
{
    std::unique_ptr<FormatCodecPropertySetIterator> properties(image.newPropertySetIterator());
    if (properties)
        for (properties->start(); !properties->isDone(); properties->next())
            properties->current();
}

// The frame's rows written to a new file of the codec's own format, read
// again through a descriptor of their own (a frame need not read twice).
void writeBack(ImageFormatCodec& codec, const FileSpecifier& input, int index, const LumoraFuzz::FuzzFolder& folder)
{
    FileReadDescriptor image(input, &codec);
    if (!image.selectFrame(index))
        return;
    const DataModel* model = image.dataModel();
    Size size;
    image.size(size);
    if (!(codec.capabilities() & ImageFormatCodec::WritesFiles) || !model ||
        static_cast<int64_t>(size.width) * size.height > kMaximumWrittenPixels ||
        !codec.isCompatibleDataModel(*model, size))
        return;
    StringBuffer extension;
    if (codec.numberOfExtensions() > 0)
        codec.extension(0, extension);
    FileWriteDescriptor output(&codec);
    if (!output.setFileSpecifier(specifierOf(folder.path("written." + utf8Text(extension)))))
        return;
    output.createImageFrame(*model, size);
    output.copyProperties(image);
    if (!output.requiredPropertiesSet()) {
        std::unique_ptr<FormatCodecPropertySetIterator> set(output.newPropertySetIterator());
        if (set)
            for (set->start(); !set->isDone(); set->next())
                if (const FormatCodecPropertyInterface* property = set->current())
                    if (property->firstFlag())
                        output.setProperty(property);
    }
    output.writeImageFrame(image.newRowProvider());
}

void readEveryFrame(ImageFormatCodec* codec, const FileSpecifier& input, const LumoraFuzz::FuzzFolder& folder)
{
    FileReadDescriptor image(input, codec);
    const int frames = image.numberOfFrames();
    for (int index = 0; index < frames && index < kMaximumFrames; ++index) {
        refusing([&] {
            if (!image.selectFrame(index))
                return;
            readProperties(image);
            readRows(image.newRowProvider());
            writeBack(*codec, input, index, folder);
        });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LumoraFuzz::startFuzzSession();
    const std::vector<LumoraFuzz::NamedBytes> files = LumoraFuzz::splitBundle(data, size);
    const LumoraFuzz::FuzzFolder folder(files);
    if (!folder.made())
        return 0;
    const FileSpecifier input = specifierOf(folder.path(files.front().name));
    IMBRASession* session = theSession();
    int claims = 0;
    for (int i = 0; i < session->numberOfCodecs(); ++i) {
        ImageFormatCodec* codec = session->codec(i);
        if (!codec)
            continue;
        ImageFormatCodec::FormatDecodability answer = ImageFormatCodec::NotThisFormat;
        refusing([&] { answer = codec->isDecodableFile(input, nullptr); });
        if (answer != ImageFormatCodec::Decodable || ++claims > kMaximumClaims)
            continue;
        refusing([&] { readEveryFrame(codec, input, folder); });
    }
    return 0;
}

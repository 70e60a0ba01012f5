#include "imbra/codec/ImageFormatCodec.h"

#include <cstdlib>
#include <cstring>

#include "imbra/core/Geometry.h"
#include "imbra/core/IMBRASession.h"

namespace Imbra {

namespace {

// The decimal value of the text, 0 for a text that does not start with a
// number (the "yyyy" placeholders of some version texts).
int decimal(const char* text)
{
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

} // namespace

bool ImageFormatCodec::isCompatible(const DataModel& model, const Size& size) const
{
    return isCompatibleDataModel(model, Size(size.width, size.height));
}

void ImageFormatCodec::parseCodecVersion(const char* versionText, int& major, int& minor, int& build)
{
    major = minor = build = 0;
    if (!versionText)
        return;
    // Field 1 is empty and fields 2 and 3 hold the interface version: the
    // codec's numbers start behind the third comma.
    const char* at = std::strchr(versionText, ',');
    for (int i = 0; at && i < 2; ++i)
        at = std::strchr(at + 1, ',');
    int* fields[3] = {&major, &minor, &build};
    for (int* field : fields) {
        if (!at)
            return;
        *field = decimal(at + 1);
        at = std::strchr(at + 1, ',');
    }
}

void ImageFormatCodec::interfaceApiVersion(int& major, int& minor)
{
    major = decimal("6");
    minor = decimal("0");
}

int FormatCodecApiVersionInterface::majorVersion() const { return decimal("6"); }
int FormatCodecApiVersionInterface::minorVersion() const { return decimal("0"); }

void listCompatibleWriteCodecs(const DataModel& model, const Size& size, ImageFormatCodec**& out, int& count)
{
    IMBRASession* session = theSession();
    const int registered = session->numberOfCodecs();
    out = new ImageFormatCodec*[registered > 0 ? registered : 1];
    count = 0;
    for (int i = 0; i < registered; ++i) {
        ImageFormatCodec* codec = session->codec(i);
        if (!codec)
            continue;
        const int capabilities = codec->capabilities();
        if ((capabilities == ImageFormatCodec::WritesFiles ||
             capabilities == (ImageFormatCodec::ReadsFiles | ImageFormatCodec::WritesFiles)) &&
            codec->isCompatible(model, size))
            out[count++] = codec;
    }
}

} // namespace Imbra

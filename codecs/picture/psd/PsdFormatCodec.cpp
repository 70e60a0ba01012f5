/*
 * Presents PSD files to the imaging library as a format that gives out readers but no writer. The
 * descriptive queries answer with constants or with text loaded from message resources. Judging a
 * file goes from cheap to costly: first the signature bytes, then the document class's own test,
 * and last a real open that looks at the pixel layout and the composite. The class adds no
 * instance data, so none of its answers rests on an earlier call.
 */
#include "codecs/picture/psd/PsdFormatCodec.h"

#include <cstring>
#include <memory>

#include "codecs/picture/psd/PsdCompositeRows.h"
#include "codecs/picture/psd/PsdDocument.h"
#include "codecs/picture/psd/PsdPixelLayout.h"
#include "codecs/picture/psd/PsdReadFile.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/FileProbe.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const PsdFormatCodec::versionText = ",6,0,1,1,yyyy,xxxx,PsdFormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId { kExtension = 27100, kFormatName = 27102, kFormatDescription = 27103, kFormatNotes = 27104 };

} // namespace

void PsdFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void PsdFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
// Announced as writing, although the codec offers no write file.
int PsdFormatCodec::capabilities() const { return ReadsFiles | WritesFiles; }
bool PsdFormatCodec::canCreateFile(const FileSpecifier& file) const { return InternalFormatStreamIo::canCreateFile(file); }
bool PsdFormatCodec::hasWeakSignature() const { return false; }
bool PsdFormatCodec::usesCompanionFiles() const { return false; }
bool PsdFormatCodec::reservedQuery() const { return false; }
bool PsdFormatCodec::supportsAccess(int) const { return false; }
bool PsdFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier, const StringBuffer*) const
{
    return false;
}

int PsdFormatCodec::numberOfExtensions() const { return 1; }

void PsdFormatCodec::extension(int index, StringBuffer& out) const
{
    // Index 0 is the only one with text. The other branch clears out but keeps its character type,
    // so nothing from an earlier call stays behind in it.
    if (index == 0)
        loadInternalResourceString(kExtension, out);
    else
        out.set(0, nullptr, out.characterType());
}

bool PsdFormatCodec::formatName(StringBuffer& out) const { return loadInternalResourceString(kFormatName, out); }
bool PsdFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(kFormatDescription, out);
}
void PsdFormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability PsdFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    // A file of fewer than four bytes fails the length test, and the && then keeps memcmp away
    // from bytes that were not filled.
    const FormatDecodability signature = probeFile(file, [](SeekableDataStreamInterface& stream) {
        unsigned char bytes[4];
        return readFully(stream, bytes, 4) == 4 && std::memcmp(bytes, "8BPS", 4) == 0 ? Decodable : NotThisFormat;
    });
    // Both tests must pass before the file counts as PSD. From here on a failure means a PSD file
    // that cannot be shown, which is why the answers below are NotDecodable and not NotThisFormat.
    if (signature != Decodable || PsdDocument::isPsdFile(file) != 1)
        return NotThisFormat;
    return resultOr(NotDecodable, [&] {
        // The deleter closes the document on every way out of the lambda. It is declared before
        // the composite, so the composite is destroyed first, while the document is still open;
        // keep that order.
        std::unique_ptr<PsdDocument, void (*)(PsdDocument*)> document(PsdDocument::open(file, false),
                                                                      &PsdDocument::close);
        if (!document)
            return NotDecodable;
        // The composite is read a row at a time, so the budget is no bound on
        // its size; the data are: a header can claim more than they hold.
        const PsdPixelLayout layout = PsdPixelLayout::of(document->info().header);
        const std::unique_ptr<PsdCompositeRows> composite = document->compositeRows(layout.samplesPerPixel);
        // The null test has to stay ahead of claimFitsData, which is called through the pointer.
        return layout.canShow() && composite && composite->claimFitsData() ? Decodable : NotDecodable;
    });
}

bool PsdFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* PsdFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface*) const
{
    return newReadImageFile(file);
}

ReadImageFileInterface* PsdFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    // The overload with a resolver also ends here, so a file opens the same way with or without
    // one.
    return newReadFileWithCompanions<PsdReadFile>(this, file, nullptr);
}

// Callers have to test for null, whatever capabilities announces.
WriteImageFileInterface* PsdFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* PsdFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

/*
 * Supplies the grid format's side of a shared read-only codec: fixed answers for the base class,
 * detection and opening. Detection looks at the file's text through isAAIGridFile; opening builds
 * an AAIGridReadFile, which keeps the codec pointer and so must not outlive the codec. The flag is
 * read each time that file makes a frame, so setFlag changes later frames and not existing ones.
 */
#include "codecs/geo/aaigrid/AAIGridFormatCodec.h"

#include "codecs/geo/aaigrid/AAIGridDataset.h"
#include "codecs/geo/aaigrid/AAIGridReadFile.h"
#include "imbra/codec/CodecFactories.h"

using namespace Imbra;

namespace {

// clang-format off
const ReadOnlyGeoFormatCodec::Answers kAnswers = {
    ",6,0,1,0,106,27,AAIGridFormatCodec,IMBRAFORGEBUILD",
    false,          // canCreateFile
    false,          // companion files
    {2},            // access kinds
    {21100, 21101}, // extensions
    21102, 21103, 21110};
// clang-format on

} // namespace

AAIGridFormatCodec::AAIGridFormatCodec() : ReadOnlyGeoFormatCodec(kAnswers), flag_(0) {}

bool AAIGridFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                          const StringBuffer*) const
{
    return isGridPropertyKind(id);
}

ImageFormatCodec::FormatDecodability AAIGridFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                         CompanionFileResolverInterface*) const
{
    // The path test comes first, so isAAIGridFile opens no file that the test turns down.
    return isPlainFilePath(file) && isAAIGridFile(file) ? Decodable : NotThisFormat;
}

ReadImageFileInterface* AAIGridFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                             CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<AAIGridReadFile>(this, file, resolver);
}

unsigned char AAIGridFormatCodec::setFlag(bool on)
{
    const unsigned char previous = flag_;
    flag_ = on ? 1 : 0;
    return previous;
}

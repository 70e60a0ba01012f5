/*
 * Presents the DEM format to the imaging library: it answers queries about the format and creates
 * the objects that do the work. Files are recognised by building a DEMDataSet and asking whether
 * it is valid, reading goes to DemReadFile and writing to DemWriteFile. Names and descriptions
 * come from the string resources, and questions about single properties go to the property
 * functions. The codec object holds no data of its own, and its methods are const.
 */
#include "codecs/geo/dem/DemFormatCodec.h"

#include "codecs/geo/dem/DEMDataSet.h"
#include "codecs/geo/dem/DemPropertySet.h"
#include "codecs/geo/dem/DemReadFile.h"
#include "codecs/geo/dem/DemWriteFile.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/DataStream.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const DemFormatCodec::versionText = ",6,0,1,0,106,27,DemFormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId { kFormatName = 19100, kFormatDescription = 19101, kFormatNotes = 19102, kExtension = 19103 };

// Access kinds the codec answers for: 0, 2, 3 and 5.
bool isSupportedAccess(int kind) { return kind == 0 || kind == 2 || kind == 3 || kind == 5; }

// One below the largest 32-bit int.
constexpr int kLargestSide = 2147483646;

} // namespace

void DemFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void DemFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int DemFormatCodec::capabilities() const { return ReadsFiles | WritesFiles; }
bool DemFormatCodec::canCreateFile(const FileSpecifier& file) const
{
    return InternalFormatStreamIo::canCreateFile(file);
}
bool DemFormatCodec::hasWeakSignature() const { return false; }
bool DemFormatCodec::usesCompanionFiles() const { return false; }
bool DemFormatCodec::reservedQuery() const { return false; }
bool DemFormatCodec::supportsAccess(int kind) const { return isSupportedAccess(kind); }

// Association and transparency are recognised by kind, whatever the name. Header properties share
// one kind, so they are told apart by comparing the name with each numbered one in turn; without a
// name the answer is false.
bool DemFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                      const StringBuffer* name) const
{
    if (id == FormatCodecPropertyInterface::AssociationProperty ||
        id == FormatCodecPropertyInterface::TransparencyProperty)
        return true;
    if (id != FormatCodecPropertyInterface::CodecSpecificProperty || !name)
        return false;
    for (int demIdentifier = 1; demIdentifier <= DemProperty::LastNamed; ++demIdentifier)
        if (demPropertyNameMatches(demIdentifier, *name))
            return true;
    return false;
}

int DemFormatCodec::numberOfExtensions() const { return 1; }
void DemFormatCodec::extension(int, StringBuffer& out) const { loadInternalResourceString(kExtension, out); }
bool DemFormatCodec::formatName(StringBuffer& out) const { return loadInternalResourceString(kFormatName, out); }

bool DemFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(kFormatDescription, out);
}

void DemFormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(kFormatNotes, out); }

// Anything but a non-empty file path is turned down before a data set is built. The data set
// serves this test alone and is gone on return, so a reader made later starts afresh. The resolver
// is not used.
ImageFormatCodec::FormatDecodability DemFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    if (file.type() != FileSpecifier::FilePath || file.path().isEmpty())
        return NotThisFormat;
    const DEMDataSet dataSet(file);
    return dataSet.isValid() ? Decodable : NotThisFormat;
}

// The size and the data model must both pass; a side of 0 is refused.
bool DemFormatCodec::isCompatibleDataModel(const DataModel& model, Size size) const
{
    return size.width >= 1 && size.width <= kLargestSide && size.height >= 1 && size.height <= kLargestSide &&
           model.dataModelType() == DataModel::KindGeneric && model.dataType() == DataModel::ThirtyTwoBit &&
           model.sampleFormat() == DataModel::Float;
}

ReadImageFileInterface* DemFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<DemReadFile>(this, file, resolver);
}

// Same as the call above with no resolver.
ReadImageFileInterface* DemFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

// Each call makes a new writer that is given this codec; the codec keeps no pointer to it.
WriteImageFileInterface* DemFormatCodec::newWriteImageFile() const { return new DemWriteFile(this); }

ReadImageFileInterface* DemFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

// Uses the same numbers as the loop in supportsProperty.
bool DemFormatCodec::propertyName(int demIdentifier, StringBuffer& name) const
{
    return demPropertyName(demIdentifier, name);
}

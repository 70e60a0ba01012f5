/*
 * Supplies codecs small enough for tests to predict each answer. The base class gives neutral
 * replies, and the derived classes decide only capabilities, signature strength, properties,
 * decodability and data models. For detection, isDecodableFile() passes the file to leadingBytes()
 * and compares the text it gets back; a file that cannot be read yields an empty text, which
 * matches no signature. A static counter follows how many codec objects exist.
 */
#ifndef TESTS_IMBRA_CODEC_TESTCODECS_H
#define TESTS_IMBRA_CODEC_TESTCODECS_H

// A small pair of codecs for the framework's tests. Both read the first
// bytes of a file through the library's file stream:
// - SignatureCodec has a strong signature: "IMBTEST1" is decodable,
//   "IMBTEST9" is its format in a variant it cannot decode. It writes files
//   of 8-bit models.
// - WeakCodec has no reliable signature: a first byte 'W' is decodable, 'w'
//   is perhaps its format but not decodable. It only reads.

#include <string>

#include "imbra/codec/DataStream.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"

namespace CodecTesting {

using namespace Imbra;

// First bytes of the file, empty when it cannot be read.
inline std::string leadingBytes(const FileSpecifier& file, int count)
{
    // Other kinds of specifier, such as storage descriptions, stop here before a stream is opened.
    if (file.type() != FileSpecifier::FilePath)
        return std::string();
    try {
        FormatStreamIo stream(file, false);
        std::string bytes(static_cast<size_t>(count), '\0');
        int got = 0;
        stream.read(count, &bytes[0], got);
        // Cuts the buffer to what was really read: a file of 3 bytes asked for 8 gives 3
        // characters, not 3 followed by five null characters.
        return got > 0 ? bytes.substr(0, static_cast<size_t>(got)) : std::string();
    } catch (IMBRAException* e) {
        // These exceptions are thrown as pointers, so the handler owns the object and has to
        // delete it.
        delete e;
        return std::string();
    }
}

// Answers the rest of the codec interface with no, zero or null. Reading or writing images through
// these codecs is therefore not possible: the functions that create file objects return null.
class TestCodecBase : public ImageFormatCodec {
public:
    // Only the pointer is kept, so the text must outlive the codec; the derived classes pass
    // string literals. The destructor takes back the count made here.
    explicit TestCodecBase(const char* versionText) : versionText_(versionText) { ++alive; }
    ~TestCodecBase() override { --alive; }

    static int alive;   // codecs constructed and not yet deleted

    void codecVersion(int& major, int& minor, int& build) const override
    {
        parseCodecVersion(versionText_, major, minor, build);
    }
    void apiVersion(int& major, int& minor) const override { interfaceApiVersion(major, minor); }
    bool canCreateFile(const FileSpecifier& file) const override { return FormatStreamIo::canCreateFile(file); }
    bool usesCompanionFiles() const override { return false; }
    bool reservedQuery() const override { return false; }
    bool supportsAccess(int) const override { return false; }
    int numberOfExtensions() const override { return 0; }
    void extension(int, StringBuffer&) const override {}
    bool formatName(StringBuffer&) const override { return false; }
    bool formatDescription(StringBuffer&) const override { return false; }
    void formatNotes(StringBuffer&) const override {}
    ReadImageFileInterface* newReadImageFile(const FileSpecifier&, CompanionFileResolverInterface*) const override
    {
        return nullptr;
    }
    ReadImageFileInterface* newReadImageFile(const FileSpecifier&) const override { return nullptr; }
    WriteImageFileInterface* newWriteImageFile() const override { return nullptr; }
    ReadImageFileInterface* reopenReadImageFile(const ReadImageFileInterface&) const override { return nullptr; }

private:
    const char* versionText_;
};

// Being inline, the definition can stand in a header that several sources include, and they all
// share one counter.
inline int TestCodecBase::alive = 0;

class SignatureCodec : public TestCodecBase {
public:
    SignatureCodec() : TestCodecBase(",6,0,1,5,106,27,SignatureCodec,IMBRAFORGEBUILD") {}

    int capabilities() const override { return ReadsFiles | WritesFiles; }
    bool hasWeakSignature() const override { return false; }
    bool supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer* name) const override
    {
        // The identifier alone says nothing here, so the name is compared; the null check has to
        // come first because the name is dereferenced.
        if (id == FormatCodecPropertyInterface::CodecSpecificProperty)
            return name && *name == AsciiStringBuffer("signature-note");
        return id == FormatCodecPropertyInterface::DataOrganizationProperty;
    }
    FormatDecodability isDecodableFile(const FileSpecifier& file, CompanionFileResolverInterface*) const override
    {
        // Eight bytes are the full length of either signature, so a shorter file equals neither
        // and is reported as not this format.
        const std::string head = leadingBytes(file, 8);
        if (head == "IMBTEST1")
            return Decodable;
        return head == "IMBTEST9" ? NotDecodable : NotThisFormat;
    }
    bool isCompatibleDataModel(const DataModel& model, Size size) const override
    {
        // Goes by the data type alone, whatever the kind of model, and wants both sides above
        // zero: 3 by 4 passes, 0 by 4 does not.
        return model.dataType() == DataModel::EightBit && size.width > 0 && size.height > 0;
    }
};

class SignatureCodecFormatCodecApiVersion : public FormatCodecApiVersionInterface {};

class WeakCodec : public TestCodecBase {
public:
    // Letters stand where the build number belongs, so parsing this text gives version 1, 1 and
    // build 0.
    WeakCodec() : TestCodecBase(",6,0,1,1,yyyy,xxxx,WeakCodec,IMBRAFORGEBUILD") {}

    int capabilities() const override { return ReadsFiles; }
    // Puts this codec behind those with a strong signature when a session looks for a match,
    // whatever the order of registration.
    bool hasWeakSignature() const override { return true; }
    bool supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier, const StringBuffer*) const override
    {
        return false;
    }
    FormatDecodability isDecodableFile(const FileSpecifier& file, CompanionFileResolverInterface*) const override
    {
        const std::string head = leadingBytes(file, 1);
        if (head == "W")
            return Decodable;
        return head == "w" ? NotDecodable : NotThisFormat;
    }
    // Accepts everything on purpose of contrast: when a list of writers still leaves this codec
    // out, the missing write capability must be the reason.
    bool isCompatibleDataModel(const DataModel&, Size) const override { return true; }
};

class WeakCodecFormatCodecApiVersion : public FormatCodecApiVersionInterface {};

} // namespace CodecTesting

#endif

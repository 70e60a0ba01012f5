/*
 * Checks the building and reading of an XML text that lists image components, each a file path
 * with a frame number. The tests wrap a path or raw XML in a FileSpecifier, hand it to the
 * component functions and compare the resulting text, counts, paths and frames. Paths go in as
 * UTF-16 while the description is held as UTF-8, so reading a component back exercises the
 * conversion in both directions.
 */
#include <gtest/gtest.h>

#include <string>

#include "imbra/core/TextConversion.h"
#include "imbra/core/XmlStorageDescription.h"

using namespace Imbra;

namespace {

FileSpecifier fileAt(const std::u16string& path)
{
    // The terminator goes into the copy because the length is given in bytes and has to cover it:
    // "/x.tif" is 6 units, 7 with the terminator, so 14 bytes.
    std::u16string units = path;
    units.push_back(u'\0');
    return FileSpecifier(StringBuffer(static_cast<int>(units.size() * 2), reinterpret_cast<const unsigned char*>(units.data()),
                                      StringBuffer::Utf16Text),
                         FileSpecifier::FilePath);
}

FileSpecifier storageOf(const std::string& xml)
{
    return FileSpecifier(StringBuffer(static_cast<int>(xml.size() + 1), reinterpret_cast<const unsigned char*>(xml.c_str()),
                                      StringBuffer::Utf8Text),
                         FileSpecifier::StorageDescription);
}

} // namespace

TEST(StorageDescription, FirstComponentMakesTheExactText)
{
    FileSpecifier storage;
    addStorageComponent(fileAt(u"/img/a.tif"), 0, storage);
    EXPECT_EQ(storage.type(), FileSpecifier::StorageDescription);
    EXPECT_EQ(storage.path().characterType(), StringBuffer::Utf8Text);
    const std::string expected = "<storage version=\"1.00\"><image><component><data>"
                                 "<file path=\"/img/a.tif\" frame=\"0\"></file>"
                                 "</data></component></image></storage>";
    // Asserted rather than expected, since the next check reads the bytes up to a null.
    ASSERT_EQ(storage.path().length(), static_cast<int>(expected.size() + 1));   // terminator included
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(storage.path().data())), expected);
    EXPECT_EQ(storageComponentCount(storage), 1);
}

TEST(StorageDescription, ComponentsAppendAndReadBackWithNonAsciiPaths)
{
    // These need UTF-8 sequences of two bytes (U+00FC), three (U+65E5) and four (U+1F30D, a
    // surrogate pair in UTF-16).
    const std::u16string paths[] = {u"/data/Z\u00fcrich/\u65e5\u672c.tif", u"/data/plain.tif", u"/data/\U0001F30D.tif"};
    FileSpecifier storage;
    for (int i = 0; i < 3; ++i) {
        addStorageComponent(fileAt(paths[i]), i * 7, storage);
        EXPECT_EQ(storageComponentCount(storage), i + 1);
    }
    for (int i = 0; i < 3; ++i) {
        FileSpecifier file;
        int frame = -1;
        ASSERT_TRUE(storageComponent(storage, i, file, frame)) << i;
        EXPECT_EQ(frame, i * 7);
        EXPECT_TRUE(file == fileAt(paths[i])) << i;   // UTF-16 path of Type 0, unchanged
    }
    FileSpecifier file;
    int frame = 0;
    EXPECT_FALSE(storageComponent(storage, 3, file, frame));
    EXPECT_FALSE(storageComponent(storage, -1, file, frame));
}

TEST(StorageDescription, OtherTypesAndIncompleteDescriptions)
{
    // The text looks like a description but its type is FilePath, so it counts as having no
    // components.
    const FileSpecifier plain = fileAt(u"<storage><image><component/></image></storage>");
    EXPECT_EQ(storageComponentCount(plain), 0);
    FileSpecifier file;
    int frame = 5;
    EXPECT_FALSE(storageComponent(plain, 0, file, frame));

    // The root is named "s" here: the lookup does not depend on the root's name. A missing frame
    // attribute reads as 0.
    const FileSpecifier noFrame = storageOf("<s><image><component><data><file path='x.tif'/></data></component>"
                                            "<component><data><file/></data></component></image></s>");
    EXPECT_EQ(storageComponentCount(noFrame), 2);
    ASSERT_TRUE(storageComponent(noFrame, 0, file, frame));
    EXPECT_EQ(frame, 0);
    // Set to 9 to show that frame is overwritten with 0 even though the call then returns false.
    frame = 9;
    EXPECT_FALSE(storageComponent(noFrame, 1, file, frame));   // a file element without a path
    EXPECT_EQ(frame, 0);

    // Without an image element there is nowhere to attach a component, so the add leaves the
    // specifier equal to its earlier copy.
    FileSpecifier noImage = storageOf("<storage version=\"1.00\"></storage>");
    const FileSpecifier before = noImage;
    addStorageComponent(fileAt(u"/x.tif"), 1, noImage);
    EXPECT_TRUE(noImage == before);
    EXPECT_EQ(storageComponentCount(storageOf("<storage><image></image></storage>")), 0);
    EXPECT_EQ(storageComponentCount(storageOf("<storage><image><component></storage>")), 1);   // partial tree
}

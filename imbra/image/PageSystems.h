#ifndef IMBRA_IMAGE_PAGESYSTEMS_H
#define IMBRA_IMAGE_PAGESYSTEMS_H

// Paging systems whose pages stay in the image file until they are needed.
// The delay-load system reads a band of tiles through a sub-region row
// iterator on first use (and, cached, keeps them in the session's paging
// system from then on; of a frame that decodes whole rows it reads and keeps
// the whole tile row, through one iterator kept for the next band, when a
// buffer's share of the memory budget holds the row); the direct-read system reads tiles straight
// through the frame's direct tile reads and cannot be written. One page
// source per image: its page-set identifier is (handle, 0), the handle an
// index into the system's table of sources; the page identifier is the
// tile's row-major index. A source keeps state only for the tiles that were
// referenced, and goes with its last reference once nothing holds it. Every
// source guards its frame, since contexts on several threads read through
// it.

#include <mutex>
#include <vector>

#include "imbra/core/Geometry.h"
#include "imbra/core/JobManager.h"

namespace Imbra {

class FileReadDescriptor;

// The table of one system's page sources: handles are indexes of slots
// that are reused once free.
template <class Source>
class PageSourceTable {
public:
    ~PageSourceTable();
    PageIdentifier add(Source* source);
    Source* find(PageIdentifier pageSet);
    // Deletes the source and frees its slot.
    void remove(PageIdentifier pageSet);

private:
    std::mutex mutex_;
    std::vector<Source*> slots_;
};

class DelayLoadPageSystem : public PagingSystemInterface {
public:
    explicit DelayLoadPageSystem(PagingSystemInterface* wrapped);
    ~DelayLoadPageSystem() override;

    bool canWrite(PageIdentifier pageSet) override;
    PageIdentifier invalidPage() override { return wrapped_->invalidPage(); }
    bool isInvalid(PageIdentifier identifier) override { return wrapped_->isInvalid(identifier); }
    PageIdentifier createPageSet(int rows, int columns, int bytesPerPage) override { return PageIdentifier{}; }
    PageIdentifier addPageReference(PageIdentifier pageSet, int row, int column) override;
    void releasePage(PageIdentifier pageSet, PageIdentifier page) override;
    void readPage(PageIdentifier pageSet, PageIdentifier page, void* buffer) override;
    void readPages(PageIdentifier pageSet, int count, const PageIdentifier* pages, void* buffer) override;
    void writePage(PageIdentifier pageSet, PageIdentifier page, const void* buffer) override;
    void writePages(PageIdentifier pageSet, const PageIdentifier* pages, int count, void* buffer) override;
    void holdPageSet(PageIdentifier pageSet) override;
    void releasePageSet(PageIdentifier pageSet) override;

    // A source over a copy of the descriptor; in cached mode with its page
    // set in the wrapped system (held as long as the source lives).
    PageIdentifier createPageSource(const FileReadDescriptor& descriptor, int tileSize, const Size& size,
                                    int dataType, bool cached);
    PageIdentifier wrappedPageSet(PageIdentifier pageSet);
    PagingSystemInterface* wrappedSystem() const { return wrapped_; }
    // Makes sure the tile is in the wrapped system (buffer is scratch for
    // one tile), answers its wrapped page and hands that reference over.
    void takePage(PageIdentifier pageSet, PageIdentifier page, void* buffer, PageIdentifier& wrappedPage);

    struct Source;

private:
    void readBand(Source& source, int tileRow, int firstColumn, int count, void* destination);
    // readBand, or, for a frame that decodes whole rows in cached mode, the
    // whole tile row, whose other tiles are stored on the way.
    void readTiles(Source& source, int tileRow, int firstColumn, int count, void* destination);
    void releaseIfUnused(PageIdentifier pageSet, Source& source);

    PagingSystemInterface* wrapped_;
    PageSourceTable<Source> sources_;
};

class DirectReadPagingSystem : public PagingSystemInterface {
public:
    DirectReadPagingSystem();
    ~DirectReadPagingSystem() override;

    bool canWrite(PageIdentifier) override { return false; }
    PageIdentifier invalidPage() override { return PageIdentifier{}; }
    bool isInvalid(PageIdentifier identifier) override { return identifier.first == -1 && identifier.second == -1; }
    PageIdentifier createPageSet(int, int, int) override { return PageIdentifier{}; }
    PageIdentifier addPageReference(PageIdentifier pageSet, int row, int column) override;
    void releasePage(PageIdentifier pageSet, PageIdentifier page) override;
    void readPage(PageIdentifier pageSet, PageIdentifier page, void* buffer) override;
    void readPages(PageIdentifier pageSet, int count, const PageIdentifier* pages, void* buffer) override;
    void writePage(PageIdentifier, PageIdentifier, const void*) override {}
    void writePages(PageIdentifier, const PageIdentifier*, int, void*) override {}
    void holdPageSet(PageIdentifier pageSet) override;
    void releasePageSet(PageIdentifier pageSet) override;

    // A source over a copy of the descriptor and its frame's direct tile
    // reads; the invalid identifier when the frame has none.
    PageIdentifier createPageSource(const FileReadDescriptor& descriptor, int tileSize, const Size& size,
                                    int dataType);

    struct Source;

private:
    PageSourceTable<Source> sources_;
};

// The session's two systems, made on first use and deleted when the
// session ends.
DelayLoadPageSystem* delayLoadPageSystem();
DirectReadPagingSystem* directReadPagingSystem();

} // namespace Imbra

#endif

#ifndef PLATFORM_MESSAGES_MESSAGETABLE_H
#define PLATFORM_MESSAGES_MESSAGETABLE_H

// The compiled-in message texts, one table for each message-string library:
// the library codecs' and the built-in codecs'. Texts are UTF-8.

namespace Imbra {

struct MessageEntry {
    int id;
    const char* text;
};

// The text of the id, null when the table has none.
const char* libraryMessageText(int id);
const char* internalMessageText(int id);

// The tables themselves, sorted by id (for tests that check their entries).
const MessageEntry* libraryMessages(int& count);
const MessageEntry* internalMessages(int& count);

} // namespace Imbra

#endif
